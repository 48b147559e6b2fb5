# Cross-builds for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu; the
# programs run under qemu-aarch64 (qemu-user), with the target's C and C++
# libraries from /usr/aarch64-linux-gnu. No ALSA for the target here: only the
# synthesis, the writer, the float functions and their checks are built.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CROSS_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-linux.cmake)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
