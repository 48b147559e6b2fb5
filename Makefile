# Entry points; CMake does the building.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test bench setup configure clean float-math-constants windows

run: configure
	cmake --build $(BUILD) -j $(JOBS) --target tallowmerrin
	./$(BUILD)/tallowmerrin

test: configure
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: setup
	scripts/setup.sh libbenchmark-dev
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTALLOWMERRIN_TESTS=OFF -DTALLOWMERRIN_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	./build-bench/bench/bench_render ./build-bench/tallowmerrin
	./build-bench/bench/bench_math

# Regenerates the polynomials and tables of synth/float_math_*.h.
float-math-constants:
	scripts/gen-float-math.sh

setup:
	scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

# The Windows program, cross-built with mingw-w64: build-windows/tallowmerrin.exe.
windows:
	scripts/setup.sh g++-mingw-w64-x86-64-posix
	cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
	cmake --build build-windows -j $(JOBS) --target tallowmerrin

clean:
	rm -rf build build-*
