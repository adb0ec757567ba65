# Shared by the vhtool process tests (included by each script; ctest passes
# VHTOOL, the program, and WORK, a scratch folder). Empties WORK and defines
# run() and PYTHON (set NEED_PYTHON before the include).

# python3 on the PATH may be a version manager's shim, which costs seconds a
# start on a busy machine: scripts that need Python run PYTHON, the
# interpreter it stands for, asked once.
set(PYTHON python3)
if(NEED_PYTHON)
  execute_process(COMMAND python3 -c "import sys; print(sys.executable)" RESULT_VARIABLE rc
                  OUTPUT_VARIABLE real OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0 AND EXISTS "${real}")
    set(PYTHON "${real}")
  endif()
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# run(EXPECT args...): runs vhtool; EXPECT is an exit code or NONZERO.
# Leaves its output in RUN_OUT and RUN_ERR.
function(run expect)
  execute_process(COMMAND "${VHTOOL}" ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(expect STREQUAL "NONZERO")
    if(rc EQUAL 0)
      message(FATAL_ERROR "vhtool ${ARGN}: exit 0, expected a failure")
    endif()
    # Failures explain themselves in exactly one line.
    string(REGEX MATCHALL "\n" lines "${err}")
    list(LENGTH lines count)
    if(NOT count EQUAL 1 OR NOT err MATCHES "^vhtool: ")
      message(FATAL_ERROR "vhtool ${ARGN}: expected one 'vhtool: ' line on stderr, got:\n${err}")
    endif()
  elseif(NOT rc EQUAL expect)
    message(FATAL_ERROR "vhtool ${ARGN}: exit ${rc}, expected ${expect}\n${err}")
  endif()
  set(RUN_OUT "${out}" PARENT_SCOPE)
  set(RUN_ERR "${err}" PARENT_SCOPE)
endfunction()

# expect_err(TEXT): the last run's error line holds TEXT.
function(expect_err text)
  string(FIND "${RUN_ERR}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected '${text}' in the error line, got:\n${RUN_ERR}")
  endif()
endfunction()
