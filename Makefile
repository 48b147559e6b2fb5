# Entry points; CMake does the building, each build from its configure preset
# in CMakePresets.json (release, program, package, web, windows, bench), in
# the directory given here.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test bench setup configure prove clean float-math-constants windows web web-serve web-screenshot

# The test-only packages: GoogleTest, MPFR for the float functions' oracle, and
# fusefat with dosfstools for the writer's tests on a FAT file system.
TEST_PACKAGES = libgtest-dev libmpfr-dev fusefat dosfstools

run: configure
	cmake --build $(BUILD) -j $(JOBS) --target tallowmerrin
	./$(BUILD)/tallowmerrin

test: setup
	scripts/setup.sh $(TEST_PACKAGES)
	cmake --preset release -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: setup web
	scripts/setup.sh libbenchmark-dev libmpfr-dev
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	./build-bench/bench/bench_render ./build-bench/tallowmerrin --web-module=$(WEB_SITE)/track.js
	scripts/bench-web.sh
	./build-bench/float_math/bench/bench_math

# Regenerates the polynomials and tables of float_math/float_math_*.h.
float-math-constants:
	float_math/tools/generate.sh

setup:
	scripts/setup.sh

# The program alone, without the tests and their packages. CMAKE_ARGS are
# passed to every configure (the checks pass -DTALLOWMERRIN_REQUIRE_PROOFS=ON).
configure: setup
	cmake --preset program -B $(BUILD) $(CMAKE_ARGS)

# Proves the build in $(BUILD) on this machine, where the ledger
# (float_math/proofs.txt) does not cover it: another compiler, other flags.
# Every input of each form it has no proof for, recorded in
# $(BUILD)/proofs/ledger.txt, then the build again, which dispatches what was
# proven. A build that does not exist yet is the program's (make run's).
prove: setup
	@test -f $(BUILD)/CMakeCache.txt || cmake --preset program -B $(BUILD) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS) --target prove
	cmake --build $(BUILD) -j $(JOBS)

# The Windows program, cross-built with mingw-w64: build-windows/tallowmerrin.exe.
windows:
	scripts/setup.sh g++-mingw-w64-x86-64-posix
	cmake --preset windows $(CMAKE_ARGS)
	cmake --build --preset windows -j $(JOBS)

clean:
	rm -rf build build-*

# The web page: the track rendered by WebAssembly in the browser and played by
# Web Audio, as a static site in $(WEB_SITE)/ (docs/web.md). CMake builds it
# in build-wasm/ with emscripten (the preset web).
WEB_SITE ?= build-web
WEB_PORT ?= 8000

web:
	scripts/setup.sh emscripten nodejs brotli
	cmake --preset web -DTALLOWMERRIN_WEB_SITE="$(abspath $(WEB_SITE))" $(CMAKE_ARGS)
	cmake --build --preset web -j $(JOBS)
	@head -1 build-wasm/web/site-size.txt

# Serves the page on this machine only, each file precompressed when the
# browser takes it so, with cache headers: http://127.0.0.1:$(WEB_PORT)/
web-serve: web
	scripts/setup.sh python3
	python3 web/tools/serve.py "$(WEB_SITE)" $(WEB_PORT)

# docs/web-player.png: the page while it plays, from the browser test.
web-screenshot:
	scripts/check-web-browser.sh --screenshot docs/web-player.png

# Installing and packaging. `make install` puts the program in $(PREFIX)/bin
# and the manual page in $(PREFIX)/share/man/man1, under $(DESTDIR) when set,
# and adds the paths it wrote, DESTDIR included, to $(BUILD)/installed-files.txt;
# `make uninstall` removes the files listed there, and the list.
PREFIX ?= /usr/local
PACKAGE_BUILD ?= build-package

.PHONY: install uninstall package package-windows

install: configure
	cmake --build $(BUILD) -j $(JOBS) --target tallowmerrin man_page
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"
	@{ cat $(BUILD)/installed-files.txt 2>/dev/null || true; \
	   awk -v destdir="$(abspath $(DESTDIR))" '{ print destdir $$0 }' $(BUILD)/install_manifest.txt; } | \
	  LC_ALL=C sort -u > $(BUILD)/installed-files.txt.new
	@mv $(BUILD)/installed-files.txt.new $(BUILD)/installed-files.txt

uninstall:
	@test -f $(BUILD)/installed-files.txt || { echo "error: $(BUILD)/installed-files.txt not found: nothing was installed from $(BUILD)" >&2; exit 1; }
	@while IFS= read -r f; do \
	  if [ -e "$$f" ] || [ -L "$$f" ]; then rm -f -- "$$f" && echo "removed $$f" || exit 1; fi; \
	done < $(BUILD)/installed-files.txt
	@rm -f $(BUILD)/installed-files.txt

# The Debian package, from the preset package: this machine's compiler with
# all of Debian's hardening flags (cmake/toolchains/debian-package.cmake),
# and the dependencies dpkg-shlibdeps finds:
# $(PACKAGE_BUILD)/tallowmerrin_VERSION_ARCH.deb. Its code is proven for those
# flags (the ledger's x86_64-linux/debian lines), so that it runs every
# level the processor has.
# It is reproducible: the same source gives the same bytes wherever and
# whenever it is built (scripts/check-reproducible.sh). Debian's flags map the
# source directory to "." in what the compiler writes, and the toolchain file
# the build directory to ./NAME, wherever it stands. Every member is stamped
# with the last commit's time (packaging/cpack-project-config.cmake), and
# cpack runs under umask 022, as dpkg-buildpackage does, since the modes of
# the .deb's own members come from it.
package: setup
	scripts/setup.sh dpkg-dev
	cmake --preset package -B $(PACKAGE_BUILD) $(CMAKE_ARGS)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	rm -f $(PACKAGE_BUILD)/tallowmerrin_*.deb
	cd $(PACKAGE_BUILD) && umask 022 && cpack -G DEB
	@ls $(PACKAGE_BUILD)/tallowmerrin_*.deb

# The Windows zip: tallowmerrin.exe and README.txt, in build-windows/.
package-windows: windows
	scripts/package-windows.sh build-windows
