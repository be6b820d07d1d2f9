# Front door of the project: every target installs what it needs, configures, builds and then
# runs, tests, benchmarks or packages.  `make run` and `make test` are all a fresh machine needs.
# Every build type compiles the core's pixel work at -O3 (src/core/CMakeLists.txt), so the window
# of `make run` (RelWithDebInfo: -O2 -g elsewhere), the package and the benchmark (Release: -O3)
# and the sanitizer builds (Debug: -O0 -g elsewhere) draw with the same code.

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

# Only the program and what it links: the tests and the benchmark wait for `make test`.
run: configure
	@if cmake --build $(BUILD_DIR) --target help | grep -qx '\.\.\. orvilen'; then \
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

clean:
	rm -rf build build-*
