# Set-up, build and test entry points. Every target installs what is missing
# first, so a fresh machine needs nothing but this file and the scripts.
JOBS      ?= $(shell nproc)
# Seconds each fuzz target runs for in `make fuzz`.
FUZZ_SECONDS ?= 60
GENERATOR := -G Ninja
CTEST_ENV := ALSOFT_DRIVERS=null

.PHONY: all deps build run test test-sanitize test-asan asan-configure test-tsan bench fuzz fuzz-build fuzz-corpus clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B build $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j $(JOBS)

# Builds the engine, writes the demo with the engine's savers, packs it with
# the pack tool and plays it in a window (scripts/demo.sh, which the demo's
# acceptance test runs too).
run: build
	@bash scripts/demo.sh run build

test: build
	@cd build && $(CTEST_ENV) ctest -j $(JOBS) --output-on-failure

# Address and undefined-behaviour sanitizers over every test, leaks included
# (tests/lsan.supp lists what is kept at exit on purpose), then the thread
# sanitizer over the threaded tests (their suites end in "Threads").
test-sanitize: test-asan test-tsan

# One clang build, build-asan, serves the sanitizer tests and the fuzz targets:
# its libraries carry libFuzzer's coverage instrumentation beside the address
# and undefined-behaviour sanitizers, the tests link without libFuzzer, and the
# fuzz targets (built only by `make fuzz`) with it.
test-asan: asan-configure
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && $(CTEST_ENV) ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
		ctest -j $(JOBS) --output-on-failure

asan-configure: deps
	@cmake -S . -B build-asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELTANE_SANITIZE=fuzzer -DVELTANE_BUILD_FUZZ=ON >/dev/null

# The thread sanitizer's build holds the libraries and only the test files
# with threaded suites.
test-tsan: deps
	@cmake -S . -B build-tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DVELTANE_SANITIZE=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target EngineCoreTests ClientCoreTests
	@cd build-tsan && $(CTEST_ENV) TSAN_OPTIONS=halt_on_error=1:suppressions=$(CURDIR)/tests/tsan.supp setarch $$(uname -m) -R \
		ctest -j $(JOBS) --output-on-failure -L threads

bench: deps
	@cmake -S . -B build-bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
		-DVELTANE_BUILD_TESTS=OFF -DVELTANE_BUILD_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do echo "== $$b"; $$b || exit 1; done

# Coverage-guided fuzzing of every reader of outside input, in the sanitizer
# build above (clang, libFuzzer's instrumentation, the address and undefined
# behaviour sanitizers): each fuzz/<reader>_fuzz.cpp runs for FUZZ_SECONDS
# from a copy of its seeds in fuzz/corpus/<reader>/, one target per processor
# at a time. Fails on any finding.
fuzz: asan-configure
	@cmake --build build-asan -j $(JOBS) --target fuzz_targets
	@bash scripts/run-fuzz.sh build-asan $(FUZZ_SECONDS)

fuzz-build: asan-configure
	@cmake --build build-asan -j $(JOBS) --target fuzz_targets make_fuzz_corpus

# Rewrites the seed corpus in the tree with the engine's own writers.
fuzz-corpus: asan-configure
	@cmake --build build-asan -j $(JOBS) --target make_fuzz_corpus
	@build-asan/fuzz/make_fuzz_corpus fuzz/corpus

clean:
	@rm -rf build build-asan build-tsan build-bench build-fuzz
