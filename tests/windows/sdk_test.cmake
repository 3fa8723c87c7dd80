# The Windows SDK as it is handed on: installs the build stripped into an empty
# prefix, checks the installed ferrow.p like the built one and runs the DLL and
# module tests against it under Wine, then cross-builds the third-party plug-in
# project of tests/install/consumer against the prefix and checks and runs what
# it made.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=...
#         -DTOOLCHAIN=... -DOBJDUMP=... -DEMULATOR="wine-run.sh|prefix"
#         -DTEST_PROGRAMS="a.exe|b.exe" -P sdk_test.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR SOURCE_DIR WORK_DIR GENERATOR TOOLCHAIN OBJDUMP EMULATOR TEST_PROGRAMS)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "sdk_test.cmake needs -D${var}=...")
  endif()
endforeach()
string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" test_programs "${TEST_PROGRAMS}")

set(prefix ${WORK_DIR}/prefix)
set(consumer_build ${WORK_DIR}/consumer-build)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${step} failed (${status}):\n${ARGN}\n${out}\n${err}")
  endif()
endfunction()

function(check_dll step file)
  run("${step}" ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DDLL=${file}
      -P ${CMAKE_CURRENT_LIST_DIR}/check_dll.cmake)
endfunction()

run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --strip)

# The installed module is the one to copy into the host: the same checks as
# the built file, and the same tests against it.
check_dll("checking the installed ferrow.p" ${prefix}/ferrow.p)
foreach(program IN LISTS test_programs)
  run("${program} against the installed ferrow.p"
      ${CMAKE_COMMAND} -E env FERROW_MODULE=${prefix}/ferrow.p ${emulator} ${program})
endforeach()

# A plug-in of someone else's, cross-built on the installed library. The
# toolchain file finds packages only for the target, so the package is named.
run("configuring the consumer" ${CMAKE_COMMAND}
    -S ${SOURCE_DIR}/tests/install/consumer -B ${consumer_build} -G ${GENERATOR}
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
    -Dmodeler_library_DIR=${prefix}/lib/cmake/modeler_library)
run("building the consumer" ${CMAKE_COMMAND} --build ${consumer_build})
check_dll("checking the consumer's tidy.p" ${consumer_build}/tidy.p)
run("running sdk_smoke.exe" ${emulator} ${consumer_build}/sdk_smoke.exe)

message(STATUS "Windows SDK installed at ${prefix}; consumer built in ${consumer_build}")
