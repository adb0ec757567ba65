# Runs vhtool archive as a process (ctest: cmake -P with VHTOOL and WORK):
# create, put (compressible and random files), get back byte for byte, list,
# delete, verify of a sound archive, then a stream damaged on disk, which
# verify reports (non-zero) without changing the file; then the error exits,
# each with a line that names its cause.

set(NEED_PYTHON ON)
include("${CMAKE_CURRENT_LIST_DIR}/VhtoolRun.cmake")

set(dat "${WORK}/Vh.dat")

# A compressible text file, a random (incompressible) file and an empty one.
string(REPEAT "the quick brown fox jumps over the lazy dog\n" 400 text)
file(WRITE "${WORK}/text.txt" "${text}")
execute_process(COMMAND "${PYTHON}" -c
  "import random, sys; open(sys.argv[1], 'wb').write(random.Random(7).randbytes(3000))"
  "${WORK}/noise.bin" RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "could not make noise.bin")
endif()
file(WRITE "${WORK}/empty.bin" "")

run(0 archive create "${dat}")
run(NONZERO archive create "${dat}")
run(0 archive put "${dat}" 17 "${WORK}/text.txt")
run(0 archive put "${dat}" 0x20 "${WORK}/noise.bin")
run(0 archive put "${dat}" 5 "${WORK}/empty.bin")

foreach(pair "17;text.txt" "32;noise.bin" "5;empty.bin")
  list(GET pair 0 id)
  list(GET pair 1 name)
  run(0 archive get "${dat}" ${id} "${WORK}/out.bin")
  file(SHA256 "${WORK}/${name}" want)
  file(SHA256 "${WORK}/out.bin" got)
  if(NOT want STREQUAL got)
    message(FATAL_ERROR "file ${id} did not read back as ${name}")
  endif()
endforeach()

# list: id, stream, size, stored size, CRC; the text is stored compressed.
run(0 archive list "${dat}")
string(LENGTH "${text}" textBytes)
if(NOT RUN_OUT MATCHES "^5 0 0 0 00000000\n17 0 ${textBytes} ([0-9]+) [0-9a-f]+\n32 0 3000 3000 [0-9a-f]+\n$")
  message(FATAL_ERROR "list printed:\n${RUN_OUT}")
endif()
if(NOT CMAKE_MATCH_1 LESS textBytes)
  message(FATAL_ERROR "the text was not stored compressed: ${CMAKE_MATCH_1} bytes")
endif()

run(0 archive verify "${dat}")
run(0 archive delete "${dat}" 32)
run(NONZERO archive delete "${dat}" 32)
run(NONZERO archive get "${dat}" 32 "${WORK}/out.bin")

