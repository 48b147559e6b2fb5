# The vector levels: which levels this target builds and how, the code
# compiled once per level, and which levels the program may pick at run time.
#
# - The levels are SIMD_LEVEL_LIST in float_math/simd_level.h, the one list:
#   each level's name, the processor it is for, its float lanes and its
#   compiler flags, read here; SIMD_LEVELS is this target's.
# - add_simd_levels(target SOURCES ...) compiles the sources once per level,
#   as an object library <target>_<level> with that level's flags, SIMD_LEVEL
#   defined to its name and SIMD_LANES to its float lanes; the sources put
#   their code in namespace SIMD_LEVEL.
# - simd_levels_built.h, written into the build when it is configured,
#   defines SIMD_LEVELS_BUILT(X), an X(level) for each level built; and
#   <library>_proofs.h, for each library with forms, its levels whose code
#   has a current line in the ledger (cmake/proofs.cmake). A level runs only
#   when every library's form of it is proven (synth/track_level.h).
#
# Adding a level: its line in SIMD_LEVEL_LIST, its processor test in
# simd_level.cpp and its branches in float_math/vector_lanes.h, the one
# header with intrinsics; then prove it
# (float_math/check-exhaustive.sh --record) on a machine that runs it.
file(READ ${PROJECT_SOURCE_DIR}/float_math/simd_level.h simd_level_header)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/float_math/simd_level.h)
# The macro's lines: from its #define to the first empty line.
string(FIND "${simd_level_header}" "#define SIMD_LEVEL_LIST(X)" list_start)
string(SUBSTRING "${simd_level_header}" ${list_start} -1 simd_level_list)
string(FIND "${simd_level_list}" "\n\n" list_end)
string(SUBSTRING "${simd_level_list}" 0 ${list_end} simd_level_list)
string(REGEX MATCHALL "X\\([a-z0-9]+, [a-z0-9_]+, [0-9]+, \"[^\"]*\"" simd_level_entries "${simd_level_list}")
if(NOT simd_level_entries)
  message(FATAL_ERROR "cmake/simd_levels.cmake cannot read SIMD_LEVEL_LIST in float_math/simd_level.h")
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(simd_processor x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(simd_processor aarch64)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "wasm32")
  set(simd_processor wasm32)
else()
  set(simd_processor none)
endif()
set(SIMD_LEVELS "")
foreach(entry IN LISTS simd_level_entries)
  string(REGEX MATCH "^X\\(([a-z0-9]+), ([a-z0-9_]+), ([0-9]+), \"([^\"]*)\"" entry "${entry}")
  if(CMAKE_MATCH_2 STREQUAL "any" OR CMAKE_MATCH_2 STREQUAL simd_processor)
    list(APPEND SIMD_LEVELS ${CMAKE_MATCH_1})
    separate_arguments(SIMD_FLAGS_${CMAKE_MATCH_1} UNIX_COMMAND "${CMAKE_MATCH_4}")
    set(SIMD_LANES_${CMAKE_MATCH_1} ${CMAKE_MATCH_3})
  endif()
endforeach()

# Where simd_levels_built.h goes; the dispatchers include it privately.
set(SIMD_LEVELS_HEADER_DIR ${CMAKE_BINARY_DIR}/simd_levels)

include(${CMAKE_CURRENT_LIST_DIR}/proofs.cmake)

# add_simd_levels(target SOURCES source... [LIBRARIES lib...])
# Compiles the sources once per level of SIMD_LEVELS into target, each copy
# with the usage requirements of the LIBRARIES and target's own source
# folder, and registers each copy as a form of target for the proofs. The
# generic level is the portable code on every target
# (FLOAT_MATH_PORTABLE_LANES: no intrinsics), so that a forced generic runs
# the vector extensions alone, as the compiler lowers them for the target.
function(add_simd_levels target)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBRARIES" ${ARGN})
  list(TRANSFORM arg_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  get_target_property(own_code ${target} FLOAT_MATH_OWN_CODE)
  foreach(level IN LISTS SIMD_LEVELS)
    set(objects ${target}_${level})
    add_library(${objects} OBJECT ${arg_SOURCES})
    set(definitions SIMD_LEVEL=${level} SIMD_LANES=${SIMD_LANES_${level}})
    if(level STREQUAL "generic")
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
