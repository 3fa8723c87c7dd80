# Installs the build into an empty prefix, checks the SDK's layout, then
# configures, builds and runs a third-party plug-in project against it.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCONFIG=...
#         -DGENERATOR=... -DC_COMPILER=... -DCXX_COMPILER=... [-DTRACE_TOOL=...]
#         -P install_test.cmake
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR GENERATOR C_COMPILER CXX_COMPILER)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "install_test.cmake needs -D${var}=...")
  endif()
endforeach()

# The work directory is this test's alone: start from nothing.
set(prefix ${WORK_DIR}/prefix)
set(consumer_build ${WORK_DIR}/consumer-build)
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
endfunction()

run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args})

# ---- The layout ------------------------------------------------------------------
file(GLOB host_headers RELATIVE ${SOURCE_DIR}/sdk/host_interface
  ${SOURCE_DIR}/sdk/host_interface/halvane/*.h)
if(NOT host_headers)
  message(FATAL_ERROR "no host-interface headers found under ${SOURCE_DIR}")
endif()
set(expected
  ${host_headers}
  modeler_library.h)
list(TRANSFORM expected PREPEND include/)
list(APPEND expected
  include/LICENSE
  include/THIRD-PARTY-LICENSES.md
  share/doc/ferrow/modhost-commands.md
  include/hostkit/geometry_host.h
  include/hostkit/host_double.h
  include/hostkit/host_message.h
  include/hostkit/module_file.h
  lib/libhostkit.a
  lib/libmodhost_contract.a
  lib/libmodhost_engine.a
  lib/libmodhost_face.a
  lib/libmodhost_io.a
  lib/libmodhost_sandbox.a
  lib/libmodeler_library.a
  lib/cmake/modeler_library/modeler_add_module.cmake
  lib/cmake/modeler_library/toolchain-i686-w64-mingw32.cmake
  lib/cmake/modeler_library/modeler_libraryConfig.cmake
  lib/cmake/modeler_library/modeler_libraryConfigVersion.cmake
  lib/cmake/modeler_library/modeler_libraryTargets.cmake
  ferrow.p)
foreach(file IN LISTS expected)
  if(NOT EXISTS ${prefix}/${file})
    file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
    list(JOIN installed "\n  " installed)
    message(FATAL_ERROR "${file} is not installed under the prefix; it holds:\n  ${installed}")
  endif()
endforeach()

# The package is relocatable: it names neither the build nor the source tree.
file(GLOB package_files ${prefix}/lib/cmake/modeler_library/*.cmake)
foreach(file IN LISTS package_files)
  file(READ ${file} text)
  foreach(tree ${BUILD_DIR} ${SOURCE_DIR})
    string(FIND "${text}" "${tree}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} refers to ${tree}")
    endif()
  endforeach()
endforeach()

# The host kit and modhost are free of this build: no path of it (the one the
# tests find ferrow.p by, say) outside their debug information, which names
# the sources and is stripped for the look.
if(OBJCOPY)
  foreach(binary lib/libhostkit.a bin/modhost)
    if(NOT EXISTS ${prefix}/${binary})
      continue()
    endif()
    get_filename_component(name ${binary} NAME)
    run("stripping ${binary}" ${OBJCOPY} --strip-debug ${prefix}/${binary} ${WORK_DIR}/${name})
    file(STRINGS ${WORK_DIR}/${name} paths REGEX "(${BUILD_DIR}|${SOURCE_DIR})")
    if(paths)
      message(FATAL_ERROR "${binary} carries paths of this build: ${paths}")
    endif()
  endforeach()
endif()

# The installed module is the command, loadable where it lies.
if(TRACE_TOOL)
  run("tracing the installed ferrow.p" ${TRACE_TOOL} ${prefix}/ferrow.p)
  if(NOT run_output MATCHES "run_command\\(UNIFYPOLS, \\[\\], opsel 1\\)\n.*result: ACTIVATE_OK \\(0\\)\n$")
    message(FATAL_ERROR "the installed ferrow.p did not run the clean-up:\n${run_output}")
  endif()
endif()

# ---- A third-party plug-in against the prefix -------------------------------------
run("configuring the consumer" ${CMAKE_COMMAND}
  -S ${CMAKE_CURRENT_LIST_DIR}/consumer -B ${consumer_build} -G ${GENERATOR}
  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  -DCMAKE_BUILD_TYPE=${CONFIG}
  -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
# The package came from the prefix, not from anywhere else on the machine.
if(NOT run_output MATCHES "modeler_library package: ${prefix}/lib/cmake/modeler_library")
  message(FATAL_ERROR "the consumer did not find the package in ${prefix}:\n${run_output}")
endif()

run("building the consumer" ${CMAKE_COMMAND} --build ${consumer_build} ${config_args})

find_program(smoke sdk_smoke PATHS ${consumer_build} ${consumer_build}/${CONFIG} NO_DEFAULT_PATH)
file(GLOB plugin ${consumer_build}/tidy.p ${consumer_build}/${CONFIG}/tidy.p)
if(NOT smoke OR NOT plugin)
  message(FATAL_ERROR "the consumer build made no sdk_smoke or tidy.p in ${consumer_build}")
endif()
run("running sdk_smoke" ${smoke})

# The host kit's geometry host, from the package alone, runs the installed module.
find_program(hostkit_smoke hostkit_smoke PATHS ${consumer_build} ${consumer_build}/${CONFIG}
             NO_DEFAULT_PATH)
if(NOT hostkit_smoke)
  message(FATAL_ERROR "the consumer build made no hostkit_smoke in ${consumer_build}")
endif()
run("running hostkit_smoke" ${hostkit_smoke} ${prefix}/ferrow.p)

message(STATUS "installed SDK at ${prefix}; consumer built: ${plugin}")