# Damage a stored stream: verify reports it as often as it is asked and
# changes nothing; deleting the damaged file makes the archive sound again.
run(0 archive put "${dat}" 40 "${WORK}/noise.bin")
execute_process(COMMAND "${PYTHON}" -c "
import sys
p, needle = sys.argv[1], open(sys.argv[2], 'rb').read()[:64]
d = bytearray(open(p, 'rb').read())
i = d.find(needle)
assert i > 0
d[i + 10] ^= 0x55
open(p, 'wb').write(d)
" "${dat}" "${WORK}/noise.bin" RESULT_VARIABLE patched)
if(NOT patched EQUAL 0)
  message(FATAL_ERROR "could not damage the archive")
endif()
file(SHA256 "${dat}" damaged)
run(NONZERO archive verify "${dat}")
run(NONZERO archive verify "${dat}")
run(NONZERO archive get "${dat}" 40 "${WORK}/out.bin")
file(SHA256 "${dat}" after)
if(NOT damaged STREQUAL after)
  message(FATAL_ERROR "verify or get changed the archive")
endif()
run(0 archive delete "${dat}" 40)
run(0 archive verify "${dat}")
run(0 archive get "${dat}" 17 "${WORK}/out.bin")

# verify of a file that is not an archive says so and leaves it alone.
file(SHA256 "${WORK}/text.txt" before)
run(NONZERO archive verify "${WORK}/text.txt")
expect_err("is not an archive")
file(SHA256 "${WORK}/text.txt" after)
if(NOT before STREQUAL after OR EXISTS "${WORK}/text.txt.bad")
  message(FATAL_ERROR "verify changed or set aside a file that is not an archive")
endif()

# No command writes over its input, under any of the input's names.
file(CREATE_LINK "${dat}" "${WORK}/link.dat" SYMBOLIC)
file(SHA256 "${dat}" before)
foreach(out "${dat}" "${WORK}/link.dat")
  run(NONZERO archive get "${dat}" 17 "${out}")
  expect_err("is the input")
  run(NONZERO archive put "${out}" 18 "${dat}")
  expect_err("is the input")
endforeach()
file(SHA256 "${dat}" after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "an output that was the archive itself was written")
endif()

# --help after a sub-command is its usage, never a name; a name that
# begins with '-' follows "--".
run(0 archive create --help)
if(NOT RUN_OUT MATCHES "^usage: vhtool archive" OR EXISTS "${WORK}/--help")
  message(FATAL_ERROR "archive create --help printed:\n${RUN_OUT}")
endif()
run(2 archive list -x.dat)
expect_err("unknown option '-x.dat'")
run(0 archive create -- "${WORK}/-x.dat")

# Errors, each naming its cause.
execute_process(COMMAND mkfifo "${WORK}/fifo")
string(REPEAT "d" 50 long)
set(deep "${WORK}/${long}/${long}/${long}/${long}/${long}")
file(MAKE_DIRECTORY "${deep}")
file(COPY_FILE "${dat}" "${deep}/a.dat")
foreach(case "${WORK}|is a directory" "${WORK}/fifo|is not a regular file" "/dev/zero|is not a regular file"
        "${WORK}/missing.dat|does not exist" "${deep}/a.dat|is too long a path")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 path)
  list(GET case 1 cause)
  run(NONZERO archive list "${path}")
  expect_err("${cause}")
endforeach()
run(NONZERO archive create "${deep}/b.dat")
expect_err("is too long a path")
# Another program holds the archive (an exclusive lock, as a writer takes).
execute_process(COMMAND "${PYTHON}" -c "
import fcntl, subprocess, sys
held = open(sys.argv[1], 'rb')
fcntl.flock(held, fcntl.LOCK_EX)
r = subprocess.run([sys.argv[2], 'archive', 'delete', sys.argv[1], '17'], capture_output=True, text=True)
sys.stderr.write(r.stderr)
sys.exit(r.returncode)
" "${dat}" "${VHTOOL}" RESULT_VARIABLE rc ERROR_VARIABLE RUN_ERR)
if(rc EQUAL 0)
  message(FATAL_ERROR "delete went ahead on a locked archive")
endif()
expect_err("is in use by another program")
# Without the right to read (root has every right: only checked for others).
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  file(COPY_FILE "${dat}" "${WORK}/locked.dat")
  file(CHMOD "${WORK}/locked.dat" PERMISSIONS OWNER_WRITE)
  run(NONZERO archive list "${WORK}/locked.dat")
  expect_err("permission denied")
endif()
run(NONZERO archive get "${WORK}/missing.dat" 1 "${WORK}/out.bin")
run(NONZERO archive put "${dat}" 0 "${WORK}/text.txt")
run(NONZERO archive put "${dat}" 9 "${WORK}/missing.txt")
run(NONZERO archive get "${WORK}/text.txt" 1 "${WORK}/out.bin")
run(NONZERO archive frobnicate "${dat}")

# File ids are decimal or 0x hexadecimal: a leading 0 never makes octal,
# and anything else is refused naming the form.
file(REMOVE "${WORK}/ids.dat")
run(0 archive create "${WORK}/ids.dat")
run(0 archive put "${WORK}/ids.dat" 010 "${WORK}/empty.bin")
run(0 archive put "${WORK}/ids.dat" 0X1f "${WORK}/empty.bin")
run(0 archive list "${WORK}/ids.dat")
if(NOT RUN_OUT MATCHES "^10 0 0 0 00000000\n31 0 0 0 00000000\n$")
  message(FATAL_ERROR "ids 010 and 0X1f were not stored as 10 and 31:\n${RUN_OUT}")
endif()
foreach(id 0 0x 0x0x1 +5 " 5" 5x 0o7 4294967296)
  run(2 archive put "${WORK}/ids.dat" "${id}" "${WORK}/empty.bin")
  expect_err("decimal or 0x hexadecimal")
endforeach()
