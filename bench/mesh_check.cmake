# Makes a small mesh with every kind of defect and runs mesh_bench on it: the
# run fails unless the clean-up through ferrow.p gives exactly the expected
# mesh. Keeps the benchmark working between benchmark runs.
#   cmake -DPYTHON=... -DGENERATOR=make_meshes.py -DBENCH=mesh_bench -DDIR=... -DFORMAT=obj|ply-binary -P mesh_check.cmake
file(MAKE_DIRECTORY ${DIR})
if(FORMAT STREQUAL "obj")
  set(mesh ${DIR}/check.obj)
else()
  set(mesh ${DIR}/check-${FORMAT}.ply)
endif()
execute_process(COMMAND ${PYTHON} ${GENERATOR} -o ${mesh} --format ${FORMAT} --polygons 20000 --seed 7 --quiet
  RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "make_meshes.py failed (${made})")
endif()
execute_process(COMMAND ${BENCH} ${mesh} --write ${FORMAT} --out ${mesh}.out
  RESULT_VARIABLE ran OUTPUT_VARIABLE report ERROR_VARIABLE problem)
file(REMOVE ${mesh} ${mesh}.out)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "mesh_bench failed (${ran}): ${problem}\n${report}")
endif()
if(NOT report MATCHES "\"exact\":true")
  message(FATAL_ERROR "mesh_bench did not report an exact result:\n${report}")
endif()
