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
# Each line of the ledger is one form's proof for one build key, the target
# or TARGET/NAME for a named build (TALLOWMERRIN_PROOF_BUILD):
#   library form key digest date check on processor
#   float_math avx2 x86_64-linux 6c1f...e2 2026-12-21 every-input:sin,exp,exp2,tanh:0-mismatches on AMD EPYC 9B14
# and beside a key's lines, the compiler and the flags they were made with:
#   compiler key identity
#   flags key flags...
# written by float_math/check-exhaustive.sh --record when the check has just
# passed (float_math/tests/prove_form.cmake). A line is current when its
# digest is this build's, in the committed ledger or in the build tree's own
# (which its prove target writes); a level is dispatched at run time only
# when all of its forms are current.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  option(TALLOWMERRIN_PROOFS "Build the proof of each form of the code on this target, one test each (float_math/check-exhaustive.sh; needs TALLOWMERRIN_SAME_RESULTS_TESTS, and natively TALLOWMERRIN_EXHAUSTIVE_TESTS)" OFF)
  set(TALLOWMERRIN_PROOFS_FILE ${PROJECT_SOURCE_DIR}/float_math/proofs.txt CACHE FILEPATH
    "The ledger of proofs that decides which vector levels the program may run")
  set(TALLOWMERRIN_PROOF_BUILD "" CACHE STRING
    "The name of a shipped build whose flags are its own (debian): its lines in the ledger are TARGET/NAME")
  option(TALLOWMERRIN_REQUIRE_PROOFS "Stop configure when a form of this build has no current proof (the checks of the builds the project ships)" OFF)

  # This target's name in the ledger: processor and system, as
  # x86_64-linux, aarch64-linux, x86_64-windows, i686-linux, wasm32-emscripten;
  # and, for a named build, the key of its lines (x86_64-linux/debian).
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}-${CMAKE_SYSTEM_NAME}" PROOF_TARGET)
  string(REPLACE "amd64" "x86_64" PROOF_TARGET "${PROOF_TARGET}")
  set(PROOF_KEY ${PROOF_TARGET})
  if(TALLOWMERRIN_PROOF_BUILD)
    set(PROOF_KEY ${PROOF_TARGET}/${TALLOWMERRIN_PROOF_BUILD})
  endif()
  # This build tree's own ledger, which its prove target writes: the proofs
  # of a build that the committed ledger does not cover (another compiler,
  # other flags), made on the machine that uses it.
  set(PROOF_LOCAL_LEDGER ${CMAKE_BINARY_DIR}/proofs/ledger.txt)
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

