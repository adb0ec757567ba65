# Runs the client as a process (ctest: cmake -P with VH, the program, and
# WORK, a scratch folder, which also holds its user data): the switches it
# answers at once, and start-up failures, each one line and a failing exit.

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# The single-instance lock lives in a private runtime folder of the run's own.
file(MAKE_DIRECTORY "${WORK}/run")
file(CHMOD "${WORK}/run" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# vh(EXPECT args...): EXPECT is an exit code or NONZERO (then stderr must be
# exactly one 'vh: ' line); leaves the run's stderr in err.
function(vh expect)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "XDG_DATA_HOME=${WORK}/data" "XDG_CONFIG_HOME=${WORK}/config"
                          "XDG_RUNTIME_DIR=${WORK}/run"
                          "${VH}" ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(expect STREQUAL "NONZERO")
    if(rc EQUAL 0)
      message(FATAL_ERROR "vh ${ARGN}: exit 0, expected a failure")
    endif()
    string(REGEX MATCHALL "\n" lines "${err}")
    list(LENGTH lines count)
    if(NOT count EQUAL 1 OR NOT err MATCHES "^vh: ")
      message(FATAL_ERROR "vh ${ARGN}: expected one 'vh: ' line on stderr, got:\n${err}")
    endif()
  elseif(NOT rc EQUAL expect)
    message(FATAL_ERROR "vh ${ARGN}: exit ${rc}, expected ${expect}\n${err}")
  endif()
  set(err "${err}" PARENT_SCOPE)
endfunction()

vh(0 -exit)
vh(0 -help)
vh(2 -nosuchswitch)
foreach(bad -port=99999 -port=-1 -port=0 -port= -port=abc)
  vh(2 -localservers ${bad})
endforeach()
vh(NONZERO "-playback=${WORK}/missing.rtve")
file(WRITE "${WORK}/garbage.rtve" "not an event record")
vh(NONZERO "-playback=${WORK}/garbage.rtve")

# A record of this build whose time event carries 0x80000000 ms: refused
# with one line, before anything is replayed. The build id comes from the
# refusal of a record of another build.
file(WRITE "${WORK}/other-build.rtve" "rtvexxxxxxxx")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "XDG_DATA_HOME=${WORK}/data" "XDG_CONFIG_HOME=${WORK}/config"
                        "XDG_RUNTIME_DIR=${WORK}/run" "${VH}" "-playback=${WORK}/other-build.rtve"
                ERROR_VARIABLE err OUTPUT_QUIET TIMEOUT 60)
if(NOT err MATCHES "this is build ([0-9]+)")
  message(FATAL_ERROR "no build id in: ${err}")
endif()
set(build "${CMAKE_MATCH_1}")
execute_process(COMMAND "${PYTHON}" -c [[
import struct, sys
create = struct.pack("<QII", 1, 1000, 0)
record = (struct.pack("<4sII", b"rtve", int(sys.argv[2]), 3)
          + struct.pack("<BH", 0x84, len(create)) + create
          + struct.pack("<BI", 0x81, 0x80000000) + struct.pack("<BI", 0x82, 16))
open(sys.argv[1], "wb").write(record)
]] "${WORK}/hostile.rtve" "${build}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the hostile record was not written")
endif()
vh(NONZERO "-playback=${WORK}/hostile.rtve")

# -record names a new file: anything already at the name, or a missing
# folder, is refused in one line before the run starts, and nothing there
# is touched.
file(WRITE "${WORK}/taken.rtve" "keep me")
file(CREATE_LINK "${WORK}/taken.rtve" "${WORK}/link.rtve" SYMBOLIC)
file(CREATE_LINK "${WORK}/nowhere" "${WORK}/dangling.rtve" SYMBOLIC)
execute_process(COMMAND mkfifo "${WORK}/fifo.rtve" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mkfifo failed")
endif()
foreach(name taken.rtve link.rtve dangling.rtve fifo.rtve missing/run.rtve)
  vh(NONZERO -nodownload "-record=${WORK}/${name}")
endforeach()
file(READ "${WORK}/taken.rtve" kept)
if(NOT kept STREQUAL "keep me" OR NOT IS_SYMLINK "${WORK}/link.rtve")
  message(FATAL_ERROR "a refused -record changed what was at its name")
endif()

# An unusable data archive beside the program ends the run with one line
# naming the archive and the cause.
file(MAKE_DIRECTORY "${WORK}/app")
file(COPY "${VH}" DESTINATION "${WORK}/app")
get_filename_component(vhName "${VH}" NAME)
set(VH "${WORK}/app/${vhName}")
file(MAKE_DIRECTORY "${WORK}/app/Vh.dat")
vh(NONZERO -nodownload)
if(NOT err MATCHES "Vh.dat.*it is a folder")
  message(FATAL_ERROR "the archive line names neither the archive nor the cause:\n${err}")
endif()
file(REMOVE_RECURSE "${WORK}/app/Vh.dat")
execute_process(COMMAND mkfifo "${WORK}/app/Vh.dat")
vh(NONZERO -nodownload)
if(NOT err MATCHES "Vh.dat.*not a regular file")
  message(FATAL_ERROR "the archive line names neither the archive nor the cause:\n${err}")
endif()
