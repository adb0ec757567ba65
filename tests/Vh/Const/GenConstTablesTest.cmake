# The table generator: the committed tables are what it makes from the data
# files, and a data file that breaks an invariant is refused with a one-line
# reason and nothing written.
# Arguments: -DPYTHON=... -DSOURCE=<source tree> -DWORK=<scratch folder>

# PYTHON may be a version manager's shim, which costs seconds a start on a
# busy machine: ask it once for the interpreter it stands for.
execute_process(COMMAND ${PYTHON} -c "import sys; print(sys.executable)" RESULT_VARIABLE rc
                OUTPUT_VARIABLE real OUTPUT_STRIP_TRAILING_WHITESPACE)
if(rc EQUAL 0 AND EXISTS "${real}")
  set(PYTHON "${real}")
endif()

execute_process(COMMAND ${PYTHON} ${SOURCE}/tools/GenConstTables.py --check
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "generated tables are out of date: ${err}")
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data/const ${WORK}/Vh/Const/Gen)
file(COPY ${SOURCE}/data/const/text.json DESTINATION ${WORK}/data/const)
file(READ ${SOURCE}/data/const/game.json game)
string(REPLACE "[366, 19, 168" "[365, 19, 168" broken "${game}")
if(broken STREQUAL game)
  message(FATAL_ERROR "the world counts were not found in game.json")
endif()
file(WRITE ${WORK}/data/const/game.json "${broken}")
execute_process(COMMAND ${PYTHON} ${SOURCE}/tools/GenConstTables.py --root ${WORK}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "invariant broken in world missions: the world lists partition the missions")
  message(FATAL_ERROR "a broken partition was not refused: rc=${rc} ${err}")
endif()
file(GLOB written ${WORK}/Vh/Const/Gen/*)
if(written)
  message(FATAL_ERROR "files written despite the refusal: ${written}")
endif()

execute_process(COMMAND ${PYTHON} ${SOURCE}/tools/GenConstTables.py --bogus
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "unknown argument '--bogus'")
  message(FATAL_ERROR "a bad argument was not refused: ${err}")
endif()
execute_process(COMMAND ${PYTHON} ${SOURCE}/tools/GenConstTables.py --help
                RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "Usage:")
  message(FATAL_ERROR "--help failed: ${out}")
endif()
