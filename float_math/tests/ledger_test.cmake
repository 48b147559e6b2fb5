# The ledger of proofs (cmake/proofs.cmake) at work, natively on x86-64:
# 1. The digest of a form changes with what can change its machine code and
#    with nothing else: a copy of float_math at another path, a comment, a
#    line for another target (inside #if defined(__wasm_simd128__)) and a
#    path-mapping flag leave it as it is; a line of code, another level's
#    flags or another optimisation level change it.
# 2. A scratch configure of the project against a ledger whose avx2 line of
#    float_math is missing and whose sse2 line of synth is stale leaves both
#    levels out of dispatch and says so, one line per form, with the reason:
#    the code, when the ledger's compiler and flags are this build's; the
#    flags, naming those that differ; the compiler, naming both. The program
#    then asked for avx2 by TALLOWMERRIN_SIMD says why not and runs the best
#    proven level; an unknown or empty name is named too.
# 3. A ledger line that does not parse stops configure with a message.
# cmake -DSOURCE_DIR= -DBINARY_DIR= -DSCRATCH= -DCOMPILER= -DBUILD_TYPE= -DCXX_FLAGS=
#       -DSANITIZE= -P ledger_test.cmake
include(${SOURCE_DIR}/cmake/proofs.cmake)

# Stops the test with the message when the condition (the arguments after
# it) is false.
macro(expect message_text)
  if(NOT (${ARGN}))
    message(FATAL_ERROR "ledger test: ${message_text}")
  endif()
endmacro()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})

# 1. Digests.
foreach(copy a b)
  file(COPY ${SOURCE_DIR}/float_math DESTINATION ${SCRATCH}/${copy}/checkout)
endforeach()
function(level_digest out_var copy)
  set(dir ${SCRATCH}/${copy}/checkout/float_math)
  proof_code_flags(flags -O2 -std=c++20 -ffp-contract=off -fno-fast-math -DSIMD_LEVEL=avx2 -DSIMD_LANES=8
    -mavx2 -mfma -I${dir} ${ARGN})
  proof_digest(digest COMPILER ${COMPILER} FLAGS ${flags} SOURCES ${dir}/vector_arrays_level.cpp
    SOURCE_DIR ${SCRATCH}/${copy}/checkout IDENTITY test)
  set(${out_var} ${digest} PARENT_SCOPE)
endfunction()
level_digest(original a)
level_digest(moved b)
expect("a copy at another path has another digest (${original}, ${moved})" original STREQUAL moved)
level_digest(mapped b -ffile-prefix-map=${SCRATCH}/b/checkout=. -Wall -Wextra)
expect("a path-mapping or warning flag changes the digest" original STREQUAL mapped)
set(header ${SCRATCH}/b/checkout/float_math/vector_exp.h)
file(READ ${header} text)
file(WRITE ${header} "${text}\n// A comment changes no code.\n")
level_digest(commented b)
expect("a comment changes the digest" original STREQUAL commented)
file(APPEND ${header} "#if defined(__wasm_simd128__)\ninline int only_for_webassembly = 1;\n#endif\n")
level_digest(other_target b)
expect("a line for WebAssembly alone changes the x86-64 digest" original STREQUAL other_target)
file(APPEND ${header} "inline int one_more_line_of_code = 1;\n")
level_digest(changed b)
expect("a line of code leaves the digest as it was" NOT original STREQUAL changed)
level_digest(optimised a -O3)
expect("another optimisation level leaves the digest as it was" NOT original STREQUAL optimised)
level_digest(wider a -mavx512f)
expect("another level's flags leave the digest as they were" NOT original STREQUAL wider)
message("digests: the same for another path, a comment, another target's line and a path map; "
        "changed by code, -O3 and -mavx512f")

# 2. Missing and stale lines. (A ";" in the messages is matched by "." in
# the regular expressions below, since CMake would split a list there.)
file(STRINGS ${BINARY_DIR}/proofs/forms.txt forms)
file(STRINGS ${BINARY_DIR}/proofs/build.txt build_lines)
list(GET build_lines 0 compiler_line)
list(GET build_lines 1 flags_line)
set(ledger "# a ledger for the test\n")
foreach(form IN LISTS forms)
  string(REGEX REPLACE " (current|stale|missing)$" "" form "${form}")
  if(form MATCHES "^float_math avx2 ")
    continue()
  endif()
  if(form MATCHES "^synth sse2 ")
    string(REGEX REPLACE " [0-9a-f]+$" " 0123456789abcdef0123456789abcdef" form "${form}")
  endif()
  string(APPEND ledger "${form} 2026-01-01 test on the test's machine\n")
endforeach()
set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${SCRATCH}/build -DCMAKE_CXX_COMPILER=${COMPILER}
  -DCMAKE_BUILD_TYPE=${BUILD_TYPE} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" -DTALLOWMERRIN_SANITIZE=${SANITIZE}
  -DTALLOWMERRIN_PROGRAM=OFF -DTALLOWMERRIN_TESTS=OFF -DTALLOWMERRIN_SAME_RESULTS_TESTS=ON
  -DTALLOWMERRIN_PROOFS_FILE=${SCRATCH}/ledger.txt)
