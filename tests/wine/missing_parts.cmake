# `modhost run` and `modhost check` of a Windows DLL where Wine or the Windows
# child is missing: exit 4, a message that says what to install or build, and
# no file written.
#   cmake -DMODHOST=... -DDLL=... -DMESH=... -DWORK_DIR=... -P missing_parts.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/empty-path)
file(COPY ${MESH} DESTINATION ${WORK_DIR})
get_filename_component(mesh ${MESH} NAME)

# COMMAND is run or check; PATTERN follows the message's start.
function(expect_refused command what pattern)
  if(command STREQUAL run)
    set(words run ${DLL} ${mesh} -o out.obj)
    set(start "^modhost: error: [^\n]*faulty_crash.p: ")
  else()
    set(words check ${DLL})
    set(start "^modhost check: [^\n]*faulty_crash.p: ")
  endif()
  set(pattern "${start}${pattern}")
  set(what "modhost ${command}, ${what}")
  execute_process(COMMAND ${ARGN} ${MODHOST} ${words}
                  WORKING_DIRECTORY ${WORK_DIR}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 4)
    message(SEND_ERROR "${what}: exit ${code}, not 4\n${out}${err}")
  endif()
  if(NOT err MATCHES "${pattern}")
    message(SEND_ERROR "${what}: the message does not match ${pattern}:\n${err}")
  endif()
  file(GLOB left RELATIVE ${WORK_DIR} ${WORK_DIR}/*)
  set(before empty-path ${mesh})
  list(SORT left)
  list(SORT before)
  if(NOT left STREQUAL before)
    message(SEND_ERROR "${what}: the folder holds ${left}")
  endif()
endfunction()

foreach(command run check)
  expect_refused(${command} "no Windows child"
    "running a Windows DLL needs modhost's 32-bit Windows child modhost-win32-child.exe, not found \\(looked for /nowhere/child.exe\\): build it with `cmake --preset windows-i686 [^\n]*MODHOST_WIN32_CHILD\n$"
    ${CMAKE_COMMAND} -E env MODHOST_WIN32_CHILD=/nowhere/child.exe)
  expect_refused(${command} "no Wine"
    "running a Windows DLL needs Wine, which is not installed: apt-get install wine wine32"
    ${CMAKE_COMMAND} -E env PATH=${WORK_DIR}/empty-path)
endforeach()
