# Runs vhtool as a process (ctest: cmake -P with VHTOOL, the program, and
# WORK, a scratch folder): compress/decompress round trips of text, binary
# and empty files, plain and as a delta, then the error exits.

include("${CMAKE_CURRENT_LIST_DIR}/VhtoolRun.cmake")

# round_trip(IN [OLD]): compress and decompress IN, expecting the same bytes.
function(round_trip in)
  set(old_args)
  if(ARGC GREATER 1)
    set(old_args --old "${ARGV1}")
  endif()
  file(SIZE "${in}" size)
  run(0 compress ${old_args} "${in}" "${WORK}/stored")
  file(SIZE "${WORK}/stored" stored)
  if(stored GREATER size)
    message(FATAL_ERROR "${in}: stored ${stored} bytes for ${size}")
  endif()
  run(0 decompress --size ${size} ${old_args} "${WORK}/stored" "${WORK}/back")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${in}" "${WORK}/back"
                  RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${in} ${old_args}: round trip changed the bytes")
  endif()
endfunction()

# Inputs: text (this script, repeated), a binary (a small system program,
# else the tool itself) and an empty file; an edited copy of the text for
# the delta.
set(binary "${VHTOOL}")
if(EXISTS /bin/true)
  set(binary /bin/true)
endif()
file(READ "${CMAKE_CURRENT_LIST_FILE}" script)
string(REPEAT "${script}" 8 text)
file(WRITE "${WORK}/text" "${text}")
string(REPLACE "vhtool" "VHTOOL" edited "${text}")
string(APPEND edited "one more line at the end\n")
file(WRITE "${WORK}/edited" "${edited}")
file(WRITE "${WORK}/empty" "")

round_trip("${WORK}/text")
round_trip("${binary}")
round_trip("${WORK}/empty" "${WORK}/empty")
round_trip("${WORK}/edited" "${WORK}/text")

run(0 --help)
if(NOT RUN_OUT MATCHES "compress" OR NOT RUN_OUT MATCHES "decompress --size N")
  message(FATAL_ERROR "--help does not list the commands:\n${RUN_OUT}")
endif()

# Four blanks are the word 0x20202020: method 2, which does not exist.
file(WRITE "${WORK}/corrupt" "    ")
run(NONZERO decompress --size 100 "${WORK}/corrupt" "${WORK}/out")
run(NONZERO decompress --size 3 "${WORK}/corrupt" "${WORK}/out")
run(NONZERO decompress "${WORK}/corrupt" "${WORK}/out")
run(NONZERO compress --level 9 "${WORK}/text" "${WORK}/out")
run(NONZERO compress "${WORK}/missing" "${WORK}/out")
run(NONZERO frobnicate)
