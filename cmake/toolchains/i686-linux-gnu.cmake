# Cross-builds for 32-bit x86 Linux with Debian's g++-i686-linux-gnu, linked
# statically so that the programs run on the x86-64 build machine itself,
# which needs no emulator then. float_exactness adds SSE2 arithmetic. No ALSA
# for the target here: only the synthesis, the writer, the float functions and
# their checks are built.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CROSS_TRIPLE i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-linux.cmake)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The x86-64 kernel runs the static 32-bit programs as they are.
set(CMAKE_CROSSCOMPILING_EMULATOR "")
