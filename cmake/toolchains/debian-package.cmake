# The Debian package's build: this machine's own compiler with the flags
# Debian's packages are built with (dpkg-buildflags, with every hardening
# and reproducibility feature), and the build directory mapped to ./NAME in
# what the compiler writes, wherever it stands, so that two builds give the
# same bytes. The preset package uses it, and proofs-debian, which proves
# what it builds (cmake/proofs.cmake: its ledger lines are TARGET/debian).
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(FATAL_ERROR "the Debian package is built with Debian's flags from dpkg-buildflags: apt-get install dpkg-dev")
endif()
set(ENV{DEB_BUILD_MAINT_OPTIONS} "hardening=+all reproducible=+all")
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  # The source directory is the working directory that the reproducibility
  # flags map to ".".
  execute_process(COMMAND ${DPKG_BUILDFLAGS} --get ${kind} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE debian_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
get_filename_component(debian_build_name "${CMAKE_BINARY_DIR}" NAME)
set(CMAKE_CXX_FLAGS_INIT
  "${debian_CPPFLAGS} ${debian_CXXFLAGS} -ffile-prefix-map=${CMAKE_BINARY_DIR}=./${debian_build_name}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${debian_LDFLAGS}")
