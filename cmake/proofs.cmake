# The ledger of proofs (float_math/proofs.txt) against this build's code.
#
# A form is one piece of code whose results are proven on their own: the
# scalar float functions, float_math's array code at one vector level,
# synth's block code at one level. Its digest is the SHA-256 of what decides
# its machine code: the compiler's identity, the target, the flags that
# build it, and its sources preprocessed with those flags (-E -P: no comments
# and no line markers), with the paths of the checkout and the build written
# as <source> and <build>. A change that can change the code changes the
# digest: a line of a source or of a header it includes, a flag, the
# compiler. A comment, another library's file, another checkout path or
# build folder, or a flag that only maps paths (-ffile-prefix-map and the
# like) leaves it as it is.
#
# Each line of the ledger is one form's proof on one target:
#   library form target digest date check on processor
#   float_math avx2 x86_64-linux 6c1f...e2 2026-12-21 every-input:sin,exp,exp2,tanh:0-mismatches on AMD EPYC 9B14
# written by float_math/check-exhaustive.sh --record when the check has just
# passed (float_math/tests/prove_form.cmake). A line is current when its
# digest is this build's; a level is dispatched at run time only when all of
# its forms are current.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  option(TALLOWMERRIN_PROOFS "Build the proof of each form of the code on this target, one test each (float_math/check-exhaustive.sh; needs TALLOWMERRIN_SAME_RESULTS_TESTS, and natively TALLOWMERRIN_EXHAUSTIVE_TESTS)" OFF)
  set(TALLOWMERRIN_PROOFS_FILE ${PROJECT_SOURCE_DIR}/float_math/proofs.txt CACHE FILEPATH
    "The ledger of proofs that decides which vector levels the program may run")

  # This target's name in the ledger: processor and system, as
  # x86_64-linux, aarch64-linux, x86_64-windows, i686-linux, wasm32-emscripten.
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}-${CMAKE_SYSTEM_NAME}" PROOF_TARGET)
  string(REPLACE "amd64" "x86_64" PROOF_TARGET "${PROOF_TARGET}")
endif()

# proof_emulator(prefix_var under_var): the emulator of this build's
# programs as the start of a |-separated command ("" natively, else ending in
# "|"), and its name for the ledger's "under" (qemu-aarch64, wine.sh, node).
function(proof_emulator prefix_var under_var)
  string(REPLACE ";" "|" prefix "${CMAKE_CROSSCOMPILING_EMULATOR}")
  set(under "")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(prefix "${prefix}|")
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 under)
    get_filename_component(under "${under}" NAME_WE)
  endif()
  set(${prefix_var} "${prefix}" PARENT_SCOPE)
  set(${under_var} "${under}" PARENT_SCOPE)
endfunction()

