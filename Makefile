# One entry point: `make run` and `make test` do everything on a fresh Debian machine.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
RELEASE := build/release
TESTBUILD := build/test
CMAKE_GEN := -G Ninja

.PHONY: all deps build native wasm web test test-native test-web test-e2e run bench clean

all: build

deps:
	@bash scripts/deps.sh

# Native Release build; the wasm parser goes first because the web app bundles it,
# and the desktop program embeds the built web app last.
build: deps
	cmake -S . -B $(RELEASE) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQUELLMIR_BUILD_TESTS=OFF
	cmake --build $(RELEASE) --target parser_wasm -j $(JOBS)
	node tools/data/build-bundle.mjs
	node tools/loggen/make-sample.mjs packages/app/public
	npm run build
	cmake --build $(RELEASE) -j $(JOBS)

test: build
	cmake -S . -B $(TESTBUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQUELLMIR_SANITIZE=ON -DQUELLMIR_TEST_HOOKS=ON
	cmake --build $(TESTBUILD) -j $(JOBS)
	ctest --test-dir $(TESTBUILD) --output-on-failure -j $(JOBS) --timeout 600
	node --test tools/loggen/ tools/data/
	npm test
	npm run e2e

run: build
	bash scripts/run.sh $(RELEASE)

bench: build
	bash bench/run.sh $(RELEASE)

clean:
	rm -rf build packages/app/dist packages/app/generated
