# The two commands of the README: `make run` and `make test`. Both do their own set-up.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# TESTS=<regex>: only the tests whose names match, e.g. `make test-plain TESTS=SessionBroadcast`.
TESTS ?=
# The tests run in a session of their own (scripts/test-session.sh): a private session bus with
# an unlocked throw-away keyring and a notification server, on an Xvfb display.
CTEST = bash scripts/test-session.sh
CTEST_ARGS = --output-on-failure -j $(JOBS) $(if $(TESTS),-R '$(TESTS)')

.PHONY: setup build run run-app run-headless test test-plain test-bench test-asan test-tsan test-fuzz fuzz-build bench fuzz clean

# One libFuzzer target per parser (fuzz/<name>_fuzz.cpp), its seeds in fuzz/corpus/<name>.
FUZZ_TARGETS := $(patsubst fuzz/%.cpp,%,$(wildcard fuzz/*_fuzz.cpp))

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B build -G Ninja $(CMAKE_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS)

# The host program with its tray menu; offscreen, without a tray, where there is no display.
run: build
	@./build/Tovra/tovra-app

run-app: run

# The user runtime alone, without Qt.
run-headless: build
	@./build/Tovra/tovra-headless

test-plain: build
	$(CTEST) ctest --test-dir build $(CTEST_ARGS)

# Every benchmark once for a token time: a benchmark that stopped working fails the run.
test-bench: build
	@bash scripts/bench-smoke.sh build

test-asan: setup
	@cmake -S . -B build-asan -G Ninja -DTOVRA_SANITIZE=address -DTOVRA_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/Tovra/lsan_system.supp $(CTEST) ctest --test-dir build-asan $(CTEST_ARGS)

# GLib and libsecret run uninstrumented beside the tests: their suppressions apply to every test
# (a test's own list of variables reaches ctest only in part), and GLib's slice allocator, which
# hands blocks between its threads unseen, gives way to malloc.
test-tsan: setup
	@cmake -S . -B build-tsan -G Ninja -DTOVRA_SANITIZE=thread -DTOVRA_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:suppressions=$(CURDIR)/Tovra/tsan_system.supp G_SLICE=always-malloc \
	  $(CTEST) setarch -R ctest --test-dir build-tsan $(CTEST_ARGS)

# The fuzz targets alone, built with libFuzzer by the clang the set-up installs.
fuzz-build:
	@FUZZ=1 bash scripts/setup.sh
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_C_COMPILER=clang-16 -DTOVRA_FUZZ=ON -DTOVRA_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)

# Each libFuzzer target over its seed corpus once: a target that stops building or a seed
# that crashes fails.
test-fuzz: fuzz-build
	@for t in $(FUZZ_TARGETS); do n=$${t%_fuzz}; \
	  build-fuzz/fuzz/$$t -runs=0 fuzz/corpus/$$n >build-fuzz/replay-$$n.log 2>&1 \
	    || { cat build-fuzz/replay-$$n.log; echo "test-fuzz: $$t failed on its corpus"; exit 1; }; \
	  echo "test-fuzz: $$t replayed its corpus"; done

# Every test, every benchmark once, then the tests again under AddressSanitizer and
# ThreadSanitizer, then the fuzz targets' corpora.
test: test-plain test-bench test-asan test-tsan test-fuzz

bench: build
	@for b in build/bench/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

# libFuzzer runs of every fuzz target, 60 s each.
fuzz: fuzz-build
	@for t in $(FUZZ_TARGETS); do n=$${t%_fuzz}; mkdir -p build-fuzz/corpus-$$n; \
	  build-fuzz/fuzz/$$t -max_total_time=60 build-fuzz/corpus-$$n fuzz/corpus/$$n; done

clean:
	rm -rf build build-asan build-tsan build-fuzz