# add_proof_check(library form CHECK text COMMAND cmd... [SAMPLE_COMMAND cmd...]
#                 [EXPECT regex] [SAMPLE_EXPECT regex] [WHOLE text] [OUTPUT file PINNED sha256]
#                 [LOCAL_CHECK text LOCAL_COMMAND cmd... LOCAL_EXPECT regex] [DEPENDS target...])
# The check that proves a form on every input (float_math/tests/prove_form.cmake
# says what the arguments mean; commands are lists separated by |). With
# TALLOWMERRIN_PROOFS it is the test proof.<library>.<form>, which
# float_math/check-exhaustive.sh runs; in every build it is also a step of
# the prove target, which writes this build tree's own ledger. The LOCAL_
# arguments, when given, are the prove target's check instead (one that
# needs no test-only package).
function(add_proof_check library form)
  cmake_parse_arguments(arg "" "CHECK;EXPECT;SAMPLE_EXPECT;WHOLE;OUTPUT;PINNED;LOCAL_CHECK;LOCAL_EXPECT"
    "COMMAND;SAMPLE_COMMAND;LOCAL_COMMAND;DEPENDS" ${ARGN})
  proof_emulator(emulator under)
  set(common -DFORMS=${CMAKE_BINARY_DIR}/proofs/forms.txt -DBUILD_LINES=${CMAKE_BINARY_DIR}/proofs/build.txt
    -DUNDER=${under} -DLIBRARY=${library} -DFORM=${form})
  foreach(field WHOLE OUTPUT PINNED)
    if(DEFINED arg_${field})
      list(APPEND common "-D${field}=${arg_${field}}")
    endif()
  endforeach()
  set(script ${PROJECT_SOURCE_DIR}/float_math/tests/prove_form.cmake)
  if(TALLOWMERRIN_PROOFS)
    set(test_args -DLEDGER=${TALLOWMERRIN_PROOFS_FILE} "-DCHECK=${arg_CHECK}" "-DCOMMAND=${arg_COMMAND}"
      "-DSAMPLE_COMMAND=${arg_SAMPLE_COMMAND}")
    foreach(field EXPECT SAMPLE_EXPECT)
      if(DEFINED arg_${field})
        list(APPEND test_args "-D${field}=${arg_${field}}")
      endif()
    endforeach()
    add_test(NAME proof.${library}.${form} COMMAND ${CMAKE_COMMAND} ${common} ${test_args} -P ${script})
    set_tests_properties(proof.${library}.${form} PROPERTIES LABELS proof TIMEOUT 43200)
  endif()
  foreach(field CHECK COMMAND EXPECT)
    if(DEFINED arg_LOCAL_${field})
      set(arg_${field} "${arg_LOCAL_${field}}")
    endif()
  endforeach()
  set(step ${CMAKE_COMMAND} ${common} -DMODE=record -DLEDGER=${PROOF_LOCAL_LEDGER} "-DCHECK=${arg_CHECK}"
    "-DCOMMAND=${arg_COMMAND}")
  if(DEFINED arg_EXPECT)
    list(APPEND step "-DEXPECT=${arg_EXPECT}")
  endif()
  list(APPEND step -P ${script})
  set_property(GLOBAL APPEND PROPERTY PROOF_PROVE_STEPS ${library}.${form})
  set_property(GLOBAL PROPERTY PROOF_PROVE_STEP_${library}.${form} "${step}")
  set_property(GLOBAL APPEND PROPERTY PROOF_PROVE_DEPENDS ${arg_DEPENDS})
endfunction()

# The prove target: every form of this build that the ledger does not cover,
# on every input, one after the other, each recorded in the build tree's own
# ledger (PROOF_LOCAL_LEDGER) when it passes; a form that fails stops it with
# nothing recorded for that form or those after it. The scalar functions
# come first, since the vector forms are checked against them.
function(add_prove_target)
  get_property(steps GLOBAL PROPERTY PROOF_PROVE_STEPS)
  get_property(depends GLOBAL PROPERTY PROOF_PROVE_DEPENDS)
  set(commands "")
  foreach(name IN LISTS steps)
    get_property(step GLOBAL PROPERTY PROOF_PROVE_STEP_${name})
    list(APPEND commands COMMAND ${step})
  endforeach()
  add_custom_target(prove ${commands}
    COMMAND ${CMAKE_COMMAND} -E echo "prove: done; build again (cmake --build ${CMAKE_BINARY_DIR}) to dispatch what it proved"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR} USES_TERMINAL VERBATIM)
  if(depends)
    list(REMOVE_DUPLICATES depends)
    add_dependencies(prove ${depends})
  endif()
endfunction()

# proof_digest(out_var COMPILER cmd... FLAGS flag... SOURCES file...
#              SOURCE_DIR dir BUILD_DIR dir [IDENTITY text] [DEPENDS out_var])
# The digest of a form (32 hex digits), from the exact command line parts;
# float_math/tests/ledger_test.cmake calls it too. DEPENDS gets the
# project's files that the preprocessor read (its rules for make, one file a
# source, written in a scratch folder).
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

