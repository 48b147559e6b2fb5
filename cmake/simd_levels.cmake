# The vector levels, all in one place: which levels this target builds and
# how, the code compiled once per level, and which levels the program may
# pick at run time.
#
# - The names of the levels are SIMD_LEVEL_LIST in float_math/simd_level.h,
#   the one list that C++ code walks; SIMD_LEVELS below picks this target's.
# - add_simd_levels(target SOURCES ...) compiles the sources once per level,
#   as an object library <target>_<level> with that level's flags, SIMD_LEVEL
#   defined to its name and SIMD_LANES to its float lanes; the sources put
#   their code in namespace SIMD_LEVEL.
# - simd_levels_built.h, written into the build when it is configured,
#   defines SIMD_LEVELS_BUILT(X), an X(level) for each level built, and
#   SIMD_LEVELS_PROVEN(X) for those the program may dispatch to: the levels
#   whose every form (float_math's array code, synth's block code) has a
#   current line in float_math/proofs.txt (cmake/proofs.cmake). The
#   dispatchers (float_math/vector_arrays.cpp, synth/block_kernels.cpp) and
#   simd_level.cpp read it; nothing else lists levels.
#
# Adding a level: a name in SIMD_LEVEL_LIST with its processor test in
# simd_level.cpp, its flags and lanes here, and its branch in
# float_math/vector_lanes.h; then prove it (float_math/check-exhaustive.sh
# --record) on a machine that runs it.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(SIMD_LEVELS generic sse2 avx2 avx512)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(SIMD_LEVELS generic neon)
else()
  set(SIMD_LEVELS generic)
endif()
set(SIMD_FLAGS_generic "")
set(SIMD_FLAGS_sse2 "")
set(SIMD_FLAGS_avx2 -mavx2 -mfma)
set(SIMD_FLAGS_avx512 -mavx512f -mavx512dq -mavx512bw -mavx512vl -mfma)
set(SIMD_FLAGS_neon "")
# Four lanes at least: the generic level's code is vector code too.
set(SIMD_LANES_generic 4)
set(SIMD_LANES_sse2 4)
set(SIMD_LANES_avx2 8)
set(SIMD_LANES_avx512 16)
set(SIMD_LANES_neon 4)

# Every level here must be one of simd_level.h's.
file(STRINGS ${PROJECT_SOURCE_DIR}/float_math/simd_level.h simd_level_names REGEX "^ *X\\([a-z0-9]+,")
string(REGEX REPLACE " *X\\(([a-z0-9]+),[^;]*" "\\1" simd_level_names "${simd_level_names}")
foreach(level IN LISTS SIMD_LEVELS)
  if(NOT level IN_LIST simd_level_names)
    message(FATAL_ERROR "cmake/simd_levels.cmake builds level ${level}, which SIMD_LEVEL_LIST in "
                        "float_math/simd_level.h does not name (it names: ${simd_level_names})")
  endif()
endforeach()

# Where simd_levels_built.h goes; the dispatchers include it privately.
set(SIMD_LEVELS_HEADER_DIR ${CMAKE_BINARY_DIR}/simd_levels)

include(${CMAKE_CURRENT_LIST_DIR}/proofs.cmake)

# add_simd_levels(target SOURCES source... [LIBRARIES lib...] [PORTABLE_GENERIC])
# Compiles the sources once per level of SIMD_LEVELS into target, each copy
# with the usage requirements of the LIBRARIES and target's own source
# folder, and registers each copy as a form of target for the proofs. The
# generic level is the portable code (FLOAT_MATH_PORTABLE_LANES: no
# intrinsics) where the target has other levels, so that a forced generic
# runs what targets without vector code run; PORTABLE_GENERIC makes it so on
# every target.
function(add_simd_levels target)
  cmake_parse_arguments(arg "PORTABLE_GENERIC" "" "SOURCES;LIBRARIES" ${ARGN})
  list(TRANSFORM arg_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  get_target_property(own_code ${target} FLOAT_MATH_OWN_CODE)
  list(LENGTH SIMD_LEVELS level_count)
  foreach(level IN LISTS SIMD_LEVELS)
    set(objects ${target}_${level})
    add_library(${objects} OBJECT ${arg_SOURCES})
    set(definitions SIMD_LEVEL=${level} SIMD_LANES=${SIMD_LANES_${level}})
    if(level STREQUAL "generic" AND (arg_PORTABLE_GENERIC OR level_count GREATER 1))
      list(APPEND definitions FLOAT_MATH_PORTABLE_LANES=1)
    endif()
    target_compile_definitions(${objects} PRIVATE ${definitions})
    target_compile_options(${objects} PRIVATE ${SIMD_FLAGS_${level}})
    target_include_directories(${objects} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${objects} PRIVATE ${arg_LIBRARIES})
    if(own_code)
      set_target_properties(${objects} PROPERTIES FLOAT_MATH_OWN_CODE ON)
    endif()
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${objects}>)
    add_proof_form(${target} ${level} SOURCES ${arg_SOURCES} DEFINITIONS ${definitions}
      OPTIONS ${SIMD_FLAGS_${level}} INCLUDES ${CMAKE_CURRENT_SOURCE_DIR} LIBRARIES ${arg_LIBRARIES}
      OWN_CODE ${own_code})
  endforeach()
  target_include_directories(${target} PRIVATE ${SIMD_LEVELS_HEADER_DIR})
endfunction()

# Once every form is known, at the end of the top-level CMakeLists.txt:
# their digests against the ledger, one line per form, and
# simd_levels_built.h.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL check_proofs)