# add_proof_form(library form SOURCES ... [DEFINITIONS ...] [OPTIONS ...]
#                [INCLUDES ...] [LIBRARIES ...] [OWN_CODE on|off])
# Registers a form; check_proofs digests it once everything is configured.
function(add_proof_form library form)
  cmake_parse_arguments(arg "" "OWN_CODE" "SOURCES;DEFINITIONS;OPTIONS;INCLUDES;LIBRARIES" ${ARGN})
  set(key ${library}|${form})
  set_property(GLOBAL APPEND PROPERTY PROOF_FORMS ${key})
  foreach(field SOURCES DEFINITIONS OPTIONS INCLUDES LIBRARIES OWN_CODE)
    set_property(GLOBAL PROPERTY PROOF_${field}_${key} "${arg_${field}}")
  endforeach()
  set_property(GLOBAL PROPERTY PROOF_DIRECTORY_${key} ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# proof_digest(out_var COMPILER cmd... FLAGS flag... SOURCES file...
#              SOURCE_DIR dir BUILD_DIR dir [IDENTITY text] [DEPENDS out_var])
# The digest of a form (32 hex digits), from the exact command line parts;
# cmake/proofs_test.cmake calls it too. DEPENDS gets the project's files that
# the preprocessor read (its rules for make, one file a source, written in a
# scratch folder).
function(proof_digest out_var)
  cmake_parse_arguments(arg "" "SOURCE_DIR;BUILD_DIR;IDENTITY;DEPENDS" "COMPILER;FLAGS;SOURCES" ${ARGN})
  set(depend "")
  set(scratch ${CMAKE_CURRENT_BINARY_DIR})
  if(arg_DEPENDS)
    set(scratch ${CMAKE_BINARY_DIR}/proofs/read)
    file(REMOVE_RECURSE ${scratch})
    file(MAKE_DIRECTORY ${scratch})
    set(depend -MMD)
  endif()
  execute_process(COMMAND ${arg_COMPILER} ${arg_FLAGS} -E -P ${depend} ${arg_SOURCES}
    WORKING_DIRECTORY ${scratch} OUTPUT_VARIABLE code ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake/proofs.cmake: the preprocessor failed on ${arg_SOURCES}: ${errors}")
  endif()
  set(text "compiler: ${arg_IDENTITY}\nflags: ${arg_FLAGS}\n${code}")
  foreach(dir BUILD_DIR SOURCE_DIR)
    if(arg_${dir})
      string(REPLACE "${arg_${dir}}" "<${dir}>" text "${text}")
    endif()
  endforeach()
  string(SHA256 digest "${text}")
  string(SUBSTRING ${digest} 0 32 digest)
  set(${out_var} ${digest} PARENT_SCOPE)
  if(arg_DEPENDS)
    file(GLOB rule_files ${scratch}/*.d)
    set(read_files "")
    foreach(rule_file IN LISTS rule_files)
      file(READ ${rule_file} rules)
      string(REPLACE "\\\n" " " rules "${rules}")
      string(REGEX REPLACE "[^ \n]+:( |\n)" " " rules "${rules}")
      separate_arguments(files UNIX_COMMAND "${rules}")
      list(APPEND read_files ${files})
    endforeach()
    file(REMOVE_RECURSE ${scratch})
    list(REMOVE_DUPLICATES read_files)
    set(${arg_DEPENDS} ${read_files} PARENT_SCOPE)
  endif()
endfunction()

# Flags that do not change the machine code: warnings, and the mapping of
# paths in debug information and __FILE__.
function(proof_code_flags out_var)
  set(kept "")
  foreach(flag IN LISTS ARGN)
    if(NOT flag MATCHES "^-W" AND NOT flag MATCHES "^-pedantic" AND
       NOT flag MATCHES "^-f(file|macro|debug|profile)-prefix-map=")
      list(APPEND kept "${flag}")
    endif()
  endforeach()
  set(${out_var} "${kept}" PARENT_SCOPE)
endfunction()

# The usage requirements of libraries, and of theirs, as compile flags, with
# the one generator expression of the build (float_exactness's contraction
# switch) evaluated for a form whose FLOAT_MATH_OWN_CODE is own_code.
function(proof_library_flags out_var own_code)
  set(flags "")
  set(pending ${ARGN})
  set(seen "")
  while(pending)
    list(POP_FRONT pending lib)
    if(NOT TARGET ${lib} OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(options ${lib} INTERFACE_COMPILE_OPTIONS)
    get_target_property(definitions ${lib} INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(includes ${lib} INTERFACE_INCLUDE_DIRECTORIES)
    get_target_property(linked ${lib} INTERFACE_LINK_LIBRARIES)
    foreach(option IN LISTS options)
      if(option)
        list(APPEND flags "${option}")
      endif()
    endforeach()
    foreach(definition IN LISTS definitions)
      if(definition)
        list(APPEND flags "-D${definition}")
      endif()
    endforeach()
    foreach(include IN LISTS includes)
      if(include)
        list(APPEND flags "-I${include}")
      endif()
    endforeach()
    foreach(l IN LISTS linked)
      if(l)
        list(APPEND pending ${l})
      endif()
    endforeach()
  endwhile()
  if(own_code)
    set(pick "\\1")
  else()
    set(pick "\\2")
  endif()
  string(REGEX REPLACE "\\$<IF:\\$<BOOL:\\$<TARGET_PROPERTY:FLOAT_MATH_OWN_CODE>>,([^,>]*),([^>]*)>" "${pick}"
    flags "${flags}")
  string(REGEX REPLACE "\\$<BUILD_INTERFACE:([^>]*)>" "\\1" flags "${flags}")
  string(REGEX REPLACE "\\$<INSTALL_INTERFACE:[^>]*>" "" flags "${flags}")
  if(flags MATCHES "\\$<")
    message(FATAL_ERROR "cmake/proofs.cmake cannot digest the flags \"${flags}\": teach proof_library_flags the "
                        "generator expression, or the ledger would prove code other than the one built")
  endif()
  set(${out_var} "${flags}" PARENT_SCOPE)
endfunction()

# Reads the ledger into PROOF_LINE_<library>|<form>|<target> (digest date
# check processor, as a list) in the caller's scope; a line that does not
# parse, or a second line for one form and target, stops configure.
function(read_proofs file)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "the ledger of proofs ${file} does not exist (TALLOWMERRIN_PROOFS_FILE)")
  endif()
  file(STRINGS ${file} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*(#|$)")
      continue()
    endif()
    if(NOT line MATCHES "^([a-z_]+) ([a-z0-9]+) ([a-z0-9_]+-[a-z0-9]+) ([0-9a-f]+) ([0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]) ([^ ]+) on ([^ ].*)$")
      message(FATAL_ERROR "${file}:${number}: cannot read this line of the ledger of proofs: \"${line}\"; "
                          "each line is \"library form target digest date check on processor\", written by "
                          "float_math/check-exhaustive.sh --record")
    endif()
    set(key "${CMAKE_MATCH_1}|${CMAKE_MATCH_2}|${CMAKE_MATCH_3}")
    string(LENGTH "${CMAKE_MATCH_4}" digest_length)
    if(NOT digest_length EQUAL 32)
      message(FATAL_ERROR "${file}:${number}: the digest \"${CMAKE_MATCH_4}\" has ${digest_length} hex digits, not 32")
    endif()
    if(DEFINED PROOF_LINE_${key})
      message(FATAL_ERROR "${file}:${number}: a second line for ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} "
                          "${CMAKE_MATCH_3}; keep one")
    endif()
    set(PROOF_LINE_${key} "${CMAKE_MATCH_4};${CMAKE_MATCH_5};${CMAKE_MATCH_6};${CMAKE_MATCH_7}" PARENT_SCOPE)
    set(PROOF_LINE_${key} x)
  endforeach()
endfunction()

function(check_proofs)
  read_proofs(${TALLOWMERRIN_PROOFS_FILE})
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TALLOWMERRIN_PROOFS_FILE})

  execute_process(COMMAND ${CMAKE_CXX_COMPILER} --version OUTPUT_VARIABLE version ERROR_QUIET)
  string(REGEX MATCH "^[^\n]*" version "${version}")
  set(identity "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} (${version}) for ${PROOF_TARGET}")
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  separate_arguments(base UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
  list(APPEND base ${CMAKE_CXX20_STANDARD_COMPILE_OPTION})
  if(CMAKE_CXX_COMPILER_TARGET)
    list(APPEND base "${CMAKE_CXX_COMPILE_OPTIONS_TARGET}${CMAKE_CXX_COMPILER_TARGET}")
  endif()
  if(CMAKE_SYSROOT)
    list(APPEND base "--sysroot=${CMAKE_SYSROOT}")
  endif()

  get_property(forms GLOBAL PROPERTY PROOF_FORMS)
  set(summary "")
  set(forms_file "")
  foreach(key IN LISTS forms)
    string(REPLACE "|" ";" parts "${key}")
    list(GET parts 0 library)
    list(GET parts 1 form)
    foreach(field SOURCES DEFINITIONS OPTIONS INCLUDES LIBRARIES OWN_CODE DIRECTORY)
      get_property(${field} GLOBAL PROPERTY PROOF_${field}_${key})
    endforeach()
    get_directory_property(directory_options DIRECTORY ${DIRECTORY} COMPILE_OPTIONS)
    get_directory_property(directory_definitions DIRECTORY ${DIRECTORY} COMPILE_DEFINITIONS)
    proof_library_flags(library_flags "${OWN_CODE}" ${LIBRARIES})
    set(flags ${base} ${directory_options})
    foreach(d IN LISTS directory_definitions DEFINITIONS)
      list(APPEND flags -D${d})
    endforeach()
    list(APPEND flags ${OPTIONS} ${library_flags})
    foreach(i IN LISTS INCLUDES)
      list(APPEND flags -I${i})
    endforeach()
    proof_code_flags(flags ${flags})
    proof_digest(digest COMPILER ${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_ARG1} FLAGS ${flags}
      SOURCES ${SOURCES} SOURCE_DIR ${PROJECT_SOURCE_DIR} BUILD_DIR ${CMAKE_BINARY_DIR} IDENTITY "${identity}"
      DEPENDS read_files)
    # An edit of any file the digest read configures the build again, so
    # that an edited form is never dispatched on its old proof.
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${read_files})

    set(line_key "${library}|${form}|${PROOF_TARGET}")
    if(NOT DEFINED PROOF_LINE_${line_key})
      set(status missing)
      set(said "NOT PROVEN: float_math/proofs.txt has no line for ${PROOF_TARGET}")
    else()
      list(GET PROOF_LINE_${line_key} 0 proven_digest)
      list(GET PROOF_LINE_${line_key} 1 date)
      list(GET PROOF_LINE_${line_key} 3 processor)
      if(proven_digest STREQUAL digest)
        set(status current)
        set(said "proven ${date} on ${processor}")
      else()
        set(status stale)
        set(said "NOT PROVEN for these sources (its line proves those of ${date})")
      endif()
    endif()
    if(NOT status STREQUAL "current")
      if(form STREQUAL "scalar")
        string(APPEND said "; it is the only scalar code, so it runs unproven")
      elseif(form STREQUAL "generic")
        string(APPEND said "; run only where no proven level is")
      else()
        string(APPEND said "; not used")
        list(APPEND unproven_${form} "${library}")
      endif()
    endif()
    message(STATUS "${library}: ${form} ${said}")
    string(APPEND forms_file "${library} ${form} ${PROOF_TARGET} ${digest} ${status}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/proofs/forms.txt CONTENT "${forms_file}")

  # A level runs only when every form of it is proven; generic always may,
  # as the last resort.
  set(built "")
  set(proven "")
  foreach(level IN LISTS SIMD_LEVELS)
    string(APPEND built " X(${level})")
    if(level STREQUAL "generic" OR NOT unproven_${level})
      string(APPEND proven " X(${level})")
      list(APPEND dispatched ${level})
    endif()
  endforeach()
  list(JOIN dispatched " " dispatched)
  message(STATUS "vector levels the program may run: ${dispatched}")
  file(CONFIGURE OUTPUT ${SIMD_LEVELS_HEADER_DIR}/simd_levels_built.h CONTENT
"// Written by check_proofs (cmake/proofs.cmake) when the build was
// configured: the vector levels this build compiled, and those of them whose
// code has a current proof in float_math/proofs.txt, which alone are
// dispatched.
#pragma once

#define SIMD_LEVELS_BUILT(X)${built}
#define SIMD_LEVELS_PROVEN(X)${proven}
")
endfunction()
