# Quick start: `make run` opens the bundled help document, `make test` runs every test.
.PHONY: all deps build run test test-default test-sanitize bench format clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default

run: build
	cd examples && ../build/default/korvex $(ARGS)

test: test-default test-sanitize

test-default: build
	ctest --preset default -j2

test-sanitize: deps
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize
	ctest --preset sanitize -j2

bench: build
	@scripts/install-deps.sh --bench
	bench/run.sh build/default

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf build
