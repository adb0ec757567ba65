# Runs vhtool profile as a process (ctest: cmake -P with VHTOOL, the program,
# and WORK, a scratch folder): set / get / list round trips, values that hold
# line breaks and brackets, hand-written UTF-16 files, then the error exits.

include("${CMAKE_CURRENT_LIST_DIR}/VhtoolRun.cmake")

# expect_get(FILE SECTION KEY VALUE): get prints VALUE and a line feed.
function(expect_get file section key value)
  run(0 profile get "${file}" "${section}" "${key}")
  if(NOT RUN_OUT STREQUAL "${value}\n")
    message(FATAL_ERROR "get [${section}] ${key}: got '${RUN_OUT}', expected '${value}'")
  endif()
endfunction()

set(ini "${WORK}/Prefs.ini")

# A new file, values added one by one, and read back.
run(0 profile set "${ini}" Prefs Volume 80)
run(0 profile set "${ini}" Prefs Name "Aldric of the Vale")
run(0 profile set "${ini}" Servers List "a.example,b.example")
run(0 profile set "${ini}" prefs VOLUME 65)
expect_get("${ini}" Prefs Volume 65)
expect_get("${ini}" PREFS name "Aldric of the Vale")
expect_get("${ini}" Servers List "a.example,b.example")

# The saved file is UTF-16LE with its byte-order mark and CR LF line ends.
file(READ "${ini}" head HEX LIMIT 20)
if(NOT head MATCHES "^fffe5b00500072006500660073005d000d000a00")
  message(FATAL_ERROR "unexpected file start: ${head}")
endif()

# Values that hold a line break and brackets stay one value of one key.
set(tricky "line one\n[Injected]\nEvil=1")
run(0 profile set "${ini}" Prefs Motto "${tricky}")
run(0 profile set "${ini}" Prefs Quote "say \"hi\", ok")
expect_get("${ini}" Prefs Motto "${tricky}")
expect_get("${ini}" Prefs Quote "say \"hi\", ok")
run(NONZERO profile get "${ini}" Injected Evil)
run(0 profile list "${ini}")
if(NOT RUN_OUT MATCHES "\\[Prefs\\]\nVolume=65\nName=Aldric of the Vale\n")
  message(FATAL_ERROR "list printed:\n${RUN_OUT}")
endif()

# Positions.
run(0 profile set --position 2 "${ini}" Servers List c.example)
run(0 profile get --position 2 "${ini}" Servers List)
if(NOT RUN_OUT STREQUAL "c.example\n")
  message(FATAL_ERROR "get --position 2: '${RUN_OUT}'")
endif()

# Hand-written files: UTF-8 text is read as it is; UTF-16 through iconv when
# the system has it.
file(WRITE "${WORK}/plain.ini" "; written by hand\n[Net]\nPort = 6112 , 80\n")
expect_get("${WORK}/plain.ini" net port 6112)
find_program(ICONV iconv)
if(ICONV)
  file(WRITE "${WORK}/utf8.txt" "[File]\r\nClientPort=80\r\n")
  execute_process(COMMAND "${ICONV}" -f UTF-8 -t UTF-16LE "${WORK}/utf8.txt"
                  OUTPUT_FILE "${WORK}/nobom.ini" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "iconv failed")
  endif()
  # UTF-16 without its byte-order mark is refused, and set does not overwrite it.
  file(SIZE "${WORK}/nobom.ini" before)
  run(NONZERO profile get "${WORK}/nobom.ini" File ClientPort)
  run(NONZERO profile set "${WORK}/nobom.ini" File ClientPort 6112)
  file(SIZE "${WORK}/nobom.ini" after)
  if(NOT before EQUAL after)
    message(FATAL_ERROR "set changed a file it could not read")
  endif()
  # With the mark (written as UTF-8 "\xEF\xBB\xBF" and converted) it is read.
  string(ASCII 239 187 191 bom)
  file(WRITE "${WORK}/bom.txt" "${bom}[File]\r\nClientPort=80\r\n")
  execute_process(COMMAND "${ICONV}" -f UTF-8 -t UTF-16LE "${WORK}/bom.txt"
                  OUTPUT_FILE "${WORK}/bom.ini" RESULT_VARIABLE rc)
  expect_get("${WORK}/bom.ini" File ClientPort 80)
endif()

# Awkward text. An overlong "/" (C0 AF) is not UTF-8 and is refused, never
# stored as "/".
string(ASCII 192 175 overlong)
run(2 profile set "${WORK}/t.ini" a k "${overlong}")
expect_err("is not UTF-8 text")
if(EXISTS "${WORK}/t.ini")
  message(FATAL_ERROR "a refused value made a file")
