# Set-up, build and test entry points. Every target installs what is missing
# first, so a fresh machine needs nothing but this file and the scripts.
JOBS      ?= $(shell nproc)
GENERATOR := -G Ninja
CTEST_ENV := ALSOFT_DRIVERS=null

.PHONY: all deps build test test-sanitize test-asan test-tsan bench clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B build $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j $(JOBS)

test: build
	@cd build && $(CTEST_ENV) ctest -j $(JOBS) --output-on-failure

# Address and undefined-behaviour sanitizers over every test, then the thread
# sanitizer over the threaded tests (their suites end in "Threads").
test-sanitize: test-asan test-tsan

test-asan: deps
	@cmake -S . -B build-asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DVELTANE_SANITIZE=address >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && $(CTEST_ENV) ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest -j $(JOBS) --output-on-failure

test-tsan: deps
	@cmake -S . -B build-tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DVELTANE_SANITIZE=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	@cd build-tsan && $(CTEST_ENV) TSAN_OPTIONS=halt_on_error=1 setarch $$(uname -m) -R \
		ctest -j $(JOBS) --output-on-failure -R 'Threads\.'

bench: deps
	@cmake -S . -B build-bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
		-DVELTANE_BUILD_TESTS=OFF -DVELTANE_BUILD_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do echo "== $$b"; $$b || exit 1; done

clean:
	@rm -rf build build-asan build-tsan build-bench
