# Replays a target over its seed corpus and a path that is not there: the replay has to end with a
# failure status and a line naming that path, never count the run as replayed.
#   cmake -DREPLAY=<program> -DSEEDS=<dir> -DMISSING=<path> [-DEMULATOR=<program>] -P <this file>
execute_process(COMMAND ${EMULATOR} ${REPLAY} ${SEEDS} ${MISSING}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "a replay with a missing input path ended with '${status}' instead of a "
                      "failure status\n${output}${errors}")
endif()
string(FIND "${errors}" "${MISSING}" named)
if(named EQUAL -1)
  message(FATAL_ERROR "a replay with a missing input path did not name it:\n${errors}")
endif()
