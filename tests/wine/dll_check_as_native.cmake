# `modhost check` of a Windows DLL, against the same module built natively:
# ferrow.p and each example plug-in pass the same checks with the same exit
# code, in the same rows (ids and results, --json), also with --only and
# --only-failed; each faulty module fails the checks its native twin fails,
# and crashes or runs out of time in the same ones. One
# Wine process runs a DLL's checks, and one more follows each check that
# ended it (a crash, a hang, an exit): a `wine` first on the PATH counts them.
#   cmake -DMODHOST=... -DNATIVE_BUILD=... -DWINDOWS_BUILD=... -DFAULTS=a;b
#         -DEXAMPLES=a;b -DWORK_DIR=... -P dll_check_as_native.cmake
cmake_policy(SET CMP0057 NEW) # if(IN_LIST)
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
find_program(WINESERVER wineserver)
if(NOT WINE OR NOT WINESERVER)
  list(APPEND missing wine)
endif()
if(missing)
  if("$ENV{FERROW_REQUIRE_WINE}" STREQUAL "1")
    message(FATAL_ERROR "missing: ${missing} (build the windows-i686 preset first)")
  endif()
  message("wine.dll_check_as_native: skipped: no ${missing}; scripts/test-windows.sh builds them")
  return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/bin)
set(ENV{MODHOST_WIN32_CHILD} ${WINDOWS_BUILD}/modhost-win32-child.exe)

# The `wine` the check runs: it notes each start of the check runner on
# descriptor 9, which the sandbox leaves open, and runs the real one.
get_filename_component(wine_dir ${WINE} DIRECTORY)
file(WRITE ${WORK_DIR}/bin/wine
     "#!/bin/sh\ncase \" $* \" in *' --check '*) echo started >&9 ;; esac\nexec ${WINE} \"$@\"\n")
file(CHMOD ${WORK_DIR}/bin/wine PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(CREATE_LINK ${WINESERVER} ${WORK_DIR}/bin/wineserver SYMBOLIC)
file(CREATE_LINK ${wine_dir}/wineboot ${WORK_DIR}/bin/wineboot SYMBOLIC)

# Runs `modhost check --json` on one side's module; sets <side>_code,
# <side>_rows ("id result" for each check, in order) and <side>_out. For the
# DLL, also dll_starts: the check runner's starts.
function(check_side side module)
  file(REMOVE ${WORK_DIR}/starts)
  file(TOUCH ${WORK_DIR}/starts)
  execute_process(COMMAND sh -c "exec 9>>\"$0\"; PATH=\"$1:$PATH\"; shift; exec \"$@\""
                          ${WORK_DIR}/starts ${WORK_DIR}/bin
                          ${MODHOST} check ${module} --json --timeout 3 ${ARGN}
                  WORKING_DIRECTORY ${WORK_DIR}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(JSON count ERROR_VARIABLE bad LENGTH "${out}" checks)
  if(bad)
    message(SEND_ERROR "${module}: no JSON result (exit ${code}):\n${out}${err}")
    set(count 0)
  endif()
  set(rows)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON id GET "${out}" checks ${i} name)
      string(JSON result GET "${out}" checks ${i} result)
      list(APPEND rows "${id} ${result}")
    endforeach()
  endif()
  file(STRINGS ${WORK_DIR}/starts starts)
  list(LENGTH starts starts)
  set(${side}_code "${code}" PARENT_SCOPE)
  set(${side}_rows "${rows}" PARENT_SCOPE)
  set(${side}_out "${out}" PARENT_SCOPE)
  set(${side}_starts ${starts} PARENT_SCOPE)
endfunction()

# The rows that did not pass, by id.
function(not_passed rows out)
  set(ids)
  foreach(row ${${rows}})
    if(NOT row MATCHES " passed$")
      string(REGEX REPLACE " .*" "" id "${row}")
      list(APPEND ids ${id})
    endif()
  endforeach()
  set(${out} "${ids}" PARENT_SCOPE)
endfunction()

# One Wine process, and one more after each check that ended its process.
function(expect_starts what)
  set(ended 0)
  foreach(row ${dll_rows})
    if(row MATCHES " (crashed|timed out)$")
      math(EXPR ended "${ended} + 1")
    endif()
  endforeach()
  math(EXPR expected "${ended} + 1")
  if(NOT dll_starts EQUAL expected)
    message(SEND_ERROR "${what}: the check runner started ${dll_starts} times, not ${expected} "
                       "(once, and once after each of the ${ended} checks that ended it)")
  endif()
endfunction()

# The same rows with the same results, and the same exit code.
function(expect_same what)
  if(NOT native_code STREQUAL dll_code)
    message(SEND_ERROR "${what}: the DLL's check exited ${dll_code}, the native module's "
                       "${native_code}\n${dll_out}")
  endif()
  if(NOT native_rows STREQUAL dll_rows)
    string(REPLACE ";" "\n" d "${dll_rows}")
    string(REPLACE ";" "\n" n "${native_rows}")
    message(SEND_ERROR "${what}: the rows differ\nDLL:\n${d}\nnative:\n${n}")
  endif()
  expect_starts(${what})
endfunction()

# A check run with no wrapper first, so that Wine's shared prefix is ready
# before the wrapper's PATH hides wineboot's own folder.
execute_process(COMMAND ${MODHOST} check ${WINDOWS_BUILD}/ferrow.p --only load
                OUTPUT_QUIET ERROR_QUIET)

set(modules ${NATIVE_BUILD}/ferrow.p:${WINDOWS_BUILD}/ferrow.p)
foreach(example ${EXAMPLES})
  list(APPEND modules
       ${NATIVE_BUILD}/wine-modules/${example}.p:${WINDOWS_BUILD}/wine-modules/${example}.p)
endforeach()
foreach(pair ${modules})
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 native)
  list(GET pair 1 dll)
  check_side(native ${native})
  check_side(dll ${dll})
  expect_same(${dll})
  if(NOT native_code EQUAL 0)
    message(SEND_ERROR "${native}: the native module did not pass: ${native_out}")
  endif()
