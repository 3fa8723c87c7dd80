# Runs ferrow_trace once and checks its exit code and output.
#   cmake -DTOOL=<ferrow_trace> -DARGS=<a|b|...> -DEXPECT_EXIT=<zero|nonzero>
#         [-DEXPECT_OUTPUT=<file with the exact standard output>]
#         [-DEXPECT_ERROR=<regex that standard error must match>] -P run_trace.cmake
string(REPLACE "|" ";" ARGS "${ARGS}")
execute_process(COMMAND ${TOOL} ${ARGS}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)

if(EXPECT_EXIT STREQUAL "zero" AND NOT status EQUAL 0)
  message(FATAL_ERROR "ferrow_trace ${ARGS} exited with ${status}:\n${err}")
elseif(EXPECT_EXIT STREQUAL "nonzero" AND status EQUAL 0)
  message(FATAL_ERROR "ferrow_trace ${ARGS} succeeded but should have failed:\n${out}")
endif()

if(DEFINED EXPECT_OUTPUT)
  file(READ ${EXPECT_OUTPUT} want)
  if(NOT out STREQUAL want)
    message(FATAL_ERROR "ferrow_trace ${ARGS} printed:\n${out}\nexpected:\n${want}")
  endif()
endif()
if(DEFINED EXPECT_ERROR AND NOT err MATCHES "${EXPECT_ERROR}")
  message(FATAL_ERROR "ferrow_trace ${ARGS}: standard error\n${err}\ndoes not match '${EXPECT_ERROR}'")
endif()
