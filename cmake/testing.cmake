# GoogleTest and the helper that every test executable is made with. A cross build compiles
# GoogleTest from the sources Debian's googletest package installs.
if(NOT WADCARVE_BUILD_TESTS)
  return()
endif()
enable_testing()
if(CMAKE_CROSSCOMPILING)
  set(WADCARVE_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${WADCARVE_GOOGLETEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest
                   EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# wadcarve_add_test(<name> <libraries> <sources>...): a GoogleTest executable whose tests are
# each registered with CTest, with a timeout, so that a test that blocks fails instead of
# holding up the run.
function(wadcarve_add_test name libraries)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ${libraries} GTest::gtest_main wadcarve_warnings)
  if(EMSCRIPTEN)
    # Under Node, with the machine's files, and room to grow; the WebAssembly inside the script,
    # which this Node would otherwise try to fetch as a URL.
    target_link_options(${name} PRIVATE -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sSINGLE_FILE=1
                                        -sEXIT_RUNTIME=1)
  endif()
  # The first run under wine boots its prefix, which takes longer than discovery usually may.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT 300)
endfunction()

# Paths compiled into the tests; a Windows build under wine reaches them through drive Z:.
function(wadcarve_test_path variable path)
  if(WIN32 AND CMAKE_CROSSCOMPILING AND NOT CMAKE_HOST_WIN32)
    set(path "Z:${path}")
  endif()
  set(${variable} "${path}" PARENT_SCOPE)
endfunction()
