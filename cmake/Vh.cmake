# Helpers that turn the source layout into targets.
#
# A module is a folder with a CMakeLists.txt of its own that calls vh_module
# (a library) or vh_program (an executable). Its sources are the .cpp files
# below the folder, except those below a nested folder that is a module of
# its own. DEPS names the modules it builds on; they lie in lower layers
# (HACKING.md, checked by tools/layercheck.py).

# vh_layer_check(): the target VhLayerCheck, which runs tools/layercheck.py
# whenever a source, a module's CMakeLists.txt or the check changes. Every
# module and program depends on it, so an upward include or a dependency
# its module does not declare fails the build before anything compiles.
function(vh_layer_check)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(inputs)
  foreach(root Base Platform Net Engine Vh Apps)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${root}/*.h
         ${PROJECT_SOURCE_DIR}/${root}/*.cpp ${PROJECT_SOURCE_DIR}/${root}/*.inc
         ${PROJECT_SOURCE_DIR}/${root}/CMakeLists.txt)
    list(APPEND inputs ${found})
  endforeach()
  set(stamp ${PROJECT_BINARY_DIR}/layercheck.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/layercheck.py --stamp ${stamp}
            ${PROJECT_SOURCE_DIR}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/layercheck.py ${inputs}
    COMMENT "Checking the layers and the declared dependencies"
    VERBATIM)
  add_custom_target(VhLayerCheck DEPENDS ${stamp})
endfunction()

# _vh_module_sources(OUT): the .cpp files of the module in the current folder.
function(_vh_module_sources out)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*.cpp)
  file(GLOB_RECURSE nested LIST_DIRECTORIES false CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
  foreach(list IN LISTS nested)
    get_filename_component(sub ${list} DIRECTORY)
    list(FILTER files EXCLUDE REGEX "^${sub}/")
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# vh_library_pch(): the target VhLibPch, one precompiled header of the heavy
# standard headers (<thread>, <algorithm>, <string>, ...) that the graphics
# core's, the map's and the models' headers bring into every source of the
# engine's larger modules. A module whose sources include them opts in with
# vh_use_library_pch after its vh_module; loading the header costs a source
# that includes little more than it saves, so the rest compile alone. The
# users reuse its .gch, so their compile options must stay those of this
# target: it is made after the project-wide options, and every user compiles
# with -pthread as it does (-Winvalid-pch, an error under VH_WERROR, catches
# a mismatch). A force-included header hides a missing standard include from
# the build: VH_LIB_PCH=OFF builds each source alone.
option(VH_LIB_PCH "Compile the libraries with one shared precompiled header" ON)
function(vh_library_pch)
  if(NOT VH_LIB_PCH)
    return()
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/VhLibPch.cpp "")
  add_library(VhLibPch OBJECT ${PROJECT_BINARY_DIR}/VhLibPch.cpp)
  target_compile_options(VhLibPch PRIVATE -pthread)
  target_precompile_headers(VhLibPch PRIVATE
    <algorithm> <atomic> <bit> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
    <limits> <new> <string> <thread> <type_traits> <utility> <vector>)
endfunction()

# vh_use_library_pch(TARGET): TARGET compiles with VhLibPch (when it is on).
function(vh_use_library_pch target)
  if(TARGET VhLibPch)
    target_compile_options(${target} PRIVATE -pthread)
    target_precompile_headers(${target} REUSE_FROM VhLibPch)
  endif()
endfunction()

# Library sources compiled in batches, as the tests' are (VH_UNITY_TESTS):
# a batch of a library's sources is one translation unit that parses the
# headers they share once. So the names at file scope of the sources of one
# library (static functions and variables, unnamed namespaces, constants,
# macros a source defines and leaves defined, using-directives) must differ
# from each other's, and from the locals of the other sources (-Wshadow):
# name them after their file (HACKING.md, Build). A source that cannot share
# a batch opts out with the source property SKIP_UNITY_BUILD_INCLUSION in its
# module's CMakeLists.txt and a comment saying why. -DVH_UNITY_LIBS=OFF
# builds each source alone, as make lint's build does (clang-tidy reads each
# source's own compile command).
option(VH_UNITY_LIBS "Compile each library's sources in batches" ON)
set(VH_UNITY_LIBS_BATCH 16 CACHE STRING "Sources per batch of a library (0: the whole library)")

# vh_module(NAME [DEPS modules...]): the static library of this folder's
# module (a header-only module becomes an interface library).
function(vh_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  _vh_module_sources(sources)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    if(VH_UNITY_LIBS)
      set_target_properties(${name} PROPERTIES UNITY_BUILD ON
                                               UNITY_BUILD_BATCH_SIZE ${VH_UNITY_LIBS_BATCH})
      # GCC sees a class of one source with a member of its unnamed
      # namespace's type as in a header.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
      endif()
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  add_dependencies(${name} VhLayerCheck)
endfunction()

# vh_program(NAME [DEPS modules...]): an executable from this folder.
function(vh_program name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  _vh_module_sources(sources)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  add_dependencies(${name} VhLayerCheck)
endfunction()

# vh_add_modules(roots...): adds every module below the given top folders.
function(vh_add_modules)
  foreach(root IN LISTS ARGN)
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${root}/CMakeLists.txt)
    list(SORT lists)
    foreach(list IN LISTS lists)
      get_filename_component(dir ${list} DIRECTORY)
      add_subdirectory(${dir})
    endforeach()
  endforeach()
endfunction()

# vh_tests(NAME DIRS dirs... [EXCLUDE dirs...] LIBS modules... [SHARDS Suite=N...]
#          [THREADS suites...] [ALONE suites...] [BATCH n]):
# one GoogleTest binary for a group of modules, from every .cpp below the test
# folders that mirror them. ctest runs it as one process per test suite (a
# suite of many cases as a few shards; SHARDS sets a suite's shard count),
# registered after each link by cmake/VhTestSuites.cmake. THREADS names the
# suites that start threads (each a regular expression for whole suite
# names, ALL for every suite): they get the ctest label `threads`, which
# `make tsan` runs under ThreadSanitizer. ALONE names suites (regular
# expressions) that get an entry of their own instead of sharing one with the
# small suites beside them: a recorded run of the client needs the entry's
# whole time on a loaded machine.
set(VH_TEST_SHARD_CASES 40 CACHE STRING "Enabled cases per ctest entry above which a suite is sharded")
# Test sources compiled in batches: every test file instantiates the test
# framework's templates again, which costs more than most tests themselves.
# A batch is one translation unit, so names at file scope (the unnamed
# namespaces too) must differ between the test files of one binary. Every
# batch loads the test header anew and compiles its own copies of the inline
# and template code its files share, so fewer, larger batches cost less in
# all: BATCH raises a binary's batch size from 16 where its files' names
# allow it (a larger batch costs more memory, and a longer last step).
option(VH_UNITY_TESTS "Compile each test binary's sources in batches" ON)
function(vh_tests name)
  cmake_parse_arguments(ARG "" "BATCH" "DIRS;EXCLUDE;LIBS;SHARDS;THREADS;ALONE" ${ARGN})
  if(NOT ARG_BATCH)
    set(ARG_BATCH 16)
  endif()
  list(TRANSFORM ARG_THREADS REPLACE "^ALL$" ".*")
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${ex}/")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE VH_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  # Every test binary shares one precompiled header (the test framework and
  # the standard library); see VhTestPch in tests/CMakeLists.txt.
  if(TARGET VhTestPch)
    target_compile_options(${name} PRIVATE -pthread)
    target_precompile_headers(${name} REUSE_FROM VhTestPch)
  endif()
  if(VH_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ARG_BATCH})
    # Fixtures in a file's unnamed namespace are seen as in a header.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  # Crash reports of death tests land in the build tree, not the user's data
  # folder. OpenAL Soft opens its "No Output" device (the machines have no sound
  # card), from a configuration of our own rather than an alsoft.conf lying about.
  file(WRITE ${CMAKE_BINARY_DIR}/alsoft-null.conf "[general]\ndrivers=null\n")
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${name}> -DOUT=${ctest_file}
            "-DENV=XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data-home$<SEMICOLON>ALSOFT_DRIVERS=null$<SEMICOLON>ALSOFT_CONF=${CMAKE_BINARY_DIR}/alsoft-null.conf"
            -DTIMEOUT=300
            -DSHARD_CASES=${VH_TEST_SHARD_CASES} "-DSHARDS=${ARG_SHARDS}"
            "-DTHREADS=${ARG_THREADS}" "-DALONE=${ARG_ALONE}"
            -P ${PROJECT_SOURCE_DIR}/cmake/VhTestSuites.cmake
    BYPRODUCTS ${ctest_file}
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
       "if(EXISTS \"${ctest_file}\")\n  include(\"${ctest_file}\")\n"
       "else()\n  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# vh_glsl_strings(TARGET FOLDER OUTPUT): the GLSL ES programs of FOLDER
# (*.vert, *.frag) become string constants GR_SHADER_<NAME>_<KIND> in the
# generated header OUTPUT (a path below the build tree's generated/ folder),
# which TARGET includes privately. The programs join the global property
# VH_GLSL_PROGRAMS, which the tests compile with glslang.
function(vh_glsl_strings target folder output)
  file(GLOB shaders CONFIGURE_DEPENDS ${folder}/*.vert ${folder}/*.frag)
  file(RELATIVE_PATH from ${PROJECT_SOURCE_DIR} ${folder})
  set(text "// Generated from ${from} by cmake/Vh.cmake.\n#pragma once\n")
  foreach(shader ${shaders})
    get_filename_component(base ${shader} NAME_WE)
    get_filename_component(ext ${shader} EXT)
    string(REGEX REPLACE "([a-z])([A-Z])" "\\1_\\2" symbol ${base})
    string(TOUPPER "GR_SHADER_${symbol}_${ext}" symbol)
    string(REPLACE "." "" symbol ${symbol})
    file(READ ${shader} source)
    string(APPEND text "inline constexpr char ${symbol}[] = R\"glsl(${source})glsl\";\n")
  endforeach()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/${output} CONTENT "${text}" @ONLY)
  # The strings are written at configure time: an edited program re-runs it.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${shaders})
  target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/generated)
  set_property(GLOBAL APPEND PROPERTY VH_GLSL_PROGRAMS ${shaders})
endfunction()
