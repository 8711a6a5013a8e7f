# cmake -DPREFIX=<prefix> -DBINARY=<scratch dir> -P unknown_component.cmake
# find_package with a component the package does not have must fail, and say which.
file(REMOVE_RECURSE ${BINARY})
file(MAKE_DIRECTORY ${BINARY}/src)
file(WRITE ${BINARY}/src/CMakeLists.txt
     "cmake_minimum_required(VERSION 3.25)\nproject(p LANGUAGES NONE)\nfind_package(zema 0.2 REQUIRED COMPONENTS sdk bogus)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${BINARY}/src -B ${BINARY}/build -DCMAKE_PREFIX_PATH=${PREFIX}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "find_package accepted the component bogus")
endif()
if(NOT err MATCHES "zema has no component \"bogus\"")
  message(FATAL_ERROR "find_package failed without naming the component:\n${err}")
endif()