# Reads a ledger into <prefix>_LINE_<library>|<form>|<key> (digest date check
# processor, as a list) and <prefix>_COMPILER_<key> and <prefix>_FLAGS_<key>
# (the compiler and flags the key's proofs were made with) in the caller's
# scope; a line that does not parse, or a second line for one form and key,
# stops configure. The key is the target, or TARGET/NAME for a named build.
#   library form key digest date check on processor
#   compiler key identity
#   flags key flags...
function(read_proofs file prefix)
  file(STRINGS ${file} lines)
  set(number 0)
  set(key_pattern "[a-z0-9_]+-[a-z0-9]+(/[a-z0-9-]+)?")
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*(#|$)")
      continue()
    endif()
    if(line MATCHES "^(compiler|flags) (${key_pattern})( (.*))?$")
      string(TOUPPER ${CMAKE_MATCH_1} what)
      set(${prefix}_${what}_${CMAKE_MATCH_2} "${CMAKE_MATCH_5}" PARENT_SCOPE)
      continue()
    endif()
    if(NOT line MATCHES "^([a-z_]+) ([a-z0-9]+) (${key_pattern}) ([0-9a-f]+) ([0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]) ([^ ]+) on ([^ ].*)$")
      message(FATAL_ERROR "${file}:${number}: cannot read this line of the ledger of proofs: \"${line}\"; "
                          "each line is \"library form target digest date check on processor\", written by "
                          "float_math/check-exhaustive.sh --record")
    endif()
    set(key "${CMAKE_MATCH_1}|${CMAKE_MATCH_2}|${CMAKE_MATCH_3}")
    string(LENGTH "${CMAKE_MATCH_5}" digest_length)
    if(NOT digest_length EQUAL 32)
      message(FATAL_ERROR "${file}:${number}: the digest \"${CMAKE_MATCH_5}\" has ${digest_length} hex digits, not 32")
    endif()
    if(DEFINED ${prefix}_LINE_${key})
      message(FATAL_ERROR "${file}:${number}: a second line for ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} "
                          "${CMAKE_MATCH_3}; keep one")
    endif()
    set(${prefix}_LINE_${key} "${CMAKE_MATCH_5};${CMAKE_MATCH_6};${CMAKE_MATCH_7};${CMAKE_MATCH_8}" PARENT_SCOPE)
    set(${prefix}_LINE_${key} x)
  endforeach()
endfunction()

# Why a form whose line proves other code is not proven, in a few words:
# the compiler differs (both named), the flags differ (those added and those
# missing named), or, with both the same, the code itself.
function(proof_stale_reason out_var identity flags proven_identity proven_flags)
  if(NOT DEFINED proven_identity OR proven_identity STREQUAL "")
    set(${out_var} "its line proves other code" PARENT_SCOPE)
  elseif(NOT identity STREQUAL proven_identity)
    set(${out_var} "the compiler differs: this build's is ${identity}, the proofs' ${proven_identity}" PARENT_SCOPE)
  elseif(NOT flags STREQUAL proven_flags)
    separate_arguments(theirs UNIX_COMMAND "${proven_flags}")
    separate_arguments(ours UNIX_COMMAND "${flags}")
    set(added ${ours})
    list(REMOVE_ITEM added ${theirs})
    set(missing ${theirs})
    list(REMOVE_ITEM missing ${ours})
    set(said "the flags differ:")
    if(added)
      list(JOIN added " " added)
      string(APPEND said " this build adds ${added}")
    endif()
    if(missing)
      list(JOIN missing " " missing)
      if(added)
        string(APPEND said " and")
      else()
        string(APPEND said " this build")
      endif()
      string(APPEND said " lacks ${missing}")
    endif()
    if(NOT added AND NOT missing)
      string(APPEND said " the same ones in another order")
    endif()
    set(${out_var} "${said}" PARENT_SCOPE)
  else()
    set(${out_var} "the code differs from the proven code: a source, a header it includes or a level's flags changed"
      PARENT_SCOPE)
  endif()
endfunction()

# The time the prove target takes here for the forms in the caller's
# unproven, from the processor seconds each took in the package build's
# prove on an AMD EPYC of 2026 (517 s for all nine forms, 35 s on 15 cores):
# the checks spread over every core.
function(proof_time_estimate out_var)
  set(core_seconds_scalar 80)
  set(core_seconds_level 110)
  set(core_seconds_track 4)
  set(total 0)
  foreach(form IN LISTS unproven)
    if(form MATCHES "^float_math scalar")
      math(EXPR total "${total} + ${core_seconds_scalar}")
    elseif(form MATCHES "^float_math ")
      math(EXPR total "${total} + ${core_seconds_level}")
    else()
      math(EXPR total "${total} + ${core_seconds_track}")
    endif()
  endforeach()
  execute_process(COMMAND nproc OUTPUT_VARIABLE cores OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT cores MATCHES "^[0-9]+$")
    cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  endif()
  math(EXPR minutes "(${total} + 60 * ${cores} - 1) / (60 * ${cores})")
  if(CMAKE_CROSSCOMPILING)
    set(${out_var} "which runs under ${CMAKE_CROSSCOMPILING_EMULATOR} and takes many times the ${minutes} min it would natively on ${cores} cores" PARENT_SCOPE)
  else()
    set(${out_var} "about ${minutes} min on this machine's ${cores} cores" PARENT_SCOPE)
  endif()
endfunction()

function(check_proofs)
  add_prove_target()
  if(NOT EXISTS ${TALLOWMERRIN_PROOFS_FILE})
    message(FATAL_ERROR "the ledger of proofs ${TALLOWMERRIN_PROOFS_FILE} does not exist (TALLOWMERRIN_PROOFS_FILE)")
  endif()
  read_proofs(${TALLOWMERRIN_PROOFS_FILE} PROOF)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TALLOWMERRIN_PROOFS_FILE})
  # The build tree's own ledger, when its prove target has written one: a
  # new line there configures the build again, and dispatches its level.
  if(NOT EXISTS ${PROOF_LOCAL_LEDGER})
    file(WRITE ${PROOF_LOCAL_LEDGER}
      "# This build tree's own ledger of proofs, written by its prove target; the\n"
      "# committed one is float_math/proofs.txt.\n")
  endif()
  read_proofs(${PROOF_LOCAL_LEDGER} LOCAL)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROOF_LOCAL_LEDGER})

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
  proof_code_flags(base_code_flags ${base})
  list(JOIN base_code_flags " " base_code_line)

  get_property(forms GLOBAL PROPERTY PROOF_FORMS)
  set(forms_file "")
  set(libraries "")
  set(unproven "")
  set(reason "")
  foreach(key IN LISTS forms)
    string(REPLACE "|" ";" parts "${key}")
    list(GET parts 0 library)
    list(GET parts 1 form)
    list(APPEND libraries ${library})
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

    set(line_key "${library}|${form}|${PROOF_KEY}")
    set(status missing)
    if(DEFINED LOCAL_LINE_${line_key})
      list(GET LOCAL_LINE_${line_key} 0 local_digest)
      if(local_digest STREQUAL digest)
        list(GET LOCAL_LINE_${line_key} 1 date)
        list(GET LOCAL_LINE_${line_key} 3 processor)
        set(status current)
        set(said "proven ${date} on ${processor}, in this build's own ledger")
      endif()
    endif()
    if(status STREQUAL "missing" AND DEFINED PROOF_LINE_${line_key})
      list(GET PROOF_LINE_${line_key} 0 proven_digest)
      list(GET PROOF_LINE_${line_key} 1 date)
      list(GET PROOF_LINE_${line_key} 3 processor)
      if(proven_digest STREQUAL digest)
        set(status current)
        set(said "proven ${date} on ${processor}")
      else()
        set(status stale)
        proof_stale_reason(why "${identity}" "${base_code_line}" "${PROOF_COMPILER_${PROOF_KEY}}"
          "${PROOF_FLAGS_${PROOF_KEY}}")
        set(said "NOT PROVEN for this build (${why})")
        if(NOT reason)
          set(reason "${why}")
        endif()
      endif()
    elseif(status STREQUAL "missing")
      set(said "NOT PROVEN: float_math/proofs.txt has no line for it on ${PROOF_KEY}")
      if(NOT reason)
        set(reason "the ledger has no proof of ${library} ${form} for ${PROOF_KEY}")
      endif()
    endif()
    if(NOT status STREQUAL "current")
      list(APPEND unproven "${library} ${form}")
      if(form STREQUAL "scalar")
        string(APPEND said "; it is the only scalar code, so it runs unproven")
      elseif(form STREQUAL "generic")
        string(APPEND said "; run only where no proven level is")
      else()
        string(APPEND said "; not used")
      endif()
    else()
      list(APPEND proven_${library} ${form})
    endif()
    message(STATUS "${library}: ${form} ${said}")
    string(APPEND forms_file "${library} ${form} ${PROOF_KEY} ${digest} ${status}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/proofs/forms.txt CONTENT "${forms_file}")
  # What the prove steps write beside a line: the compiler and the flags of
  # the build it proves, which a later configure names when they differ.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/proofs/build.txt CONTENT
    "compiler ${PROOF_KEY} ${identity}\nflags ${PROOF_KEY} ${base_code_line}\n")

  # Each library's own proofs, for its own code to report: the levels whose
  # form of that library is proven, and whether its scalar form is.
  list(REMOVE_DUPLICATES libraries)
  foreach(library IN LISTS libraries)
    string(TOUPPER ${library} upper)
    set(levels "")
    set(scalar 0)
    foreach(form IN LISTS proven_${library})
      if(form STREQUAL "scalar")
        set(scalar 1)
      else()
        string(APPEND levels " X(${form})")
      endif()
    endforeach()
    file(CONFIGURE OUTPUT ${SIMD_LEVELS_HEADER_DIR}/${library}_proofs.h CONTENT
"// Written by check_proofs (cmake/proofs.cmake) when the build was
// configured: the forms of ${library} whose code has a current proof in the
// ledger for ${PROOF_KEY}.
#pragma once

#define ${upper}_PROVEN_LEVELS(X)${levels}
#define ${upper}_SCALAR_PROVEN ${scalar}
#define ${upper}_PROOF_KEY \"${PROOF_KEY}\"
")
  endforeach()

  set(built "")
  set(dispatched "")
  foreach(level IN LISTS SIMD_LEVELS)
    string(APPEND built " X(${level})")
    set(all_proven ON)
    foreach(library IN LISTS libraries)
      if("${library} ${level}" IN_LIST unproven)
        set(all_proven OFF)
      endif()
    endforeach()
    if(all_proven)
      list(APPEND dispatched ${level})
    endif()
  endforeach()
  list(JOIN dispatched " " dispatched)
  if(NOT dispatched)
    set(dispatched "generic (unproven, the last resort)")
  endif()
  message(STATUS "vector levels the program may run: ${dispatched}")
  file(CONFIGURE OUTPUT ${SIMD_LEVELS_HEADER_DIR}/simd_levels_built.h CONTENT
"// Written by check_proofs (cmake/proofs.cmake) when the build was
// configured: the vector levels this build compiled.
#pragma once

#define SIMD_LEVELS_BUILT(X)${built}
")

  if(unproven)
    list(LENGTH unproven count)
    proof_time_estimate(estimate)
    string(CONCAT advice "${count} forms of this build have no current proof, so it runs fewer levels than "
      "it could (${reason}). To prove them on this machine, every input of each: make prove "
      "BUILD=${CMAKE_BINARY_DIR} (or cmake --build ${CMAKE_BINARY_DIR} --target prove, then build again), "
      "${estimate}")
    if(TALLOWMERRIN_REQUIRE_PROOFS)
      list(JOIN unproven ", " unproven)
      message(FATAL_ERROR "TALLOWMERRIN_REQUIRE_PROOFS: not proven for ${PROOF_KEY}: ${unproven}. ${advice}")
    endif()
    message(STATUS "${advice}")
  endif()
endfunction()
