# Front door of the project: every target installs what it needs, configures, builds and then
# runs, tests, benchmarks or packages.  `make run` and `make test` are all a fresh machine needs.
# The builds, their folders, types and options are CMakePresets.json's: `default` for make run and
# make test, `san-address-undefined` and `san-thread` for SANITIZE=..., and those of the scripts.
# Every build type compiles the core's pixel work at -O3 (src/core/CMakeLists.txt), so the window
# of `make run`, the package, the benchmark and the sanitizer builds draw with the same code.

SANITIZE ?=
comma := ,
ifeq ($(strip $(SANITIZE)),)
PRESET ?= default
BUILD_DIR ?= build
else
PRESET ?= san-$(subst $(comma),-,$(SANITIZE))
BUILD_DIR ?= build-$(PRESET)
endif
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench fuzz soak package format format-check clean

all: build

deps:
	@scripts/install-deps.sh scripts/deb-packages.txt

configure: deps
	cmake --preset $(PRESET) -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS)

# Only the program and what it links: the tests and the benchmark wait for `make test`.
run: configure
	@# grep reads the whole list (no -q): a grep that left early would break make's pipe.
	@if cmake --build $(BUILD_DIR) --target help | grep -x '\.\.\. orvilen' >/dev/null; then \
	  cmake --build $(BUILD_DIR) --target orvilen --parallel $(JOBS) && exec $(BUILD_DIR)/bin/orvilen; \
	else echo "The program's window is not built: $(BUILD_DIR) was configured without it (ORVILEN_BUILD_UI=OFF)." >&2; exit 1; fi

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS)

bench:
	@scripts/bench.sh

fuzz:
	@JOBS=$(JOBS) scripts/fuzz.sh

soak: build
	@SCENARIO=$(SCENARIO) scripts/soak.sh $(BUILD_DIR)

package:
	@scripts/package.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# Fails, naming the places, where a C++ file is not as `make format` leaves it.
format-check: deps
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-*
