# Runs `modhost check` with ARGS ("|"-separated) and checks its exit code, its
# standard output against EXPECT_OUTPUT and its standard error against
# EXPECT_ERROR (regular expressions, each optional).
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${TOOL} check ${args}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "${EXPECT_EXIT}")
  message(FATAL_ERROR "exit code ${rc}, expected ${EXPECT_EXIT}\n${out}${err}")
endif()
if(DEFINED EXPECT_OUTPUT AND NOT out MATCHES "${EXPECT_OUTPUT}")
  message(FATAL_ERROR "output does not match '${EXPECT_OUTPUT}':\n${out}")
endif()
if(DEFINED EXPECT_ERROR AND NOT err MATCHES "${EXPECT_ERROR}")
  message(FATAL_ERROR "error output does not match '${EXPECT_ERROR}':\n${err}")
endif()