endif()
# A Latin-1 byte in a hand-written file becomes U+FFFD and costs itself
# only: the line break and the next key survive, also through a set.
string(ASCII 233 latin1)
string(ASCII 239 191 189 replacement)
file(WRITE "${WORK}/latin1.ini" "[a]\nk=caf${latin1}\nother=1\n")
expect_get("${WORK}/latin1.ini" a other 1)
expect_get("${WORK}/latin1.ini" a k "caf${replacement}")
run(0 profile set "${WORK}/latin1.ini" a new 2)
expect_get("${WORK}/latin1.ini" a other 1)
# Characters beyond the basic plane are stored as surrogate pairs and come
# back as the same 4-byte UTF-8.
string(ASCII 240 159 152 128 emoji)
run(0 profile set "${WORK}/t.ini" a k "a${emoji}b")
expect_get("${WORK}/t.ini" a k "a${emoji}b")
file(READ "${WORK}/t.ini" hex HEX)
if(NOT hex MATCHES "3d0061003dd800de62000d00")
  message(FATAL_ERROR "the value was not stored as a surrogate pair: ${hex}")
endif()

# Comments and blank lines of a hand-written file stay where they are.
file(WRITE "${WORK}/notes.ini" "; written by hand\n\n[Net]  ; the network\n; the port\nPort=80 ; default\n\n[UI]\nScale=2\n")
run(0 profile set "${WORK}/notes.ini" net port 6112)
run(0 profile list "${WORK}/notes.ini")
if(NOT RUN_OUT STREQUAL "; written by hand\n\n[Net] ; the network\n; the port\nPort=6112 ; default\n\n[UI]\nScale=2\n")
  message(FATAL_ERROR "comments moved or went missing:\n${RUN_OUT}")
endif()

# A save removes what a killed save of the same file left behind; the
# files of live processes stay.
execute_process(COMMAND sh -c "echo $$" OUTPUT_VARIABLE deadPid OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND sh -c "echo $PPID" OUTPUT_VARIABLE livePid OUTPUT_STRIP_TRAILING_WHITESPACE)
file(WRITE "${WORK}/notes.ini.~${deadPid}.0.tmp" "x")
file(WRITE "${WORK}/notes.ini.~${livePid}.0.tmp" "x")
run(0 profile set "${WORK}/notes.ini" UI Scale 3)
if(EXISTS "${WORK}/notes.ini.~${deadPid}.0.tmp" OR NOT EXISTS "${WORK}/notes.ini.~${livePid}.0.tmp")
  message(FATAL_ERROR "stale temporary files were not sorted out")
endif()
file(REMOVE "${WORK}/notes.ini.~${livePid}.0.tmp")

# Every name the file system takes can be saved, the longest too (the
# temporary name beside it stays within the limit).
foreach(length 240 249 255)
  string(REPEAT "p" ${length} longName)
  run(0 profile set "${WORK}/${longName}" a k ${length})
  expect_get("${WORK}/${longName}" a k ${length})
  file(GLOB leftovers "${WORK}/${longName}?*" "${WORK}/ppppppppp*.tmp")
  if(leftovers)
    message(FATAL_ERROR "a save of a ${length}-byte name left '${leftovers}'")
  endif()
  file(REMOVE "${WORK}/${longName}")
endforeach()

# Errors.
run(NONZERO profile get "${WORK}" a b)
expect_err("is a directory")
run(NONZERO profile set "${WORK}" a b c)
expect_err("is a directory")
run(2 profile list "${ini}" --position 1)
run(2 profile get "${ini}" Prefs -Volume)
expect_err("unknown option")
run(NONZERO profile get "${ini}" Prefs Missing)
run(NONZERO profile get "${ini}" NoSection Volume)
run(NONZERO profile get "${WORK}/missing.ini" Prefs Volume)
run(NONZERO profile list "${WORK}/missing.ini")
run(NONZERO profile list "${WORK}")
run(NONZERO profile set "${ini}" "Bad]Section" Key 1)
run(NONZERO profile set "${ini}" Prefs "bad=key" 1)
run(NONZERO profile set "${ini}" Prefs "" 1)
run(NONZERO profile set "${WORK}/no/such/dir.ini" Prefs Key 1)
run(NONZERO profile set "${WORK}" Prefs Key 1)
run(NONZERO profile get "${ini}" Prefs)
run(NONZERO profile set "${ini}" Prefs Key)
run(NONZERO profile list "${ini}" extra)
run(NONZERO profile get --position x "${ini}" Prefs Volume)
run(NONZERO profile frob "${ini}")
run(NONZERO profile)
expect_get("${ini}" Prefs Volume 65)

# No temporary files were left beside the profile.
file(GLOB left "${WORK}/Prefs.ini*")
list(LENGTH left count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "files left beside the profile: ${left}")
endif()
