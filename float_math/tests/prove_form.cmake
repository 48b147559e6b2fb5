# Proves one form of the code on this target (cmake/proofs.cmake) and, when
# asked and the check has just passed, writes its line in the ledger. Run by
# the proof.* tests (add_proof_check), which float_math/check-exhaustive.sh
# runs, and by the prove target of a build tree, which writes the tree's own
# ledger; MODE, or else PROOF_MODE in the environment, says what to do:
#   ci (the default)  a form whose line is current runs the sample
#                     (SAMPLE_COMMAND, inputs chosen by PROOF_SEED), to catch
#                     a ledger that lies; any other runs in full (COMMAND)
#                     and fails on any mismatch
#   record            a form whose line is current is left alone; any other
#                     runs in full and, when it passes, gets its line
#   full              every form runs in full and gets its line
# A check that exits with status 77 could not run here (a processor without
# the level); that is said in one line, and is no failure: the level stays
# out of dispatch until a machine that runs it records its proof.
# COMMAND and SAMPLE_COMMAND are lists separated by |, in which @THREADS@
# and @SEED@ stand for PROOF_THREADS (by default the processors this process
# may use) and PROOF_SEED. The form passes when its
# command exits with status 0, prints EXPECT (a regular expression) when
# given, and, with OUTPUT and PINNED, leaves a file at OUTPUT whose SHA-256 is
# PINNED. Its digest and status come from the build's proofs/forms.txt, and
# the compiler and flags lines written beside a line from BUILD_LINES
# (cmake/proofs.cmake).
# cmake -DLIBRARY= -DFORM= -DFORMS= -DLEDGER= -DCHECK= -DCOMMAND= [-DSAMPLE_COMMAND=] [-DMODE=]
#       [-DBUILD_LINES=] [-DWHOLE=what the full check covers] [-DEXPECT=] [-DSAMPLE_EXPECT=]
#       [-DOUTPUT= -DPINNED=] [-DUNDER=] -P prove_form.cmake
cmake_policy(VERSION 3.22)
file(STRINGS ${FORMS} form_line REGEX "^${LIBRARY} ${FORM} ")
if(NOT form_line MATCHES "^[^ ]+ [^ ]+ ([^ ]+) ([0-9a-f]+) (current|stale|missing)$")
  message(FATAL_ERROR "${FORMS} has no line for ${LIBRARY} ${FORM}; configure the build again")
endif()
set(TARGET ${CMAKE_MATCH_1})
set(DIGEST ${CMAKE_MATCH_2})
set(STATUS ${CMAKE_MATCH_3})
set(mode "$ENV{PROOF_MODE}")
if(DEFINED MODE)
  set(mode ${MODE})
endif()
if(mode STREQUAL "")
  set(mode ci)
endif()
if(NOT mode MATCHES "^(ci|record|full)$")
  message(FATAL_ERROR "PROOF_MODE is \"${mode}\"; it takes ci, record or full")
endif()
set(name "${LIBRARY} ${FORM} ${TARGET}")

# Rewrites the ledger with this key's compiler and flags lines and, when
# given, the form's new line, each in place of the old one, every other line
# as it was, under a lock: proofs of several targets may finish at once.
function(write_ledger)
  set(new_lines ${ARGN})
  set(form_pattern "^$")
  if(new_lines)
    set(form_pattern "^${LIBRARY} ${FORM} ${TARGET} ")
  endif()
  if(BUILD_LINES AND EXISTS ${BUILD_LINES})
    file(STRINGS ${BUILD_LINES} build_lines)
    list(APPEND new_lines ${build_lines})
  endif()
  file(LOCK ${LEDGER}.lock GUARD PROCESS TIMEOUT 600)
  set(lines "")
  if(EXISTS ${LEDGER})
    file(STRINGS ${LEDGER} lines)
  endif()
  set(comments "")
  set(proofs ${new_lines})
  foreach(l IN LISTS lines)
    if(l MATCHES "^#")
      string(APPEND comments "${l}\n")
    elseif(NOT l STREQUAL "" AND NOT l IN_LIST new_lines AND
           NOT l MATCHES "${form_pattern}" AND NOT l MATCHES "^(compiler|flags) ${TARGET}( |$)")
      list(APPEND proofs "${l}")
    endif()
  endforeach()
  list(SORT proofs)
  list(JOIN proofs "\n" kept)
  set(text "${comments}\n${kept}\n")
  set(old "")
  if(EXISTS ${LEDGER})
    file(READ ${LEDGER} old)
  endif()
  # Unchanged, the ledger is left alone, so that the build is not configured
  # again for nothing.
  if(NOT text STREQUAL old)
    file(WRITE ${LEDGER}.new "${text}")
    file(RENAME ${LEDGER}.new ${LEDGER})
  endif()
  file(LOCK ${LEDGER}.lock RELEASE)
  file(REMOVE ${LEDGER}.lock)
