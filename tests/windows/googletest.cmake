# GoogleTest for the Windows cross build: compiled for the target from Debian's
# sources (package googletest), linked statically like every test program.
set(FERROW_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
if(NOT EXISTS ${FERROW_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${FERROW_GTEST_SOURCE_DIR}: "
                      "run scripts/install-deps.sh --windows")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# Windows threads through GoogleTest's own port, not pthreads.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${FERROW_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The names find_package(GTest) gives in the native build.
set(aliases gtest:gtest gtest_main:gtest_main gmock:gmock gmock_main:gmock_main GTest:gtest
            Main:gtest_main)
foreach(pair IN LISTS aliases)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 alias)
  list(GET pair 1 lib)
  if(NOT TARGET GTest::${alias})
    add_library(GTest::${alias} ALIAS ${lib})
  endif()
endforeach()

# Listing a program's tests means starting it under Wine: do it when CTest
# runs, not at every link.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
