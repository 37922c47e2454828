# Builds, runs, tests and fuzzes Tessarin. Every target does its own set-up on a fresh Debian 12 machine:
# `make run` and `make test` install what is missing, configure, build and then run or test.
JOBS ?= 2
FUZZ_SECONDS ?= 60
FUZZER ?= fuzz_program
PROGRAM ?= examples/tour.tsn

SANITIZER_OPTIONS = ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: build run test fuzz deps bench bench-instructions clean

deps:
	@sh tools/install-deps.sh

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS)

# Opens the environment on the display when there is one; without a display it runs PROGRAM headless instead.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then build/bin/tessarin; else \
	  echo "No display: running $(PROGRAM) without windows"; build/bin/tessarin --run $(PROGRAM); fi

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS)
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTESSARIN_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	$(SANITIZER_OPTIONS) ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# The fuzzer FUZZER (fuzz_program runs whole programs, fuzz_program_forms the generator's programs, fuzz_parse_date
# the date parser, fuzz_format the format language, fuzz_input_answer INPUT's answers, fuzz_import_text, _own,
# _binary, _lotus and _excel the importers) starts from its seeds (fuzz/seeds.sh writes them into
# build-fuzz/seeds-FUZZER) and keeps what it finds in fuzz/corpus-run-FUZZER; crash inputs land in build-fuzz/.
# Programs may be as long as a program file; the other inputs are short. Assertions stay on (-O1 -g without
# NDEBUG), and an internal error fails the run like a crash.
FUZZ_MAX_LEN ?= $(if $(filter fuzz_program,$(FUZZER)),32767,4096)
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTESSARIN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g"
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZER)
	sh fuzz/seeds.sh $(FUZZER) build-fuzz/seeds-$(FUZZER)
	mkdir -p fuzz/corpus-run-$(FUZZER)
	$(SANITIZER_OPTIONS) build-fuzz/bin/$(FUZZER) -max_total_time=$(FUZZ_SECONDS) -max_len=$(FUZZ_MAX_LEN) \
	  -timeout=10 -rss_limit_mb=2048 -artifact_prefix=$(CURDIR)/build-fuzz/$(FUZZER)- fuzz/corpus-run-$(FUZZER) \
	  build-fuzz/seeds-$(FUZZER)

# Times Tessarin against its peers (installed first when missing) and keeps the table in bench/RESULTS.md.
# BENCH_RUNS sets the timed runs per command (default 5); the C++ versions are built into build/bench.
bench: build
	@sh tools/install-deps.sh tools/bench-packages.txt
	/usr/bin/python3 bench/run.py --tessarin build/bin/tessarin --build-dir build/bench

# Instructions per loop iteration, call or pass, counted by callgrind for Tessarin, Lua and Python: free of the
# machine's noise, so each change is measured on its own (BENCH_ONLY picks programs).
bench-instructions: build
	@sh tools/install-deps.sh tools/bench-packages.txt
	/usr/bin/python3 bench/instructions.py --tessarin build/bin/tessarin

clean:
	rm -rf build build-asan build-fuzz
