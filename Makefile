# sparkshow: the everyday commands. CMake does the real work (CMakePresets.json).
#
#   make / make build   install missing packages, configure and build (release)
#   make test           build, then run every test
#   make run            build the desktop program only, then start the show in
#                       a window
#   make bench          build, then run every benchmark
#   make sanitize       build and test with AddressSanitizer + UBSan
#   make package        build, then write the Debian package
#                       build/release/sparkshow_<version>_<arch>.deb
#   make format         reformat the C++ sources with clang-format
#   make check-format   list the C++ sources clang-format would change (fails if any)
#   make check-all-seeds  build, then run every clock word (0..65535) in batch
#                       mode and compare with tests/record/data/all-seeds.txt
#                       (minutes; not part of make test)
#   make update-all-seeds build, then rewrite tests/record/data/all-seeds.txt
#                       (only when the show's behaviour is meant to change)
#   make windows        cross-build the Windows programs into build/windows
#                       (MinGW-w64)
#   make windows-package  build, then write their zip and installer into
#                       build/windows
#   make fuzz           build the fuzzers (tests/fuzz) with clang into build/fuzz,
#                       then run each for FUZZ_SECONDS (default 180), JOBS at once
#   make clean          remove build/
#
# Variables: JOBS=N (build jobs, and the clock words check-all-seeds and
# update-all-seeds run at once, and the fuzzers make fuzz runs at once;
# default: one a core), ARGS="..." (passed to
# the show by `make run`), CMAKE_ARGS="-D..." (extra configure options;
# forces a re-configure), SKIP_DEPS=1 (install nothing: neither
# scripts/install-deps nor tests/web/setup.sh runs, e.g. on a system without
# apt).

JOBS ?= $(shell nproc 2>/dev/null || echo 4)
CMAKE ?= cmake
CTEST ?= ctest
CPACK ?= cpack
ARGS ?=
CMAKE_ARGS ?=
SKIP_DEPS ?=
MAKEFLAGS += --no-print-directory

SHOW := build/release/apps/desktop/sparkshow

.PHONY: all build test run bench sanitize package clean format check-format deps configure-release configure-sanitize
# The builds below are parallel themselves; the steps of one target run in order.
.NOTPARALLEL:

all: build

# Package groups of scripts/install-deps. The test targets also need the window
# tools, the package tools, and the web page's packages with its tests' npm
# package (setup.sh).
DEPS_GROUPS := build
WEB_TEST_DEPS :=
test sanitize: DEPS_GROUPS := build test package windows
package: DEPS_GROUPS := build package
test sanitize web-test: WEB_TEST_DEPS := 1

deps:
ifeq ($(SKIP_DEPS),)
	@scripts/install-deps $(DEPS_GROUPS) || { \
	    echo "sparkshow: missing packages (install them, then run make with SKIP_DEPS=1)" >&2; \
	    exit 1; }
	@if [ -n "$(WEB_TEST_DEPS)" ]; then \
	    tests/web/setup.sh || { \
	        echo "sparkshow: the web tests' packages are missing (install them, then run make with SKIP_DEPS=1)" >&2; \
	        exit 1; }; \
	fi
endif

# Configure when the build folder is new, or when extra options are given;
# afterwards the build re-runs CMake by itself whenever a CMake file changes.
configure-release configure-sanitize: configure-%:
	@if [ ! -f build/$*/CMakeCache.txt ] || [ -n "$(CMAKE_ARGS)" ]; then \
	    $(CMAKE) --preset $* $(CMAKE_ARGS); \
	fi

build: deps configure-release
	$(CMAKE) --build --preset release -j $(JOBS)

test: deps configure-release
	$(CMAKE) --build --preset release -j $(JOBS)
	$(CTEST) --preset release -j $(JOBS)

# Only the desktop program and what it links, not the tests and tools.
run: deps configure-release
	@$(CMAKE) --build --preset release --target sparkshow -j $(JOBS) || { \
	    echo "sparkshow: the desktop window was not built (see above; it needs SDL2, libsdl2-dev)" >&2; \
	    exit 1; }
	@exec $(SHOW) $(ARGS)

bench: build
	$(CMAKE) --build --preset release --target run_benchmarks

sanitize: deps configure-sanitize
	$(CMAKE) --build --preset sanitize -j $(JOBS)
	$(CTEST) --preset sanitize -j $(JOBS)

package: deps configure-release
	$(CMAKE) --build --preset release -j $(JOBS)
	cd build/release && $(CPACK) -G DEB
	@ls build/release/sparkshow_*.deb

# --- Every clock word -----------------------------------------------------------

RECORD := build/release/apps/record/sparkshow-record
ALL_SEEDS := tests/record/data/all-seeds.txt

.PHONY: check-all-seeds update-all-seeds
check-all-seeds: build
	@$(RECORD) --seeds 0:65536 --summary --jobs $(JOBS) > build/release/all-seeds.txt
	@if cmp -s build/release/all-seeds.txt $(ALL_SEEDS); then \
	    echo "check-all-seeds: all 65536 clock words match $(ALL_SEEDS)"; \
	else \
	    echo "check-all-seeds: clock words differ from $(ALL_SEEDS) (first differences below)" >&2; \
	    diff $(ALL_SEEDS) build/release/all-seeds.txt | head -20 >&2; \
	    exit 1; \
	fi

