# One step of the installed-tree tests (tests/CMakeLists.txt), run with cmake -P:
#   STEP=install   install the build BUILD into PREFIX, emptied first
#   STEP=consumer  configure and build this directory's project against PREFIX in WORK, with
#                  the compiler, generator, build type and options of BUILD, and run it
cmake_minimum_required(VERSION 3.16)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${result}): ${command}")
  endif()
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${PREFIX})
  run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX})
elseif(STEP STREQUAL "consumer")
  file(REMOVE_RECURSE ${WORK})
  run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${WORK} -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
      "-DCMAKE_CXX_FLAGS=${COMPILE_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
  run(${CMAKE_COMMAND} --build ${WORK})
  run(${WORK}/secs-consumer)
else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
