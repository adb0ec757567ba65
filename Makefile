# The two commands of the README: `make test` and `make run`. Everything else
# here is what those two need, plus the developer's extras.

BUILD      ?= build
ASAN_BUILD ?= build/asan
BENCH_BUILD ?= build/bench
FUZZ_BUILD ?= build/fuzz
LINT_BUILD ?= build/lint
TSAN_BUILD ?= build/tsan
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
# CI builds with warnings as errors.
WERROR     := $(if $(CI),ON,OFF)
CMAKE_COMMON := -G Ninja -DVH_WERROR=$(WERROR)

.PHONY: all deps build test test-shuffle run bench fuzz lint tsan clean

all: build

deps:
	@bash tools/deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVH_TESTS=OFF

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The test build keeps line tables only (-g1): the sanitizers' reports and
# crash stacks name functions, files and lines, and it compiles a quarter
# faster than full debug information. Configure a folder of your own with
# -DCMAKE_BUILD_TYPE=Debug for a debugger's view of local variables.
$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DVH_SANITIZE=ON \
	  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1

# Configured on every run, so that CI=1 turns warnings into errors in an
# existing build folder too.
test: deps $(ASAN_BUILD)/build.ninja
	cmake -S . -B $(ASAN_BUILD) -DVH_WERROR=$(WERROR) >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# Every test binary run whole with its cases shuffled (SEED=N repeats an order).
test-shuffle: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	bash tools/shuffle.sh $(ASAN_BUILD) $(JOBS) $(SEED)

run: build
	$(BUILD)/bin/vh $(ARGS)

$(BENCH_BUILD)/build.ninja: | deps
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DVH_TESTS=OFF -DVH_BENCH=ON

bench: deps $(BENCH_BUILD)/build.ninja
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/bin/*Bench; do [ -x "$$b" ] && "$$b" || true; done

# libFuzzer targets (clang, ASan and UBSan), each run for FUZZ_SECONDS.
# New inputs go to fuzz/corpus-work/<target>/; fuzz/corpus/<target>/ seeds it.
# Its libraries compile source by source: the library batches are kept
# clean under GCC, which `make test` builds with.
$(FUZZ_BUILD)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVH_TESTS=OFF -DVH_SANITIZE=ON -DVH_FUZZ=ON -DVH_UNITY_LIBS=OFF

fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	@for f in $(FUZZ_BUILD)/bin/*Fuzz; do \
	  name=$$(basename $$f); mkdir -p fuzz/corpus-work/$$name; \
	  echo "== $$name for $(FUZZ_SECONDS) s"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 fuzz/corpus-work/$$name fuzz/corpus/$$name || exit 1; \
	done

# clang-format over the whole tree and clang-tidy over the sources; see
# tools/lint.sh. The build dir is configured for its compile_commands.json;
# of its outputs only the sources generated at build time, which sources
# include, are built (VhGenerated).
lint: deps
	cmake -S . -B $(LINT_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVH_UNITY_LIBS=OFF >/dev/null
	cmake --build $(LINT_BUILD) -j $(JOBS) --target VhGenerated
	bash tools/lint.sh $(LINT_BUILD) $(JOBS)

# ThreadSanitizer build (it cannot be combined with ASan) running the suites
# that start threads: those with the ctest label `threads` (THREADS in the
# vh_tests calls of tests/CMakeLists.txt). Death tests stay out: they fork,
# fault and handle signals, which ThreadSanitizer's own handlers change.
$(TSAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DVH_TSAN=ON

tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tools/tsan.supp" \
	  ctest --output-on-failure -j $(JOBS) -L threads -E 'DeathTest'

clean:
	rm -rf $(BUILD)
