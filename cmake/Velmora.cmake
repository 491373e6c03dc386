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
  target_precompile_headers(velmora_${name} PRIVATE ${VELMORA_PCH_HEADERS})
endfunction()

# velmora_test_suite(<name> [DEPS targets...] [GUI])
# One test program velmora_<name>_tests from every *_test.cpp (and helper .cpp) below the calling folder,
# with the shared test main and support code; each test is discovered by CTest.
function(velmora_test_suite name)
  cmake_parse_arguments(ARG "GUI" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(target velmora_${name}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE velmora_test_support ${ARG_DEPS} GTest::gmock)
  if(ARG_GUI)
    target_compile_definitions(${target} PRIVATE VELMORA_TEST_GUI=1)
    target_link_libraries(${target} PRIVATE Qt6::Widgets)
  endif()
  target_precompile_headers(${target} PRIVATE ${VELMORA_PCH_HEADERS} <gtest/gtest.h>)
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
