# Registers a GoogleTest binary with ctest as one entry per test suite or run
# of small suites, as a script after the binary is linked (cmake/Vh.cmake,
# vh_tests).
#
# Each entry runs the binary once with --gtest_filter=Suite.* (or several
# such patterns), so a binary starts a few processes instead of one per
# case. A suite of more than
# SHARD_CASES enabled cases is split into shards (GTEST_TOTAL_SHARDS and
# GTEST_SHARD_INDEX) named Suite#1, Suite#2, ...; SHARDS overrides the count
# for a suite ("Suite=N;Other=M"). `ctest -R Suite` still selects a suite.
#
# Inputs: EXE, OUT (the ctest file written), ENV (";"-separated NAME=VALUE),
# TIMEOUT, SHARD_CASES, SHARDS, THREADS (regular expressions for whole suite
# names: those suites start threads and get the label `threads`), ALONE
# (regular expressions for whole suite names: each such suite is an entry of
# its own, for suites long enough to need the entry's whole time).

execute_process(COMMAND ${EXE} --gtest_list_tests
                WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors
                RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${result}):\n${listing}\n${errors}")
endif()

# Suites in the order the binary lists them, with their enabled case counts.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "(^|/)DISABLED_")
      set(suite "")
    else()
      list(APPEND suites "${suite}")
      set(count_${suite} 0)
    endif()
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
  endif()
endforeach()

foreach(pair IN LISTS SHARDS)
  if(pair MATCHES "^(.+)=([0-9]+)$")
    set(shards_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endif()
endforeach()

# ctest's file syntax: bracket arguments keep names with / # = and spaces.
# Small suites in a row share an entry (named "A+B+...", filter "A.*:B.*")
# up to SHARD_CASES cases, so that a binary of many small suites does not
# start a process for each: a start costs the sanitizer's set-up and leak
# check. Suites that start threads group only with each other, and so do
# death-test suites (named ...DeathTest): a run that leaves death tests out by
# entry name (the thread sanitizer's) then leaves out nothing else.
set(script "")
set(group "")
set(group_cases 0)
set(group_labels "")
set(group_kind "")
macro(flush_group)
  if(group)
    list(JOIN group "+" group_name)
    list(TRANSFORM group APPEND ".*" OUTPUT_VARIABLE patterns)
    list(JOIN patterns ":" group_filter)
    string(APPEND script
           "add_test([==[${group_name}]==] [==[${EXE}]==] [==[--gtest_filter=${group_filter}]==])\n"
           "set_tests_properties([==[${group_name}]==] PROPERTIES TIMEOUT ${TIMEOUT}${group_labels} "
           "ENVIRONMENT [==[${ENV}]==])\n")
  endif()
  set(group "")
  set(group_cases 0)
endmacro()
foreach(suite IN LISTS suites)
  set(count ${count_${suite}})
  if(count EQUAL 0)
    continue()
  endif()
  set(labels "")
  foreach(pattern IN LISTS THREADS)
    if(suite MATCHES "^(${pattern})$")
      set(labels " LABELS threads")
    endif()
  endforeach()
  if(DEFINED shards_${suite})
    set(shards ${shards_${suite}})
  else()
    math(EXPR shards "(${count} + ${SHARD_CASES} - 1) / ${SHARD_CASES}")
  endif()
  if(shards GREATER count)
    set(shards ${count})
  endif()
  set(alone FALSE)
  foreach(pattern IN LISTS ALONE)
    if(suite MATCHES "^(${pattern})$")
      set(alone TRUE)
    endif()
  endforeach()
  if(alone AND shards LESS_EQUAL 1)
    flush_group()
    string(APPEND script
           "add_test([==[${suite}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
           "set_tests_properties([==[${suite}]==] PROPERTIES TIMEOUT ${TIMEOUT}${labels} "
           "ENVIRONMENT [==[${ENV}]==])\n")
    continue()
  endif()
  set(kind "${labels}")
  if(suite MATCHES "DeathTest$")
    string(APPEND kind " death")
  endif()
  if(shards LESS_EQUAL 1)
    math(EXPR total "${group_cases} + ${count}")
    if(NOT kind STREQUAL group_kind OR total GREATER SHARD_CASES)
      flush_group()
    endif()
    list(APPEND group "${suite}")
    math(EXPR group_cases "${group_cases} + ${count}")
    set(group_labels "${labels}")
    set(group_kind "${kind}")
  else()
    flush_group()
    math(EXPR last "${shards} - 1")
    foreach(index RANGE ${last})
      math(EXPR number "${index} + 1")
      set(name "${suite}#${number}")
      string(APPEND script
             "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
             "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${TIMEOUT}${labels} "
             "ENVIRONMENT [==[${ENV};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}]==])\n")
    endforeach()
  endif()
endforeach()
flush_group()

file(WRITE "${OUT}" "${script}")
