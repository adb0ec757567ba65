# The two commands of the README: `make test` and `make run`. Everything else
# here is what those two need, plus the developer's extras.

BUILD      ?= build
ASAN_BUILD ?= build/asan
BENCH_BUILD ?= build/bench
FUZZ_BUILD ?= build/fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
# CI builds with warnings as errors.
WERROR     := $(if $(CI),ON,OFF)
CMAKE_COMMON := -G Ninja -DVH_WERROR=$(WERROR)

.PHONY: all deps build test run bench fuzz clean

all: build

deps:
	@bash tools/deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVH_TESTS=OFF

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DVH_SANITIZE=ON

test: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	$(BUILD)/bin/vh $(ARGS)

$(BENCH_BUILD)/build.ninja: | deps
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DVH_TESTS=OFF -DVH_BENCH=ON

bench: deps $(BENCH_BUILD)/build.ninja
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/bin/*Bench; do [ -x "$$b" ] && "$$b" || true; done

# libFuzzer targets (clang, ASan and UBSan), each run for FUZZ_SECONDS.
# New inputs go to fuzz/corpus-work/<target>/; fuzz/corpus/<target>/ seeds it.
$(FUZZ_BUILD)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVH_TESTS=OFF -DVH_SANITIZE=ON -DVH_FUZZ=ON

fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	@for f in $(FUZZ_BUILD)/bin/*Fuzz; do \
	  name=$$(basename $$f); mkdir -p fuzz/corpus-work/$$name; \
	  echo "== $$name for $(FUZZ_SECONDS) s"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 fuzz/corpus-work/$$name fuzz/corpus/$$name || exit 1; \
	done

clean:
	rm -rf $(BUILD)
