# The example plug-ins as 32-bit Windows DLLs, built the way the guide says: the
# Windows build installed stripped into an empty prefix, then each example
# configured with its own `windows-i686` preset (MODELER_SDK_WINDOWS names the
# prefix; the preset takes the toolchain file installed there), built in a
# fresh folder and checked like ferrow.p: a PE32 DLL exporting `_mod_descrip`
# alone and importing from system DLLs only. With RUNNER each DLL is then
# loaded and its command activated under Wine on the host kit.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DOBJDUMP=...
#         [-DRUNNER=run_module.exe -DEMULATOR="wine-run.sh|prefix"] -P examples_test.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR SOURCE_DIR WORK_DIR OBJDUMP)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "examples_test.cmake needs -D${var}=...")
  endif()
endforeach()

string(REPLACE "|" ";" emulator "${EMULATOR}")
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${step} failed (${status}):\n${ARGN}\n${out}\n${err}")
  endif()
endfunction()

run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --strip)

file(GLOB examples LIST_DIRECTORIES true ${SOURCE_DIR}/examples/plugins/*)
set(built 0)
foreach(dir IN LISTS examples)
  if(NOT EXISTS ${dir}/CMakePresets.json)
    continue()
  endif()
  get_filename_component(example ${dir} NAME)
  set(build ${WORK_DIR}/${example})
  run("configuring ${example} with its windows-i686 preset"
      ${CMAKE_COMMAND} -E env MODELER_SDK_WINDOWS=${prefix}
      ${CMAKE_COMMAND} -S ${dir} --preset windows-i686 -B ${build})
  run("building ${example}" ${CMAKE_COMMAND} --build ${build})
  run("checking ${example}.p" ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DDLL=${build}/${example}.p
      -P ${CMAKE_CURRENT_LIST_DIR}/check_dll.cmake)
  if(RUNNER)
    # The server name: the first HALVANE_COMMAND_SERVER of the example's source.
    file(GLOB sources ${dir}/*.c ${dir}/*.cpp)
    file(STRINGS ${sources} line REGEX "HALVANE_COMMAND_SERVER\\(\"[^\"]+\"")
    string(REGEX MATCH "HALVANE_COMMAND_SERVER\\(\"([^\"]+)\"" found "${line}")
    run("running ${example}.p under Wine" ${emulator} ${RUNNER} ${build}/${example}.p
        ${CMAKE_MATCH_1})
  endif()
  math(EXPR built "${built} + 1")
endforeach()
if(built EQUAL 0)
  message(FATAL_ERROR "no example with a CMakePresets.json under ${SOURCE_DIR}/examples/plugins")
endif()
message(STATUS "${built} examples built as Windows DLLs on ${prefix}")
