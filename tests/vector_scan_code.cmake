# Tells from the object code which form of the reader's scans a build compiled. The vector scans
# turn each 16-byte compare into a bit mask with the SSE2 instruction pmovmskb; the portable forms
# never use it. EXPECT=vector requires it in every library given, EXPECT=portable in none.
#   cmake -DOBJDUMP=<objdump> -DEXPECT=vector|portable -DLIBRARIES=<lib>|<lib>... -P <this file>
string(REPLACE "|" ";" libraries "${LIBRARIES}")
set(faults "")
foreach(library IN LISTS libraries)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${library}
                  RESULT_VARIABLE status OUTPUT_VARIABLE code ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} could not disassemble ${library}: ${errors}")
  endif()
  string(REGEX MATCHALL "[ \t]pmovmskb[ \t]" masks "${code}")
  list(LENGTH masks count)
  get_filename_component(name ${library} NAME)
  message(STATUS "${name}: ${count} pmovmskb")
  if(EXPECT STREQUAL "vector" AND count EQUAL 0)
    string(APPEND faults "${name} has no vector scan\n")
  elseif(EXPECT STREQUAL "portable" AND count GREATER 0)
    string(APPEND faults "${name} still has ${count} vector scan instructions\n")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "expected the ${EXPECT} scans:\n${faults}")
endif()
