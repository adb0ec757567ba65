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
file(SIZE "${WORK}/text" textSize)
round_trip("${binary}")
round_trip("${WORK}/empty" "${WORK}/empty")
round_trip("${WORK}/edited" "${WORK}/text")

# compress writes its stream as it is made, under a temporary name, and
# when the stream does not pay (a compressed file compressed again) it
# starts the output again with the source's bytes: the raw copy the format
# stores. Either way the output replaces an earlier file of its name and
# nothing is left beside it; a device is written whole.
# Every output name the file system takes can be written, the longest too
# (the temporary name beside it stays within the limit).
foreach(length 248 249 255)
  string(REPEAT "c" ${length} longName)
  run(0 compress "${WORK}/text" "${WORK}/${longName}")
  run(0 decompress --size ${textSize} "${WORK}/${longName}" "${WORK}/back")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/text" "${WORK}/back"
                  RESULT_VARIABLE differ)
  file(GLOB leftovers "${WORK}/cccccccccc*")
  list(LENGTH leftovers count)
  if(differ OR NOT count EQUAL 1)
    message(FATAL_ERROR "compress to a ${length}-byte name: differ=${differ} files '${leftovers}'")
  endif()
  file(REMOVE "${WORK}/${longName}")
endforeach()

run(0 compress "${binary}" "${WORK}/once")
file(WRITE "${WORK}/twice" "earlier contents, longer than nothing\n")
run(0 compress "${WORK}/once" "${WORK}/twice")
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/once" "${WORK}/twice"
                RESULT_VARIABLE differ)
file(GLOB leftovers "${WORK}/once?*" "${WORK}/twice?*")
if(differ OR leftovers)
  message(FATAL_ERROR "compress of a compressed file is not its raw copy (differ=${differ}) "
                      "or left '${leftovers}'")
endif()
round_trip("${WORK}/once")
run(0 compress "${WORK}/text" /dev/null)
run(NONZERO compress "${WORK}/text" "${WORK}/no-such-folder/out")
expect_err("cannot create '${WORK}/no-such-folder/out'")

# An output larger than the decoder's window is written while it is decoded,
# under a temporary name: a failed decompress leaves an earlier file of the
# output's name as it was and nothing beside it. A device is written whole.
string(REPEAT "${text}" 40 big)
file(WRITE "${WORK}/big" "${big}")
round_trip("${WORK}/big")
file(SIZE "${WORK}/big" bigSize)
run(0 decompress --size ${bigSize} "${WORK}/stored" /dev/null)
file(WRITE "${WORK}/keep" "earlier contents\n")
math(EXPR more "${bigSize} + 4096")
run(NONZERO decompress --size ${more} "${WORK}/stored" "${WORK}/keep")
file(READ "${WORK}/keep" kept)
file(GLOB leftovers "${WORK}/keep?*")
if(NOT kept STREQUAL "earlier contents\n" OR leftovers)
  message(FATAL_ERROR "a failed decompress changed its output or left '${leftovers}'")
endif()
run(0 decompress --size ${bigSize} "${WORK}/stored" "${WORK}/keep")
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/big" "${WORK}/keep"
                RESULT_VARIABLE differ)
file(GLOB leftovers "${WORK}/keep?*")
if(differ OR leftovers)
  message(FATAL_ERROR "decompress over an earlier file: differ=${differ} left '${leftovers}'")
endif()

run(0 --help)
if(NOT RUN_OUT MATCHES "compress" OR NOT RUN_OUT MATCHES "decompress --size N")
  message(FATAL_ERROR "--help does not list the commands:\n${RUN_OUT}")
endif()

# --help after any command is its usage and exit 0, whatever else is given.
foreach(cmd compress decompress profile archive fetch)
  run(0 ${cmd} --help)
  if(NOT RUN_OUT MATCHES "^usage: vhtool ${cmd} ")
    message(FATAL_ERROR "${cmd} --help printed:\n${RUN_OUT}")
  endif()
endforeach()
run(0 compress --old "${WORK}/text" --help "${WORK}/text" "${WORK}/out")
run(0 profile get "${WORK}/p.ini" a --help)
if(EXISTS "${WORK}/out" OR EXISTS "${WORK}/p.ini")
  message(FATAL_ERROR "--help ran the command")
endif()

# An output that is one of the inputs is refused and left alone.
file(SHA256 "${WORK}/text" before)
run(NONZERO compress "${WORK}/text" "${WORK}/text")
expect_err("is the input")
run(NONZERO compress --old "${WORK}/text" "${WORK}/edited" "${WORK}/text")
expect_err("is the input")
run(0 compress "${WORK}/text" "${WORK}/stored")
run(NONZERO decompress --size 100 "${WORK}/stored" "${WORK}/stored")
expect_err("is the input")
file(SHA256 "${WORK}/text" after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "compress wrote over its input")
endif()

# A name that begins with '-' is an option unless it follows "--".
run(2 compress -odd "${WORK}/out")
expect_err("unknown option '-odd'")
file(COPY_FILE "${WORK}/text" "${WORK}/-odd")
run(0 compress -- "${WORK}/-odd" "${WORK}/out")
run(2 fetch --server --help2 "${WORK}/x.dat" 1)
expect_err("--server needs a value")

# A --size larger than the stream holds is an error (the stream ends early,
# or what the missing bits decode to is corrupt), never zero padding.
file(WRITE "${WORK}/ok.z" "ok")
run(NONZERO decompress --size 1000000 "${WORK}/ok.z" "${WORK}/padded")
expect_err("ends before")
file(SIZE "${WORK}/stored" storedSize)
file(SIZE "${WORK}/text" textSize)
math(EXPR more "${textSize} + 4096")
run(NONZERO decompress --size ${more} "${WORK}/stored" "${WORK}/padded")
if(EXISTS "${WORK}/padded")
  message(FATAL_ERROR "a padded output was written")
endif()

# Inputs that are not regular files, or too large to take whole (a sparse
# file of 2 GiB: no data is written), name the cause.
run(NONZERO compress --old . "${WORK}/text" "${WORK}/out")
expect_err("'.' is a directory")
run(NONZERO compress /dev/zero "${WORK}/out")
expect_err("is not a regular file")
execute_process(COMMAND truncate -s 2147483648 "${WORK}/big" RESULT_VARIABLE made)
if(made EQUAL 0)
  run(NONZERO compress "${WORK}/big" "${WORK}/out")
  expect_err("is too large (2147483648 bytes")
  file(REMOVE "${WORK}/big")
endif()

# Four blanks are the word 0x20202020: method 2, which does not exist.
file(WRITE "${WORK}/corrupt" "    ")
run(NONZERO decompress --size 100 "${WORK}/corrupt" "${WORK}/out")
run(NONZERO decompress --size 3 "${WORK}/corrupt" "${WORK}/out")
run(NONZERO decompress "${WORK}/corrupt" "${WORK}/out")
run(NONZERO compress --level 9 "${WORK}/text" "${WORK}/out")
run(NONZERO compress "${WORK}/missing" "${WORK}/out")
run(NONZERO frobnicate)
