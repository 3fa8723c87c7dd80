# One example plug-in from nothing to a validated, working module: installs the
# build into an empty prefix, configures and builds the example against it in
# a fresh folder, runs `modhost check` (every check must pass) and `modhost run`
# on MESH, whose report must be EXPECTED (paths shown as MODULE, IN and OUT).
#   cmake -DBUILD_DIR=... -DEXAMPLE_DIR=... -DEXAMPLE=... -DWORK_DIR=... -DGENERATOR=...
#         -DC_COMPILER=... -DCXX_COMPILER=... -DMODHOST=... -DMESH=... -DEXPECTED=...
#         [-DCONFIG=...] [-DRUN_ARGS="a|b"] [-DWRITES=file] [-DSAYS=regex]
#         -P example_test.cmake
foreach(var BUILD_DIR EXAMPLE_DIR EXAMPLE WORK_DIR GENERATOR C_COMPILER CXX_COMPILER MODHOST MESH
            EXPECTED)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "example_test.cmake needs -D${var}=...")
  endif()
endforeach()

set(prefix ${WORK_DIR}/prefix)
set(build ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()

function(run step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${step} failed (${status}):\n${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
  set(run_error "${err}" PARENT_SCOPE)
endfunction()

run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args})

run("configuring ${EXAMPLE}" ${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${build} -G ${GENERATOR}
  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
  -DPLUGIN_TESTS=ON --no-warn-unused-cli)
run("building ${EXAMPLE}" ${CMAKE_COMMAND} --build ${build} ${config_args})
# An example with host-kit tests runs them, as its author would.
if(EXISTS ${build}/CTestTestfile.cmake)
  run("the host-kit tests of ${EXAMPLE}" ${CMAKE_CTEST_COMMAND} --test-dir ${build}
      --output-on-failure ${config_args})
  if(NOT run_output MATCHES "100% tests passed, 0 tests failed out of [1-9]")
    message(FATAL_ERROR "the host-kit tests of ${EXAMPLE} ran no test:\n${run_output}")
  endif()
endif()
set(module ${build}/${EXAMPLE}.p)
if(NOT EXISTS ${module})
  message(FATAL_ERROR "building ${EXAMPLE} made no ${EXAMPLE}.p in ${build}")
endif()

# The validator: every check passes.
execute_process(COMMAND ${MODHOST} check ${module} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "checks passed \\(seed [0-9]+\\)\n$")
  message(FATAL_ERROR "modhost check ${module} failed (${status}):\n${out}\n${err}")
endif()

# The run, on a copy of the mesh, with the expected report.
string(REPLACE "|" ";" run_args "${RUN_ARGS}")
string(REPLACE "@WORK@" "${WORK_DIR}" run_args "${run_args}")
configure_file(${MESH} ${WORK_DIR}/in.obj COPYONLY)
run("modhost run ${EXAMPLE}" ${MODHOST} run ${module} ${WORK_DIR}/in.obj -o ${WORK_DIR}/out.obj
    ${run_args})
string(REPLACE "${module}" "MODULE" report "${run_output}")
string(REPLACE "${WORK_DIR}/in.obj" "IN" report "${report}")
string(REPLACE "${WORK_DIR}/out.obj" "OUT" report "${report}")
string(REPLACE "${WORK_DIR}/" "" report "${report}")
file(READ ${EXPECTED} expected)
if(NOT report STREQUAL expected)
  file(WRITE ${WORK_DIR}/report.txt "${report}")
  message(FATAL_ERROR "modhost run ${EXAMPLE} reported\n${report}\ninstead of ${EXPECTED}:\n"
                      "${expected}\n(diff ${WORK_DIR}/report.txt ${EXPECTED})")
endif()
if(SAYS AND NOT run_error MATCHES "${SAYS}")
  message(FATAL_ERROR "modhost run ${EXAMPLE} did not show \"${SAYS}\":\n${run_error}")
endif()
foreach(file IN LISTS WRITES)
  if(NOT EXISTS ${WORK_DIR}/${file})
    message(FATAL_ERROR "modhost run ${EXAMPLE} did not write ${file}")
  endif()
endforeach()
message(STATUS "${EXAMPLE}: built on ${prefix}, validated, ran as expected")
