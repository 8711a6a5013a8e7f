# cmake -DMODE=find_package|pkg-config -DPREFIX=<prefix> -DLIBDIR=<lib folder> -DSOURCE=<example dir> -DBINARY=<scratch dir>
#       -DPROGRAM=<name> [-DSOURCES=<files for pkg-config, |-separated>] [-DCOMPILER=<cc or c++>] [-DSTD=<-std=...>] [-DPKG_CONFIG=<pkg-config>]
#       [-DARGS=<arguments after the plug-in, |-separated>] [-DEXPECT_STATUS=<n>] [-DEXPECT_OUTPUT=<regex>]
#       [-DCFLAGS=<flags>] [-DLDFLAGS=<flags>] -P build_example.cmake
# Builds one of examples/ against the installed tree the way an outside project would (its own
# CMakeLists.txt with find_package, or one compiler line from pkg-config), runs it on the installed
# plug-in and checks its exit status and output. CFLAGS and LDFLAGS carry the build's own flags
# (sanitizers must reach a host of sanitized libraries).
# ARGS and SOURCES come as |-separated lists.
string(REPLACE "|" ";" ARGS "${ARGS}")
string(REPLACE "|" ";" SOURCES "${SOURCES}")
file(REMOVE_RECURSE ${BINARY})
file(MAKE_DIRECTORY ${BINARY})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "find_package")
  run(${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_BUILD_TYPE=Release
      "-DCMAKE_C_FLAGS=${CFLAGS}" "-DCMAKE_CXX_FLAGS=${CFLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LDFLAGS}")
  run(${CMAKE_COMMAND} --build ${BINARY})
  file(READ ${BINARY}/plugin_path.txt plugin)
elseif(MODE STREQUAL "pkg-config")
  set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
  run(${PKG_CONFIG} --cflags zema)
  string(STRIP "${run_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${PKG_CONFIG} --variable=plugin zema)
  string(STRIP "${run_output}" plugin)
  separate_arguments(cflags UNIX_COMMAND "${CFLAGS} ${LDFLAGS}")
  set(files)
  foreach(file IN LISTS SOURCES)
    list(APPEND files ${SOURCE}/${file})
  endforeach()
  # The language level the headers need, since compilers differ in their default.
  run(${COMPILER} ${STD} ${cflags} ${files} ${flags} -ldl -o ${BINARY}/${PROGRAM})
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()

if(NOT DEFINED EXPECT_STATUS)
  set(EXPECT_STATUS 0)
endif()
execute_process(COMMAND ${BINARY}/${PROGRAM} ${plugin} ${ARGS}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL EXPECT_STATUS)
  message(FATAL_ERROR "${PROGRAM} exited with ${status}, not ${EXPECT_STATUS}\n${out}\n${err}")
endif()
if(DEFINED EXPECT_OUTPUT AND NOT "${out}${err}" MATCHES "${EXPECT_OUTPUT}")
  message(FATAL_ERROR "${PROGRAM} did not print ${EXPECT_OUTPUT}:\n${out}\n${err}")
endif()
message(STATUS "${PROGRAM}: ${out}${err}")
