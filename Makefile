# The two commands a new machine needs: `make run` and `make test`.
# Each installs what is missing, configures and builds first.

BUILD_DIR ?= build
# What the agent runs for `make agent`, and for `make run` where there is no display.
ARGS ?= status
JOBS ?= $(shell nproc)
# Extra settings for the first configure, e.g. CMAKE_ARGS=-DVELLORAN_WERROR=ON (as CI builds).
CMAKE_ARGS ?=

.PHONY: run agent test build configure deps bench clean

# A plain `make` builds.
.DEFAULT_GOAL := build

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Opens the application; without a display it says so and runs the agent instead.
run: build
	@scripts/run $(BUILD_DIR) $(ARGS)

agent: build
	$(BUILD_DIR)/bin/velloran-agent $(ARGS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: build
	bench/run

clean:
	rm -rf $(BUILD_DIR)