endforeach()

# The workflow's options on a DLL: a few checks of every kind, and the ones a
# result did not pass.
set(only --only load,activate.texts,process.umask,process.environment,load-unload-cycles)
check_side(native ${NATIVE_BUILD}/ferrow.p ${only})
check_side(dll ${WINDOWS_BUILD}/ferrow.p ${only})
expect_same("ferrow.p ${only}")
list(LENGTH dll_rows selected)
if(NOT selected EQUAL 5)
  message(SEND_ERROR "ferrow.p ${only}: ${selected} rows, not the 5 asked for: ${dll_rows}")
endif()

foreach(fault ${FAULTS})
  check_side(native ${NATIVE_BUILD}/wine-modules/faulty_${fault}.p)
  check_side(dll ${WINDOWS_BUILD}/wine-modules/faulty_${fault}.p)
  not_passed(native_rows native_failed)
  not_passed(dll_rows dll_failed)
  if(NOT native_code STREQUAL dll_code OR NOT native_failed STREQUAL dll_failed OR
     native_code EQUAL 0)
    message(SEND_ERROR "faulty_${fault}: the DLL exited ${dll_code} and did not pass "
                       "[${dll_failed}]; the native twin exited ${native_code} and did not pass "
                       "[${native_failed}]")
  endif()
  # A check whose native child crashed or ran out of time ends the same way.
  foreach(row ${native_rows})
    if(row MATCHES " (crashed|timed out)$" AND NOT row IN_LIST dll_rows)
      message(SEND_ERROR "faulty_${fault}: the native twin's '${row}' is not the DLL's")
    endif()
  endforeach()
  expect_starts(faulty_${fault})
  # Run again, only what failed: the same checks fail.
  file(WRITE ${WORK_DIR}/previous.json "${dll_out}")
  check_side(dll ${WINDOWS_BUILD}/wine-modules/faulty_${fault}.p
             --only-failed ${WORK_DIR}/previous.json)
  not_passed(dll_rows again)
  if(NOT again STREQUAL dll_failed)
    message(SEND_ERROR "faulty_${fault} --only-failed: [${again}] did not pass, not "
                       "[${dll_failed}]")
  endif()
endforeach()
