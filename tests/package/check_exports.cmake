# cmake -DNM=<nm> -DLIBRARY=<libzema.so> -P check_exports.cmake
# Fails unless the library's dynamic symbol table defines exactly GetFactory and GetObjectCount.
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(defined)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+) ")
    list(APPEND defined ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT defined)
if(NOT defined STREQUAL "GetFactory;GetObjectCount")
  message(FATAL_ERROR "${LIBRARY} exports: ${defined}")
endif()
message(STATUS "${LIBRARY} exports GetFactory and GetObjectCount only")
