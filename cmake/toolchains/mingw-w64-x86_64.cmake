# Cross-builds the Windows program with Debian's mingw-w64 (the -posix
# compilers, which have std::thread), linked statically so that the .exe needs
# no DLL beyond those of Windows itself. Tests run under wine, in a prefix of
# this build's own (scripts/wine.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The .exe is the same from every build of the same source. The paths that
# the compiler writes (__FILE__ in the asserts' messages) are relative: the
# source directory becomes "." and the build directory ./NAME, wherever they
# stand; only these flags map paths, kept apart so that whatever compares
# compile flags can tell them from the rest. The linker leaves the PE header's
# time stamp zero rather than the time of the link.
get_filename_component(tallowmerrin_build_dir_name "${CMAKE_BINARY_DIR}" NAME)
set(TALLOWMERRIN_PATH_MAP_FLAGS
    "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=./${tallowmerrin_build_dir_name}")
set(CMAKE_C_FLAGS_INIT "${TALLOWMERRIN_PATH_MAP_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${TALLOWMERRIN_PATH_MAP_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine.sh ${CMAKE_BINARY_DIR}/wine-prefix)
