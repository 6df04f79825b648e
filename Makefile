# Wraps CMake. `make` builds, `make run` starts the viewer, `make test` runs every
# test (also under AddressSanitizer and UndefinedBehaviorSanitizer).
BUILD      ?= build
SAN_BUILD  ?= build-san
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
PREFIX     ?= /usr/local
BUILD_TYPE ?= RelWithDebInfo
FUZZ_TIME  ?= 600
JOBS       ?= $(shell nproc)
ARGS       ?=

.PHONY: all run test test-san test-asan test-tsan install fuzz bench deps clean

all: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@bash scripts/deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

$(SAN_BUILD)/build.ninja:
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVIDREL_SANITIZE=ON

# Only the program and the files beside it: no test suite is built first.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target vdr
	./$(BUILD)/vdr $(ARGS)

test: all test-san
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-san: deps $(SAN_BUILD)/build.ninja
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

# The end-to-end suites once against the sanitized vdr, failing on any report
# of an error or a leak. Not part of `make test`.
test-asan: deps $(SAN_BUILD)/build.ninja
	cmake --build $(SAN_BUILD) -j $(JOBS) --target vdr
	python3 tests/e2e/sanitized.py $(SAN_BUILD)/vdr

# Every suite under ThreadSanitizer: the unit tests, then both end-to-end
# suites against build-tsan/vdr; any report fails it.
$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDREL_TSAN=ON

test-tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS)
	python3 tests/e2e/sanitized.py --thread $(TSAN_BUILD)/vdr

install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

# The fuzz targets need clang's libFuzzer; they are not part of `make test`.
# Each target runs for FUZZ_TIME seconds on its own corpus folder (new inputs
# land in build-fuzz/corpus/<target>, the seeds stay in fuzz/corpus/<target>);
# FUZZ_TARGET=fuzz_styles runs only that one. Crashes land in build-fuzz/,
# named by an absolute path, as a target may change its current directory.
FUZZ_TARGETS ?= fuzz_regexp fuzz_styles fuzz_lineindex fuzz_settings fuzz_datetime fuzz_fileexp fuzz_getopt fuzz_utf8 fuzz_rows \
                fuzz_keys fuzz_config fuzz_filter fuzz_cmdline fuzz_search
FUZZ_TARGET  ?= $(FUZZ_TARGETS)
FUZZ_FLAGS   ?= -timeout=30 -rss_limit_mb=2048
fuzz:
	@bash scripts/deps --fuzz
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DVIDREL_FUZZ=ON -DVIDREL_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGET)
	@set -e; for t in $(FUZZ_TARGET); do \
	  name=$${t#fuzz_}; extra=; \
	  case $$t in fuzz_regexp|fuzz_settings) extra=-max_len=256;; esac; \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$name $(FUZZ_BUILD)/artifacts/$$name; \
	  echo "== $$t for $(FUZZ_TIME) s"; \
	  ./$(FUZZ_BUILD)/$$t -max_total_time=$(FUZZ_TIME) $(FUZZ_FLAGS) $$extra \
	    -artifact_prefix=$(abspath $(FUZZ_BUILD))/artifacts/$$name/ \
	    $(FUZZ_BUILD)/corpus/$$name fuzz/corpus/$$name; \
	done

# Speed and memory targets: loading and indexing a 200 MB file beside a plain
# line count, searching it, following it, rendering a page of text, and keys on
# a 1 GiB line, copying 100,000 lines out beside sed; the start to the first
# line of a 2-line file on a pseudo-terminal beside less and most
# (bench/ptystart.cpp); then `vdr --follow` on a 500 MB log beside `less +F`
# (bench/follow) and long lines beside less (bench/longlines.py), in tmux.
# Not part of `make test`.
BENCH_BUILD ?= build-bench
bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIDREL_BENCH=ON -DVIDREL_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target vdr_bench vdr vdr_ptystart
	./$(BENCH_BUILD)/vdr_bench
	printf 'first line of two\nsecond line\n' > $(BENCH_BUILD)/two.txt
	./$(BENCH_BUILD)/vdr_ptystart --reps 60 $(BENCH_BUILD)/two.txt ./$(BENCH_BUILD)/vdr $$(command -v less most)
	python3 bench/follow --vdr $(BENCH_BUILD)/vdr
	python3 bench/longlines.py --vdr $(BENCH_BUILD)/vdr
	python3 bench/sizes --vdr $(BENCH_BUILD)/vdr --reps 1

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD)
