# Helpers that turn the source layout into targets.

# _vh_collect(OUT PATTERN dirs... [EXCLUDE dirs...]): every file matching
# PATTERN below the given folders, minus those below an excluded folder.
function(_vh_collect out pattern)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  set(files)
  foreach(dir IN LISTS ARG_UNPARSED_ARGUMENTS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/${pattern})
    list(APPEND files ${found})
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER files EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${ex}/")
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# vh_subsystem(NAME dirs... [EXCLUDE dirs...]): a static library of a subsystem.
function(vh_subsystem name)
  _vh_collect(sources "*.cpp" ${ARGN})
  # Programs (a main() of their own) live in folders named by vh_program.
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# vh_program(NAME dir libs...): an executable from one folder.
function(vh_program name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()

# vh_tests(NAME lib dirs... [EXCLUDE dirs...]): one GoogleTest binary per subsystem.
function(vh_tests name lib)
  _vh_collect(sources "*.cpp" ${ARGN})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${lib} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE VH_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
  # Crash reports of death tests land in the build tree, not the user's data folder.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300
                                  ENVIRONMENT "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data-home")
endfunction()
