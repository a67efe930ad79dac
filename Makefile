# Two commands: `make run` (the magazine in a window with sound) and `make test` (build and pass
# every test, also under AddressSanitizer and UndefinedBehaviorSanitizer, and in a browser).
# `make web` builds the magazine as a static web site in build-web/; `make web-serve` shows it.
BUILD      ?= build
ASAN_BUILD ?= build-asan
CLANG_BUILD ?= build-clang
FUZZ_BUILD ?= build-fuzz
WEB        ?= build-web
WEB_PORT   ?= 8000
CMAKE_ARGS ?=
# The source package of the installed libadplug-dev, whose OPL emulators our trees compile in,
# optimised (see CMakeLists.txt); the web build compiles them from it too.
ADPLUG_DIR ?= build-adplug
adplug_tree = $(shell cat $(ADPLUG_DIR)/tree 2>/dev/null)
# Our own trees treat warnings as errors and compile the emulators in; a plain cmake build of the
# sources does neither.
OWN_ARGS    = -DRETRACE_WERROR=ON -DRETRACE_ADPLUG_SOURCE=$(adplug_tree)
# A tree configured before those options existed is given them.
own_tree = grep -q '^RETRACE_WERROR:BOOL=ON' $(1)/CMakeCache.txt && \
    grep -qx 'RETRACE_ADPLUG_SOURCE:PATH=$(adplug_tree)' $(1)/CMakeCache.txt || \
    cmake $(1) $(OWN_ARGS) >/dev/null
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local

.PHONY: all deps adplug-source build program run install uninstall package test test-fast test-asan test-clang test-fuzz test-web web web-serve bench \
    fuzz soak golden clean

all: build

# The package lists of deps/ that each target installs, once for the whole command line and
# before anything else is done; a target not named here installs every list.
every_package_list = program test bench web browser-test
packages_program       = program
packages_run           = program
packages_install       = program
packages_uninstall     =
packages_package       = program
packages_adplug-source = program
packages_build         = program test bench
packages_all           = $(packages_build)
packages_test-fast     = $(packages_build)
packages_golden        = $(packages_build)
packages_bench         = $(packages_build)
packages_test-asan     = program test
packages_test-clang    = program test
packages_fuzz          = program test
packages_test-fuzz     = program test
packages_soak          = program test
packages_web           = program web
packages_web-serve     = program web
packages_test-web      = program web browser-test
packages_test          = $(every_package_list)
packages_deps          = $(every_package_list)
packages_clean         =
package_lists = $(sort $(foreach goal,$(or $(MAKECMDGOALS),all),\
    $(if $(filter undefined,$(origin packages_$(goal))),$(every_package_list),$(packages_$(goal)))))
# So a tree first configured by `make run` on a new machine builds the program alone, without the
# tests and benchmarks whose packages it did not install; `make build` turns them on.
tree_parts = -DRETRACE_TESTS=$(if $(filter test,$(package_lists)),ON,OFF) \
    -DRETRACE_BENCH=$(if $(filter bench,$(package_lists)),ON,OFF)
whole_tree = grep -q '^RETRACE_TESTS:BOOL=ON' $(1)/CMakeCache.txt && \
    grep -q '^RETRACE_BENCH:BOOL=ON' $(1)/CMakeCache.txt || \
    cmake $(1) -DRETRACE_TESTS=ON -DRETRACE_BENCH=ON >/dev/null

deps:
	@scripts/install-deps.sh $(package_lists)

# Fetched once (apt-get source, from the archive the installed library came from); without it, say,
# offline, the trees link the installed library's emulators, which give the same samples slower,
# and no fetch is tried again until the folder is removed.
adplug-source: deps
	@mkdir -p $(ADPLUG_DIR)
	@if [ -f $(ADPLUG_DIR)/fetch-failed ]; then \
	    echo "make: linking the installed library's OPL emulators (their source could not be" \
	        "fetched: $(ADPLUG_DIR)/fetch.log; remove $(ADPLUG_DIR)/ to try again)"; \
	elif scripts/adplug-source.sh $(ADPLUG_DIR) >$(ADPLUG_DIR)/tree.$$$$ 2>$(ADPLUG_DIR)/fetch.log; then \
	    mv $(ADPLUG_DIR)/tree.$$$$ $(ADPLUG_DIR)/tree; \
	else \
	    rm -f $(ADPLUG_DIR)/tree.$$$$; : >$(ADPLUG_DIR)/tree; touch $(ADPLUG_DIR)/fetch-failed; \
	    echo "make: the adplug source package could not be fetched ($(ADPLUG_DIR)/fetch.log);" \
	        "linking the installed library's OPL emulators instead"; \
	fi

$(BUILD)/build.ninja: | adplug-source
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(OWN_ARGS) \
	    $(tree_parts) $(CMAKE_ARGS)

$(ASAN_BUILD)/build.ninja: | adplug-source
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRETRACE_SANITIZE=ON \
	    -DRETRACE_BENCH=OFF $(OWN_ARGS) $(CMAKE_ARGS)

build: adplug-source $(BUILD)/build.ninja
	@$(call own_tree,$(BUILD))
	@$(call whole_tree,$(BUILD))
	cmake --build $(BUILD) -j $(JOBS)

