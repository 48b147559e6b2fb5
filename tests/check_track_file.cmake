# Runs render_to_file on vector level LEVEL (--level: proven or not, since
# this is the proof of its block code) and compares the file it writes with
# the pinned SHA-256; a different file is left at OUTPUT to be listened to.
# Skipped (the message ctest looks for) when this build or processor does not
# run LEVEL.
# A cross build's program runs under EMULATOR, the toolchain's emulator with
# its arguments separated by |.
# cmake -DPROGRAM=... [-DEMULATOR=...] -DLEVEL=... -DOUTPUT=... -DEXPECTED=... -P check_track_file.cmake
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(
  COMMAND ${emulator} ${PROGRAM} ${OUTPUT} 0 --level ${LEVEL}
  OUTPUT_VARIABLE said
  RESULT_VARIABLE status)
if(status EQUAL 77)
  message("skipped: ${said}")
  return()
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "render_to_file failed (${status}): ${said}")
endif()
if(NOT said MATCHES "rendered on ${LEVEL}\r?\n")
  message(FATAL_ERROR "render_to_file was asked for ${LEVEL} and said: ${said}")
endif()
file(SHA256 ${OUTPUT} actual)
if(NOT actual STREQUAL EXPECTED)
  message(FATAL_ERROR "the track rendered on ${LEVEL} differs: SHA-256 ${actual}, pinned ${EXPECTED}; "
                      "listen to ${OUTPUT}")
endif()
message("the track rendered on ${LEVEL} has the pinned SHA-256 ${EXPECTED}")
file(REMOVE ${OUTPUT})
