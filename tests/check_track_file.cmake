# Runs render_to_file with TALLOWMERRIN_SIMD=LEVEL and compares the file it
# writes with the pinned SHA-256; a different file is left at OUTPUT to be
# listened to. Skipped (the message ctest looks for) when this processor does
# not run LEVEL.
# A cross build's program runs under EMULATOR, the toolchain's emulator with
# its arguments separated by |.
# cmake -DPROGRAM=... [-DEMULATOR=...] -DLEVEL=... -DOUTPUT=... -DEXPECTED=... -P check_track_file.cmake
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TALLOWMERRIN_SIMD=${LEVEL} ${emulator} ${PROGRAM} ${OUTPUT}
  OUTPUT_VARIABLE said
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "render_to_file failed (${status}): ${said}")
endif()
if(NOT said MATCHES "rendered on ${LEVEL}\r?\n")
  message("skipped: ${LEVEL} is not run by this processor (${said})")
  return()
endif()
file(SHA256 ${OUTPUT} actual)
if(NOT actual STREQUAL EXPECTED)
  message(FATAL_ERROR "the track rendered on ${LEVEL} differs: SHA-256 ${actual}, pinned ${EXPECTED}; "
                      "listen to ${OUTPUT}")
endif()
file(REMOVE ${OUTPUT})
