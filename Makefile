# Quick start: `make run` opens the bundled help document, `make test` runs every test.
.PHONY: all deps build run test test-default test-sanitize test-fuzz fuzz bench format clean

# Seconds each fuzz target runs in `make test`; `make fuzz` runs them longer.
FUZZ_SECONDS ?= 20
FUZZ_TARGETS = builder lookup keys viewer checker

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default

run: build
	cd examples && ../build/default/korvex $(ARGS)

test: test-default test-sanitize test-fuzz

test-default: build
	ctest --preset default -j2

test-sanitize: deps
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize
	ctest --preset sanitize -j2

# New inputs go to the build tree; the seeds in fuzz/corpus stay as committed.
test-fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@for t in $(FUZZ_TARGETS); do \
	    mkdir -p build/fuzz/corpus-$$t && \
	    echo "fuzzing $$t for $(FUZZ_SECONDS) s" && \
	    build/fuzz/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	        -artifact_prefix=$(CURDIR)/build/fuzz/ -print_final_stats=1 \
	        $(CURDIR)/build/fuzz/corpus-$$t $(CURDIR)/fuzz/corpus/$$t 2>build/fuzz/$$t.log \
	        || true; \
	    grep -E "^(stat::number_of_executed_units|Done)" build/fuzz/$$t.log | tail -1; \
	    if grep -qE "ERROR|SUMMARY|deadly" build/fuzz/$$t.log; then \
	        tail -40 build/fuzz/$$t.log; exit 1; fi; \
	done

fuzz:
	$(MAKE) test-fuzz FUZZ_SECONDS=600

bench: build
	@scripts/install-deps.sh --bench
	bench/run.sh build/default

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf build