# Only the program and what it needs.
program: adplug-source $(BUILD)/build.ninja
	@$(call own_tree,$(BUILD))
	cmake --build $(BUILD) -j $(JOBS) --target retrace

# Every regular end of the magazine is exit code 1, and closing the window or Ctrl+Break 255: both
# count as success here.
run: program
	@$(BUILD)/retrace $(ARGS); code=$$?; case $$code in 0|1|255) ;; *) exit $$code ;; esac

# The program into $(PREFIX)/bin, stripped, with its manual page, shell completions, menu entry,
# icons and AppStream metadata (packaging/CMakeLists.txt); uninstall removes exactly the files
# the last install listed. The list is cmake's manifest of the install, kept apart from it:
# make package's install into its staging folder writes that manifest again, naming /usr.
install: program
	cmake --build $(BUILD) -j $(JOBS) --target desktop_files
	cmake --install $(BUILD) --prefix $(PREFIX) --strip
	cp $(BUILD)/install_manifest.txt $(BUILD)/installed_files.txt

uninstall:
	@scripts/uninstall.sh $(BUILD)/installed_files.txt

# The Debian package of the same files for /usr: $(BUILD)/package/retrace_VERSION_ARCH.deb.
package: program
	cmake --build $(BUILD) -j $(JOBS) --target desktop_files
	cd $(BUILD) && cpack -G DEB

test-fast: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: adplug-source $(ASAN_BUILD)/build.ninja
	@$(call own_tree,$(ASAN_BUILD))
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The page: the program compiled to WebAssembly with the browser host, its assets made by the
# native tools of $(BUILD); emscripten's tools find acorn among Debian's node modules.
web: adplug-source $(BUILD)/build.ninja
	NODE_PATH=/usr/share/nodejs RETRACE_ADPLUG_DIR=$(ADPLUG_DIR) scripts/web-build.sh $(BUILD) $(WEB)

web-serve: web
	scripts/web-serve.sh $(WEB) $(WEB_PORT)

test-web: program web
	scripts/web-test.sh $(BUILD) $(WEB)

# The same sources under clang, warnings as errors too; without the sanitizers, which the GCC
# tree of test-asan already runs.
$(CLANG_BUILD)/build.ninja: | adplug-source
	cmake -S . -B $(CLANG_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DRETRACE_BENCH=OFF \
	    $(OWN_ARGS) $(CMAKE_ARGS)

test-clang: adplug-source $(CLANG_BUILD)/build.ninja
	@$(call own_tree,$(CLANG_BUILD))
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	ctest --test-dir $(CLANG_BUILD) --output-on-failure -j $(JOBS)

# The browser test last, once the native trees have passed; its packages are installed with the
# others, before the first build.
test: test-fast test-asan test-clang test-fuzz
	@$(MAKE) --no-print-directory test-web

# Rewrites the golden digests of tests/golden after a deliberate change to what the program shows
# or plays; the commit that changes them says why.
golden: build
	RETRACE_GOLDEN_UPDATE=1 ./$(BUILD)/tests/golden/golden_test

# The fuzz targets built as a continuous-fuzzing service builds them (tests/fuzz/build.sh, with
# the service's environment set by tests/fuzz/ci-fuzz.sh: clang, ASan and UBSan, libFuzzer), in
# $(FUZZ_BUILD)/out; then every target in turn from its seed corpus with its dictionary, for
# FUZZ_SECONDS each (FUZZ_TARGETS picks some, by their names in out/). Any crash, leak, sanitizer
# report or slow input fails. make test runs each for FUZZ_CI_SECONDS.
FUZZ_SECONDS ?= 60
FUZZ_CI_SECONDS ?= 8
FUZZ_TARGETS ?=
fuzz_run = JOBS=$(JOBS) RETRACE_CMAKE_ARGS="$(OWN_ARGS) $(CMAKE_ARGS)" \
    tests/fuzz/ci-fuzz.sh $(FUZZ_BUILD) $(1) $(FUZZ_TARGETS)

fuzz: adplug-source
	$(call fuzz_run,$(FUZZ_SECONDS))

# In make test with a fixed seed, so that the same inputs are tried on every run.
test-fuzz: adplug-source
	FUZZ_SEED=1 $(call fuzz_run,$(FUZZ_CI_SECONDS))

# The long soak under ASan and UBSan: SOAK_SCRIPTS random readers of SOAK_MINUTES virtual minutes.
SOAK_SCRIPTS ?= 300
SOAK_MINUTES ?= 10
SOAK_SEED    ?= 1000
soak: adplug-source $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target retrace retrace-soak
	$(ASAN_BUILD)/tests/soak/retrace-soak --retrace $(ASAN_BUILD)/retrace \
	    --scripts $(SOAK_SCRIPTS) --minutes $(SOAK_MINUTES) --seed $(SOAK_SEED) --jobs $(JOBS) \
	    --work $(ASAN_BUILD)/soak --figures $(ASAN_BUILD)/soak/figures.txt

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(CLANG_BUILD) $(WEB) $(FUZZ_BUILD) $(ADPLUG_DIR)
