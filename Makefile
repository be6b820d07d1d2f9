# Front door of the project: every target installs what it needs, configures, builds and then
# runs, tests, benchmarks or packages.  `make run` and `make test` are all a fresh machine needs.

BUILD_TYPE ?= RelWithDebInfo
SANITIZE ?=
comma := ,
ifeq ($(strip $(SANITIZE)),)
BUILD_DIR ?= build
else
BUILD_DIR ?= build-san-$(subst $(comma),-,$(SANITIZE))
BUILD_TYPE := Debug
endif
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench fuzz soak package format clean

all: build

deps:
	@scripts/install-deps.sh scripts/deb-packages.txt

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DORVILEN_SANITIZE="$(SANITIZE)" $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS)

run: build
	@if [ -x $(BUILD_DIR)/bin/orvilen ]; then exec $(BUILD_DIR)/bin/orvilen; \
	else echo "The program's window is not built: $(BUILD_DIR) was configured without it (ORVILEN_BUILD_UI=OFF)." >&2; exit 1; fi

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS)

bench:
	@scripts/bench.sh

fuzz:
	@scripts/fuzz.sh

soak: build
	@SCENARIO=$(SCENARIO) scripts/soak.sh $(BUILD_DIR)

package:
	@scripts/package.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-*
