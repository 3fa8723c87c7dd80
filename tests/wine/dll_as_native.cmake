# A Windows DLL under `modhost run`, against the same module built natively:
# ferrow.p's clean-up of every bundled example mesh gives the same bytes and
# the same JSON summary, so does each example plug-in on examples/defects.obj,
# and each faulty module ends with the same exit code
# and message as its native twin. A fault only the 32-bit build can have (a
# wrong calling convention) is named as a contract fault there. Every run is held by modhost's own sandbox
# (its process-count limit and, here, a --timeout).
#   cmake -DMODHOST=... -DNATIVE_BUILD=... -DWINDOWS_BUILD=... -DEXAMPLES=...
#         -DFAULTS=a;b -DDLL_ONLY_FAULTS=c -DEXAMPLE_RUNS=name:arg:arg;... -DWORK_DIR=... -P dll_as_native.cmake
if(DEFINED ENV{FERROW_WINDOWS_BUILD})
  set(WINDOWS_BUILD $ENV{FERROW_WINDOWS_BUILD})
endif()
set(missing)
foreach(file ${WINDOWS_BUILD}/ferrow.p ${WINDOWS_BUILD}/modhost-win32-child.exe)
  if(NOT EXISTS ${file})
    list(APPEND missing ${file})
  endif()
endforeach()
find_program(WINE wine)
if(NOT WINE)
  list(APPEND missing wine)
endif()
if(missing)
  if("$ENV{FERROW_REQUIRE_WINE}" STREQUAL "1")
    message(FATAL_ERROR "missing: ${missing} (build the windows-i686 preset first)")
  endif()
  message("wine.dll_as_native: skipped: no ${missing}; scripts/test-windows.sh builds them")
  return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/native ${WORK_DIR}/dll)
set(ENV{MODHOST_WIN32_CHILD} ${WINDOWS_BUILD}/modhost-win32-child.exe)

# Runs modhost with the module of one side, in that side's folder; sets
# <side>_code, <side>_out and <side>_err, the module's path as MODULE, the
# commands' times and the count of processes left running left out.
function(run_side side module)
  execute_process(COMMAND ${MODHOST} run ${module} ${ARGN}
                  WORKING_DIRECTORY ${WORK_DIR}/${side}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  foreach(stream out err)
    string(REPLACE "${module}" "MODULE" ${stream} "${${stream}}")
    string(REGEX REPLACE "\"seconds\": [-+.e0-9]+" "\"seconds\": T" ${stream} "${${stream}}")
    # How many processes a module left running: Wine's count its own too.
    string(REGEX REPLACE "\\(([0-9]+) killed\\)" "(N killed)" ${stream} "${${stream}}")
  endforeach()
  set(${side}_code "${code}" PARENT_SCOPE)
  set(${side}_out "${out}" PARENT_SCOPE)
  set(${side}_err "${err}" PARENT_SCOPE)
endfunction()

function(expect_same what)
  if(NOT native_code STREQUAL dll_code)
    message(SEND_ERROR "${what}: the DLL exited ${dll_code}, the native module ${native_code}\n"
                       "DLL: ${dll_err}\nnative: ${native_err}")
  endif()
  foreach(stream out err)
    if(NOT native_${stream} STREQUAL dll_${stream})
      message(SEND_ERROR "${what}: standard ${stream} differs\nDLL:\n${dll_${stream}}\n"
                         "native:\n${native_${stream}}")
    endif()
  endforeach()
endfunction()

file(GLOB meshes ${EXAMPLES}/*.obj ${EXAMPLES}/*.ply ${EXAMPLES}/*.stl ${EXAMPLES}/*.off)
list(LENGTH meshes mesh_count)
if(mesh_count EQUAL 0)
  message(FATAL_ERROR "no example mesh in ${EXAMPLES}")
endif()
foreach(mesh ${meshes})
  get_filename_component(name ${mesh} NAME)
  run_side(native ${NATIVE_BUILD}/ferrow.p ${mesh} -o ${name} --json)
  run_side(dll ${WINDOWS_BUILD}/ferrow.p ${mesh} -o ${name} --json)
  expect_same(${name})
  if(NOT native_code EQUAL 0)
    message(SEND_ERROR "${name}: the native clean-up failed: ${native_err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/native/${name}
                          ${WORK_DIR}/dll/${name} RESULT_VARIABLE differ)
  if(differ)
    message(SEND_ERROR "${name}: the DLL's output differs from the native module's")
  endif()
endforeach()

foreach(run ${EXAMPLE_RUNS})
  string(REPLACE ":" ";" words ${run})
  list(POP_FRONT words example)
  run_side(native ${NATIVE_BUILD}/wine-modules/${example}.p ${EXAMPLES}/defects.obj
           -o ${example}.obj --json ${words})
  run_side(dll ${WINDOWS_BUILD}/wine-modules/${example}.p ${EXAMPLES}/defects.obj
           -o ${example}.obj --json ${words})
  expect_same(${example})
  if(NOT native_code EQUAL 0)
    message(SEND_ERROR "${example}: the native run failed: ${native_err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/native/${example}.obj
                          ${WORK_DIR}/dll/${example}.obj RESULT_VARIABLE differ)
  if(differ)
    message(SEND_ERROR "${example}: the DLL's output differs from the native module's")
  endif()
endforeach()

foreach(fault ${FAULTS})
  run_side(native ${NATIVE_BUILD}/wine-modules/faulty_${fault}.p ${EXAMPLES}/defects.obj
           -o out.obj --timeout 3)
  run_side(dll ${WINDOWS_BUILD}/wine-modules/faulty_${fault}.p ${EXAMPLES}/defects.obj
           -o out.obj --timeout 3)
  expect_same(faulty_${fault})
  if(native_code EQUAL 0)
    message(SEND_ERROR "faulty_${fault}: the native twin passed")
  endif()
  foreach(side native dll)
    if(EXISTS ${WORK_DIR}/${side}/out.obj)
      message(SEND_ERROR "faulty_${fault}: the ${side} run wrote its output")
    endif()
  endforeach()
endforeach()

foreach(fault ${DLL_ONLY_FAULTS})
  string(REPLACE "_" "-" id ${fault})
  foreach(side native dll)
    if(side STREQUAL native)
      set(build ${NATIVE_BUILD})
    else()
      set(build ${WINDOWS_BUILD})
    endif()
    file(REMOVE ${WORK_DIR}/${side}/out.obj)
    run_side(${side} ${build}/wine-modules/faulty_${fault}.p ${EXAMPLES}/defects.obj
             -o out.obj --timeout 10 --json)
  endforeach()
  if(NOT native_code EQUAL 0)
    message(SEND_ERROR "faulty_${fault}: the native twin exited ${native_code}: ${native_err}")
  endif()
  string(JSON found ERROR_VARIABLE no_fault GET "${dll_out}" fault)
  if(NOT dll_code EQUAL 1 OR NOT found STREQUAL id)
    message(SEND_ERROR "faulty_${fault}: the DLL exited ${dll_code}, not 1 with ${id}\n"
                       "${dll_out}\n${dll_err}")
  endif()
  if(EXISTS ${WORK_DIR}/dll/out.obj)
    message(SEND_ERROR "faulty_${fault}: the DLL's run wrote its output")
  endif()
endforeach()