update-all-seeds: build
	$(RECORD) --seeds 0:65536 --summary --jobs $(JOBS) > build/release/all-seeds.txt
	mv build/release/all-seeds.txt $(ALL_SEEDS)

clean:
	rm -rf build

# --- Fuzzing (tests/fuzz) -----------------------------------------------------
#
#   make fuzz        build every fuzzer with clang (libFuzzer, AddressSanitizer,
#                    UBSan) into build/fuzz, then run each for FUZZ_SECONDS
#                    (default 180), JOBS at once, from its corpus in
#                    tests/fuzz/corpus; what it adds goes to build/fuzz/corpus,
#                    what fails to build/fuzz/findings. FUZZERS="when utf8"
#                    runs only those; FUZZ_CHECKS=messages,round-trip adds the
#                    checks tests/fuzz/README.md describes.

FUZZ_SECONDS ?= 180
FUZZERS ?=
FUZZ_CHECKS ?=
FUZZ_CXX ?= clang++

.PHONY: fuzz configure-fuzz
fuzz: DEPS_GROUPS := build fuzz

configure-fuzz:
	@if [ ! -f build/fuzz/CMakeCache.txt ] || [ -n "$(CMAKE_ARGS)" ]; then \
	    $(CMAKE) -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	        -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DSPARKSHOW_FUZZ=ON -DSPARKSHOW_BENCH=OFF \
	        $(CMAKE_ARGS); \
	fi

fuzz: deps configure-fuzz
	$(CMAKE) --build build/fuzz --target fuzzers -j $(JOBS)
	SPARKSHOW_FUZZ_CHECKS=$(FUZZ_CHECKS) tests/fuzz/run-fuzzers build/fuzz $(FUZZ_SECONDS) \
	    $(JOBS) $(FUZZERS)

format:
	scripts/check-format --fix

check-format:
	scripts/check-format

# --- The real DOS program (apps/dos) ------------------------------------------
#
#   make dos         build build/dos/SPARKS.COM (386 or later, EGA or VGA) and
#                    SPARKCHK.COM; needs only g++ and binutils
#   make dos-run     build, then start SPARKS.COM in DOSBox in a window
#                    (ARGS="c" repeats the show)
#   make dos-check   build everything, then run the DOS cross-check tests
#                    (SPARKCHK.COM in DOSBox against the emulated PC)

.PHONY: dos dos-run dos-check
dos-check: DEPS_GROUPS := build test

dos:
	$(MAKE) -C apps/dos O=$(CURDIR)/build/dos

dos-run: dos
	bash apps/dos/run build/dos/SPARKS.COM $(ARGS)

dos-check: deps configure-release
	$(CMAKE) --build --preset release -j $(JOBS)
	$(CTEST) --preset release -j $(JOBS) -R '^dos\.'

# --- The web page (apps/web) ---------------------------------------------------
#
#   make web         build the page into build/web: index.html, sparkshow.js and
#                    sparkshow.wasm, for any static web host (needs emscripten),
#                    with its manifest, icons (from the release build) and
#                    service worker, and the page in one file, sparkshow.html
#   make web-single  build build/web/sparkshow.html, the page in one file that
#                    also runs opened from disk, with emscripten alone
#   make npm         the <spark-show> element's package: build/sparkshow-VERSION.tgz
#                    (npm pack; the page's script and wasm with the element's module)
#   make web-test    build the page and the recorder, then run the page's
#                    browser tests in headless Chromium (tests/web)

.PHONY: web web-single npm web-test
web: DEPS_GROUPS := build web
web-single npm: DEPS_GROUPS := web
web-test: DEPS_GROUPS := build

web: deps configure-release
	$(CMAKE) --build --preset release --target sparkshow_icons -j $(JOBS)
	$(MAKE) -C apps/web O=$(CURDIR)/build/web -j $(JOBS)

web-single: deps
	$(MAKE) -C apps/web O=$(CURDIR)/build/web -j $(JOBS) single

npm: deps
	$(MAKE) -C apps/web O=$(CURDIR)/build/web -j $(JOBS) npm

web-test: deps configure-release
	$(CMAKE) --build --preset release -j $(JOBS)
	$(CTEST) --preset release -R '^web\.'

# --- The Windows programs (apps/windows) --------------------------------------
#
#   make windows     cross-build the 64-bit Windows programs into build/windows
#                    with MinGW-w64 (the `windows` preset)
#   make windows-package  build, then write build/windows/sparkshow-<version>-
#                    windows-x64.zip and the installer sparkshow-<version>-setup.exe
#                    (NSIS)

.PHONY: windows windows-package configure-windows
windows windows-package: DEPS_GROUPS := windows

configure-windows:
	@if [ ! -f build/windows/CMakeCache.txt ] || [ -n "$(CMAKE_ARGS)" ]; then \
	    $(CMAKE) --preset windows $(CMAKE_ARGS); \
	fi

windows: deps configure-windows
	$(CMAKE) --build --preset windows -j $(JOBS)

windows-package: windows
	$(CMAKE) --build --preset windows --target windows-package
	@ls build/windows/sparkshow-*-windows-x64.zip build/windows/sparkshow-*-setup.exe
