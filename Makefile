# One entry point: `make run` and `make test` do everything on a fresh Debian machine.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
RELEASE := build/release
TESTBUILD := build/test
CMAKE_GEN := -G Ninja
PREFIX ?= /usr/local
DEB_FILE := quellmir_0.1.0_amd64.deb
# The Debian package from the Release build, copied next to the build folders.
DEB = cd $(RELEASE) && cpack -G DEB && cp package/$(DEB_FILE) ..

.PHONY: all deps build native wasm web test test-native test-web test-e2e run bench bench-figures clean install uninstall package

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
	npm run build:test
	cmake -S . -B $(TESTBUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQUELLMIR_SANITIZE=ON -DQUELLMIR_TEST_HOOKS=ON
	cmake --build $(TESTBUILD) -j $(JOBS)
	ctest --test-dir $(TESTBUILD) --output-on-failure -j $(JOBS) --timeout 600
	$(DEB)
	bash packaging/tests/deb_test.sh build/$(DEB_FILE)
	node --test tools/loggen/ tools/data/
	npm test
	npm run e2e

run: build
	bash scripts/run.sh $(RELEASE)

bench: build
	bash bench/run.sh $(RELEASE)

bench-figures: build
	bash bench/figures.sh $(RELEASE)

# DESTDIR, when set, stages the tree elsewhere (as packagers do); nothing goes into a user's home.
# Builds first only when nothing is built, so `sudo make install` after `make build` leaves the tree alone.
install:
	@test -x $(RELEASE)/src/quellmir || $(MAKE) build
	cmake --install $(RELEASE) --prefix $(PREFIX)

# Removes what `make install` laid out under the same PREFIX and DESTDIR.
uninstall:
	cmake -DPREFIX=$(PREFIX) -P packaging/uninstall.cmake

package: build
	$(DEB)

clean:
	rm -rf build packages/app/dist packages/app/dist-test packages/app/generated
