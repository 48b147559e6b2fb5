# WebAssembly with emscripten (Debian's emcc 3.1.6 or later): the synthesis,
# the float math and the WAV writer, and the web page that runs them (web/).
#   cmake -S . -B build-wasm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/emscripten.cmake

# Emscripten's own toolchain file calls the processor x86, for which
# cmake/float_exactness.cmake would ask for SSE2 arithmetic; it is wasm32,
# whose float arithmetic is IEEE single precision as written.
set(EMSCRIPTEN_SYSTEM_PROCESSOR wasm32)
find_program(EM_CONFIG em-config REQUIRED)
execute_process(COMMAND ${EM_CONFIG} EMSCRIPTEN_ROOT OUTPUT_VARIABLE EMSCRIPTEN_ROOT_PATH
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
include(${EMSCRIPTEN_ROOT_PATH}/cmake/Modules/Platform/Emscripten.cmake)

# SIMD128 (in every browser since 2021, and in node) lets the four-lane
# generic code run four floats or two doubles an instruction; its operations
# are IEEE's, without fused multiply-adds, so the bytes stay the same.
set(CMAKE_CXX_FLAGS_INIT "-msimd128")

# emcc runs its JavaScript optimizer in node, which looks for its parser
# (acorn) among the node modules; Debian's node does not search where Debian
# installs them.
if(EXISTS /usr/share/nodejs/acorn)
  set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
endif()

# A program built for node loads its .wasm by fetch when node has one, which
# cannot read a file path; without it the loader reads the file.
set(CMAKE_CROSSCOMPILING_EMULATOR node --no-experimental-fetch)
