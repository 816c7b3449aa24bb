# Quick start: `make run` opens the bundled help document, `make test` runs every test.
.PHONY: all programs run test build-default test-default test-sanitize test-scalar build-release \
	build-release-gcc build-release-clang build-fuzz test-fuzz fuzz site bench format clean

# Tests run at once: as many as the machine has cores.
JOBS ?= $(shell nproc)

# Seconds each fuzz target runs in `make fuzz` (CI runs them for 30).
FUZZ_SECONDS ?= 600
FUZZ_TARGETS = builder lookup keys viewer checker html

all: programs

# The programs alone: what `make run` needs, without the test libraries.
programs:
	@scripts/install-deps.sh build
	@cmake --preset programs >/dev/null
	@cmake --build --preset programs

run: programs
	cd examples && ../build/programs/korvex $(ARGS)

# The builds share nothing, so they and their tests run side by side: each preset's build is held
# up most of its time by a few large files, which leaves cores to the others. One step for each
# two cores, so that a small machine runs them one after another as before. Each step's output
# comes whole when it ends. What is missing is installed first, once: the steps only check.
TEST_STEPS = test-default test-sanitize test-scalar build-release-gcc build-release-clang test-fuzz
STEPS_AT_ONCE ?= $(shell n=$$(( $$(nproc) / 2 )); echo $$(( n < 1 ? 1 : n > 6 ? 6 : n )))
# The longest chain is the default build and then its browser tests: the other builds yield
# their cores to it (their tests do not, since some of those time a terminal's answers).
YIELD = nice -n 10
test:
	@scripts/install-deps.sh build test fuzz
	@$(MAKE) --no-print-directory -j$(STEPS_AT_ONCE) --output-sync=target $(TEST_STEPS)

build-default:
	@scripts/install-deps.sh build test
	@cmake --preset default >/dev/null
	@cmake --build --preset default

test-default: build-default
	ctest --preset default -j$(JOBS)

test-sanitize:
	@scripts/install-deps.sh build test
	@cmake --preset sanitize >/dev/null
	@$(YIELD) cmake --build --preset sanitize
	ctest --preset sanitize -j$(JOBS)

# The plain form of the byte scans, which no x86-64 build makes otherwise.
test-scalar:
	@scripts/install-deps.sh build test
	@cmake --preset scalar >/dev/null
	@$(YIELD) cmake --build --preset scalar
	ctest --preset scalar -j$(JOBS)

# Release builds of everything, tests included, with both compilers: their optimisers warn
# about things the other build types never see, and warnings are errors here.
build-release: build-release-gcc build-release-clang

build-release-gcc:
	@scripts/install-deps.sh build test
	@cmake --preset release >/dev/null
	@$(YIELD) cmake --build --preset release

build-release-clang:
	@scripts/install-deps.sh build test fuzz
	@cmake --preset release-clang >/dev/null
	@$(YIELD) cmake --build --preset release-clang

build-fuzz:
	@scripts/install-deps.sh build fuzz
	@cmake --preset fuzz >/dev/null
	@$(YIELD) cmake --build --preset fuzz

# Each target over its committed corpus, once: a regression replay, judged by its status.
# Paths are absolute: the targets work in a scratch folder of their own.
test-fuzz: build-fuzz
	@for t in $(FUZZ_TARGETS); do \
	    echo "replaying the corpus of $$t"; \
	    build/fuzz/fuzz/fuzz_$$t -runs=0 -timeout=10 -rss_limit_mb=2048 \
	        -artifact_prefix=$(CURDIR)/build/fuzz/ $(CURDIR)/fuzz/corpus/$$t 2>build/fuzz/$$t.log \
	        || { tail -40 build/fuzz/$$t.log; exit 1; }; \
	done

# Each target for FUZZ_SECONDS; new inputs go to the build tree, the seeds stay as committed.
fuzz: build-fuzz
	@for t in $(FUZZ_TARGETS); do \
	    mkdir -p build/fuzz/corpus-$$t && \
	    echo "fuzzing $$t for $(FUZZ_SECONDS) s" && \
	    build/fuzz/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	        -artifact_prefix=$(CURDIR)/build/fuzz/ -print_final_stats=1 \
	        $(CURDIR)/build/fuzz/corpus-$$t $(CURDIR)/fuzz/corpus/$$t 2>build/fuzz/$$t.log \
	        || { tail -40 build/fuzz/$$t.log; exit 1; }; \
	    grep -E "^stat::number_of_executed_units" build/fuzz/$$t.log; \
	done

# The bundled manual as a website, in build/site.
site: programs
	rm -rf build/site
	build/programs/korvex-html -o build/site examples/KORVEX.HTD

bench: build-default
	@scripts/install-deps.sh bench
	bench/run.sh build/default

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf build
