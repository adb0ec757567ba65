# The game message tables' generator: the committed output is what it makes
# from the text source, and a source that breaks a rule is refused with a
# one-line reason and nothing written.
# Arguments: -DPYTHON=... -DSOURCE=<source tree> -DWORK=<scratch folder>

# PYTHON may be a version manager's shim, which costs seconds a start on a
# busy machine: ask it once for the interpreter it stands for.
execute_process(COMMAND ${PYTHON} -c "import sys; print(sys.executable)" RESULT_VARIABLE rc
                OUTPUT_VARIABLE real OUTPUT_STRIP_TRAILING_WHITESPACE)
if(rc EQUAL 0 AND EXISTS "${real}")
  set(PYTHON "${real}")
endif()

set(GEN ${SOURCE}/tools/GenMsgTables.py)
execute_process(COMMAND ${PYTHON} ${GEN} --check RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "generated message tables are out of date: ${err}")
endif()

# Broken sources: a repeated id, a wrong record size, a bad field word.
file(READ ${SOURCE}/Vh/Char/CharMsgTables.txt text)
set(cases
  "up 14 10 404*2 =16|up 14 10 404*2 =16\nup 14 10 =8|client message 14 is already defined"
  "up 14 10 404*2 =16|up 14 10 404*2 =20|message 14 has 16 record bytes, not 20"
  "down 49 2017|down 49 2117|a bad string field"
  "down 75 402b 6|down 75 402b|an array count not followed by its data")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 from)
  list(GET parts 1 to)
  list(GET parts 2 reason)
  string(REPLACE "${from}" "${to}" broken "${text}")
  if(broken STREQUAL text)
    message(FATAL_ERROR "'${from}' was not found in the source")
  endif()
  file(REMOVE_RECURSE ${WORK})
  file(WRITE ${WORK}/Vh/Char/CharMsgTables.txt "${broken}")
  execute_process(COMMAND ${PYTHON} ${GEN} --root ${WORK} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT err MATCHES "${reason}")
    message(FATAL_ERROR "a broken source was not refused (${reason}): rc=${rc} ${err}")
  endif()
  if(EXISTS ${WORK}/Vh/Char/Gen)
    message(FATAL_ERROR "files written despite the refusal")
  endif()
endforeach()

execute_process(COMMAND ${PYTHON} ${GEN} --bogus RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "unknown argument '--bogus'")
  message(FATAL_ERROR "a bad argument was not refused: ${err}")
endif()
execute_process(COMMAND ${PYTHON} ${GEN} --help RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "Usage:")
  message(FATAL_ERROR "--help failed: ${out}")
endif()