endfunction()

if(mode STREQUAL "record" AND STATUS STREQUAL "current")
  # Its line is this build's: so are the compiler and flags lines of its key.
  write_ledger()
  message("${name}: proven, its line is current; not run again")
  return()
endif()
if(mode STREQUAL "ci" AND STATUS STREQUAL "current")
  set(how sample)
  set(run "${SAMPLE_COMMAND}")
  if(DEFINED SAMPLE_EXPECT)
    set(EXPECT "${SAMPLE_EXPECT}")
    if(EXPECT MATCHES "@NATIVE_SAMPLE@")
      if("$ENV{PROOF_SCALAR_SAMPLE}" STREQUAL "")
        message("${name}: NOT RUN (sample): no digest of the native build's sample (PROOF_SCALAR_SAMPLE) to compare with")
        return()
      endif()
      string(REPLACE "@NATIVE_SAMPLE@" "$ENV{PROOF_SCALAR_SAMPLE}" EXPECT "${EXPECT}")
    endif()
  endif()
else()
  set(how "every input")
  if(WHOLE)
    set(how "${WHOLE}")
  endif()
  set(run "${COMMAND}")
endif()
string(REPLACE "|" ";" run "${run}")
string(REPLACE "@SEED@" "$ENV{PROOF_SEED}" run "${run}")
set(threads "$ENV{PROOF_THREADS}")
if(threads STREQUAL "")
  execute_process(COMMAND nproc OUTPUT_VARIABLE threads OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT threads MATCHES "^[0-9]+$")
    cmake_host_system_information(RESULT threads QUERY NUMBER_OF_LOGICAL_CORES)
  endif()
endif()
string(REPLACE "@THREADS@" "${threads}" run "${run}")
string(TIMESTAMP started "%s")
execute_process(COMMAND ${run} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(TIMESTAMP ended "%s")
math(EXPR seconds "${ended} - ${started}")
message("${out}${err}")
if(status EQUAL 77)
  string(STRIP "${out}${err}" why)
  if(STATUS STREQUAL "current")
    message("${name}: NOT RUN (${how}): ${why}; its ledger line is current")
  else()
    message("${name}: NOT RUN (${how}): ${why}; without a current proof its level stays out of dispatch")
  endif()
  return()
endif()
if(NOT status EQUAL 0 OR (EXPECT AND NOT "${out}" MATCHES "${EXPECT}"))
  message(FATAL_ERROR "${name}: FAILED (${how}, status ${status}, ${seconds} s)")
endif()
if(OUTPUT)
  file(SHA256 ${OUTPUT} actual)
  if(NOT actual STREQUAL PINNED)
    message(FATAL_ERROR "${name}: FAILED (${how}): ${OUTPUT} has SHA-256 ${actual}, not the pinned ${PINNED}")
  endif()
  file(REMOVE ${OUTPUT})
endif()
message("${name}: passed (${how}, ${seconds} s)")
if(how STREQUAL "sample" OR mode STREQUAL "ci")
  if(NOT STATUS STREQUAL "current")
    message("${name}: proven now but not recorded; float_math/check-exhaustive.sh --record writes its line")
  endif()
  return()
endif()

# The line: the processor from /proc/cpuinfo, and how the form ran on it.
set(processor "$ENV{PROOF_PROCESSOR}")
if(processor STREQUAL "" AND EXISTS /proc/cpuinfo)
  file(STRINGS /proc/cpuinfo model REGEX "^model name" LIMIT_COUNT 1)
  string(REGEX REPLACE "^model name[ \t]*:[ \t]*" "" processor "${model}")
  file(STRINGS /proc/cpuinfo flags REGEX "^flags" LIMIT_COUNT 1)
  if(flags MATCHES " avx512f ")
    string(APPEND processor " (AVX-512)")
  elseif(flags MATCHES " avx2 ")
    string(APPEND processor " (AVX2)")
  endif()
endif()
if(processor STREQUAL "")
  set(processor "an unnamed processor")
endif()
if(UNDER)
  string(APPEND processor " under ${UNDER}")
endif()
string(TIMESTAMP date "%Y-%m-%d" UTC)
set(line "${LIBRARY} ${FORM} ${TARGET} ${DIGEST} ${date} ${CHECK} on ${processor}")
write_ledger("${line}")
message("${name}: recorded: ${line}")
