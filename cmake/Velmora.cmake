# Helpers shared by every folder: one static library per src folder, one test program per tests folder.

set(VELMORA_PCH_HEADERS
  <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash> <QtCore/QMap>
  <QtCore/QDateTime> <QtCore/QObject> <QtCore/QVariant> <QtCore/QStringList>
  <memory> <vector> <functional> <string> <mutex> <atomic>)

# velmora_library(<name> [DEPS targets...])
# Builds velmora_<name> from every .cpp/.h below the calling folder.
function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(velmora_${name} STATIC ${sources})
  target_include_directories(velmora_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(velmora_${name} PUBLIC ${ARG_DEPS})
  velmora_use_pch(velmora_${name})
  velmora_layer(velmora_${name})
endfunction()

# velmora_layer(<target>): the calling folder under src/ (with its subfolders, but for the layers inside
# it) is the layer <target>. Its files may include only its own headers and those of the layers it links,
# directly or through them: a lower layer never includes a higher one. The test
# Layers.IncludeOnlyTheLayersTheyLink checks every file (cmake/check_layers.cmake), so an upward include
# fails the run even where it would compile.
function(velmora_layer target)
  file(RELATIVE_PATH dir ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY VELMORA_LAYERS "${dir}=${target}")
  get_property(scheduled GLOBAL PROPERTY VELMORA_LAYER_CHECK)
  if(NOT scheduled)
    set_property(GLOBAL PROPERTY VELMORA_LAYER_CHECK ON)
    # Once every folder is read, when all layers and their links are known.
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL velmora_layer_check)
  endif()
endfunction()

function(velmora_layer_check)
  get_property(layers GLOBAL PROPERTY VELMORA_LAYERS)
  foreach(entry ${layers})
    string(REPLACE "=" ";" pair ${entry})
    list(GET pair 0 dir)
    list(GET pair 1 target)
    set(dir_of_${target} ${dir})
  endforeach()
  set(lines "")
  foreach(entry ${layers})
    string(REPLACE "=" ";" pair ${entry})
    list(GET pair 0 dir)
    list(GET pair 1 target)
    set(todo ${target})
    set(below "")
    while(todo)
      list(POP_FRONT todo current)
      get_target_property(links ${current} LINK_LIBRARIES)
      foreach(link IN LISTS links)
        if(DEFINED dir_of_${link} AND NOT dir_of_${link} IN_LIST below)
          list(APPEND below ${dir_of_${link}})
          list(APPEND todo ${link})
        endif()
      endforeach()
    endwhile()
    list(JOIN below "," below)
    string(APPEND lines "${dir}=${below}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/layers.txt "${lines}")
  add_test(NAME Layers.IncludeOnlyTheLayersTheyLink
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DLAYERS=${CMAKE_BINARY_DIR}/layers.txt
                   -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake)
endfunction()

# One precompiled header serves every library, simulator and benchmark (made by velmora_runtime, the
# lowest layer) and one, with GoogleTest, every test program and test helper (made by velmora_test_support):
# all are compiled with the same flags, so each header is compiled twice in all, not once a target. The
# compiler says so (-Winvalid-pch) should a target's flags ever make it unusable.
function(velmora_use_pch target)
  if(target STREQUAL "velmora_runtime")
    target_precompile_headers(${target} PRIVATE ${VELMORA_PCH_HEADERS})
  else()
    # Set once every folder is read: the target that makes the header may be defined in a later one.
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL
                   set_property TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM velmora_runtime)
  endif()
endfunction()

function(velmora_use_test_pch target)
  if(target STREQUAL "velmora_test_support")
    target_precompile_headers(${target} PRIVATE ${VELMORA_PCH_HEADERS} <gtest/gtest.h>)
  else()
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL
                   set_property TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM velmora_test_support)
  endif()
endfunction()

# velmora_test_helpers(<name> SOURCES files... DEPS targets...)
# Helpers of a test folder that other test programs and benchmarks use too (a fixture, a simulator's
# sign-in), built once as velmora_<name>_test_helpers: the folder's own test program leaves them out of
# its sources and links the library, as the others do. Call it before velmora_test_suite.
function(velmora_test_helpers name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target velmora_${name}_test_helpers)
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC velmora_test_support ${ARG_DEPS} GTest::gmock)
  velmora_use_test_pch(${target})
  set_property(DIRECTORY APPEND PROPERTY VELMORA_TEST_HELPER_SOURCES ${ARG_SOURCES})
  set_property(DIRECTORY APPEND PROPERTY VELMORA_TEST_HELPER_TARGETS ${target})
endfunction()

# velmora_test_suite(<name> [DEPS targets...] [GUI | APPLICATION])
# One test program velmora_<name>_tests from every *_test.cpp (and helper .cpp) below the calling folder,
# with the shared test main and support code; each test is discovered by CTest. APPLICATION runs the
# tests under the program's own application object (a GUI suite whose errors in event handlers are
# handled as the program handles them).
function(velmora_test_suite name)
  cmake_parse_arguments(ARG "GUI;APPLICATION" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  get_directory_property(helper_sources VELMORA_TEST_HELPER_SOURCES)
  get_directory_property(helper_targets VELMORA_TEST_HELPER_TARGETS)
  if(helper_sources)
    list(REMOVE_ITEM sources ${helper_sources})
  endif()
  set(target velmora_${name}_tests)
  add_executable(${target} ${sources})
  # The folder's shared test headers stay at its top; its tests sit in subfolders by subject.
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${helper_targets} velmora_test_support ${ARG_DEPS} GTest::gmock)
  if(ARG_APPLICATION)
    target_compile_definitions(${target} PRIVATE VELMORA_TEST_GUI=1)
    target_link_libraries(${target} PRIVATE velmora_test_main_app velmora_ui Qt6::Widgets)
  elseif(ARG_GUI)
    target_compile_definitions(${target} PRIVATE VELMORA_TEST_GUI=1)
    target_link_libraries(${target} PRIVATE velmora_test_main_gui Qt6::Widgets)
  else()
    target_link_libraries(${target} PRIVATE velmora_test_main)
  endif()
  velmora_use_test_pch(${target})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "VELMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR};VELMORA_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# velmora_benchmark(<name> SOURCES files... [DEPS targets...]): a Google Benchmark program under bench/.
function(velmora_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  velmora_use_pch(${name})
endfunction()

include(GoogleTest)

# velmora_subdirectories([folder]): every folder below folder (default: the calling one) that has a
# CMakeLists.txt, in name order (the top folders, bench/, a layer of several libraries like src/adapters).
function(velmora_subdirectories)
  set(parent ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARGC GREATER 0)
    set(parent ${ARGV0})
  endif()
  file(GLOB children LIST_DIRECTORIES true ${parent}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
