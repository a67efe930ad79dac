# Two commands: `make run` (the magazine in a window with sound) and `make test` (build and pass
# every test, also under AddressSanitizer and UndefinedBehaviorSanitizer, and in a browser).
# `make web` builds the magazine as a static web site in build-web/; `make web-serve` shows it.
BUILD      ?= build
ASAN_BUILD ?= build-asan
WEB        ?= build-web
WEB_PORT   ?= 8000
CMAKE_ARGS ?=
JOBS       ?= $(shell nproc)

.PHONY: all deps build run test test-fast test-asan test-web web web-serve bench fuzz soak clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRETRACE_SANITIZE=ON \
	    -DRETRACE_BENCH=OFF $(CMAKE_ARGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Every regular end of the magazine is exit code 1, so 1 counts as success here.
run: build
	@./$(BUILD)/retrace $(ARGS); code=$$?; [ $$code -eq 0 ] || [ $$code -eq 1 ] || exit $$code

test-fast: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The page: the program compiled to WebAssembly with the browser host, its assets made by the
# native tools of $(BUILD); emscripten's tools find acorn among Debian's node modules.
web: deps $(BUILD)/build.ninja
	NODE_PATH=/usr/share/nodejs scripts/web-build.sh $(BUILD) $(WEB)

web-serve: web
	scripts/web-serve.sh $(WEB) $(WEB_PORT)

test-web: build web
	scripts/web-test.sh $(BUILD) $(WEB)

# The browser test runs in CI and wherever chromium and node are installed.
WEB_TEST = $(if $(or $(CI),$(and $(shell command -v chromium),$(shell command -v node))),test-web)

test: test-fast test-asan $(WEB_TEST)

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WEB)
