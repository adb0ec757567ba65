# The two commands of the README: `make test` and `make run`. Everything else
# here is what those two need, plus the developer's extras.

BUILD      ?= build
ASAN_BUILD ?= build/asan
BENCH_BUILD ?= build/bench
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

clean:
	rm -rf $(BUILD)