string(REGEX REPLACE "^compiler [^ ]+ " "" identity "${compiler_line}")
string(REGEX REPLACE "[][()+.*?^$|\\]" "." identity_pattern "${identity}")
foreach(case
    "code|${compiler_line}|${flags_line}|the code differs from the proven code"
    "flags|${compiler_line}|${flags_line} -fno-plt|the flags differ: this build lacks -fno-plt"
    "compiler|compiler x86_64-linux GNU 1.0 (an old one)|${flags_line}|the compiler differs: this build.s is ${identity_pattern}, the proofs. GNU 1.0 .an old one.")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 what)
  list(GET case 1 compiler)
  list(GET case 2 flags)
  list(GET case 3 reason)
  file(WRITE ${SCRATCH}/ledger.txt "${ledger}${compiler}\n${flags}\n")
  execute_process(COMMAND ${configure} OUTPUT_VARIABLE said ERROR_VARIABLE errors RESULT_VARIABLE status)
  expect("configure failed: ${said}${errors}" status EQUAL 0)
  expect("configure did not say avx2 is unproven: ${said}"
    said MATCHES "float_math: avx2 NOT PROVEN: float_math/proofs.txt has no line for it on x86_64-linux. not used\n")
  expect("configure did not name the ${what} as the reason synth's sse2 is stale: ${said}"
    said MATCHES "synth: sse2 NOT PROVEN for this build [(]${reason}[^\n]*[)]. not used\n")
  expect("configure did not say avx512 is proven: ${said}"
    said MATCHES "float_math: avx512 proven 2026-01-01 on the test's machine\n")
  expect("configure did not leave sse2 and avx2 out: ${said}"
    said MATCHES "vector levels the program may run: generic avx512\n")
  expect("configure did not say how to prove the build: ${said}"
    said MATCHES "2 forms of this build have no current proof[^\n]*make prove BUILD=[^\n]*about [0-9]+ min")
endforeach()
message("configure: avx2 and sse2 left out of dispatch, one line each, the code, the flags or the compiler named")

execute_process(COMMAND ${CMAKE_COMMAND} --build ${SCRATCH}/build --target render_to_file -j 4
  OUTPUT_VARIABLE built ERROR_VARIABLE errors RESULT_VARIABLE status)
expect("render_to_file did not build: ${built}${errors}" status EQUAL 0)
file(STRINGS /proc/cpuinfo flags REGEX "^flags" LIMIT_COUNT 1)
set(best generic)
if(flags MATCHES " avx512f " AND flags MATCHES " avx512dq " AND flags MATCHES " avx512bw " AND
   flags MATCHES " avx512vl ")
  set(best avx512)
endif()
set(program ${SCRATCH}/build/tests/render_to_file)
foreach(case "avx2|TALLOWMERRIN_SIMD=avx2: it is not proven for this build [(]tallowmerrin -V[)]. running ${best}"
             "sse2|TALLOWMERRIN_SIMD=sse2: it is not proven for this build [(]tallowmerrin -V[)]. running ${best}"
             "neon|TALLOWMERRIN_SIMD=neon: this build has no code for it. running ${best}"
             "avx-512|TALLOWMERRIN_SIMD=\"avx-512\" names no vector level [(]generic, sse2, avx2, avx512, neon, simd128[)]. running ${best}"
             "|TALLOWMERRIN_SIMD=\"\" names no vector level")
  string(REGEX MATCH "^([^|]*)[|](.*)$" case "${case}")
  set(forced "${CMAKE_MATCH_1}")
  set(warning "${CMAKE_MATCH_2}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TALLOWMERRIN_SIMD=${forced} ${program} --chosen
    OUTPUT_VARIABLE chosen ERROR_VARIABLE warned)
  expect("TALLOWMERRIN_SIMD=${forced} warned \"${warned}\", not \"${warning}\""
    warned MATCHES "^warning: ${warning}[^\n]*\n$")
  expect("TALLOWMERRIN_SIMD=${forced} ran ${chosen}, not ${best}" chosen STREQUAL "chosen: ${best}\n")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env TALLOWMERRIN_SIMD=generic ${program} --chosen
  OUTPUT_VARIABLE chosen ERROR_VARIABLE warned)
expect("a proven forced level warned \"${warned}\" or did not run (${chosen})"
  "x${warned}" STREQUAL "x" AND chosen STREQUAL "chosen: generic\n")
message("TALLOWMERRIN_SIMD: an unproven, absent or unknown level says why and runs ${best}; a proven one runs")

# 3. A line that does not parse.
file(APPEND ${SCRATCH}/ledger.txt "float_math avx2 x86_64-linux not-a-digest yesterday\n")
execute_process(COMMAND ${configure} OUTPUT_VARIABLE said ERROR_VARIABLE errors RESULT_VARIABLE status)
expect("configure accepted a line that does not parse" NOT status EQUAL 0)
string(REGEX REPLACE "[ \n]+" " " errors "${errors}")  # CMake wraps its messages
expect("configure's message does not name the bad line: ${errors}"
  errors MATCHES "ledger.txt:[0-9]+: cannot read this line of the ledger of proofs: \"float_math avx2 x86_64-linux not-a-digest yesterday\"")
message("a bad line stops configure, naming it")
file(REMOVE_RECURSE ${SCRATCH})
