# cmake -DMODE=find_package|pkg-config -DPREFIX=<prefix> -DSOURCE=<consumer dir> -DBINARY=<scratch dir>
#       [-DCC=<c compiler>] [-DPKG_CONFIG=<pkg-config>] [-DCFLAGS=<flags>] [-DLDFLAGS=<flags>]
#       -P build_consumer.cmake
# CFLAGS and LDFLAGS carry the build's own flags (sanitizers must reach a host of sanitized libraries).
# Builds the consumer host against the installed tree the way an outside project would, then runs it on
# the installed plug-in.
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
      "-DCMAKE_C_FLAGS=${CFLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LDFLAGS}")
  run(${CMAKE_COMMAND} --build ${BINARY})
  file(READ ${BINARY}/plugin_path.txt plugin)
  set(host ${BINARY}/host)
elseif(MODE STREQUAL "pkg-config")
  set(ENV{PKG_CONFIG_PATH} ${PREFIX}/lib/pkgconfig)
  run(${PKG_CONFIG} --cflags --libs zema)
  string(STRIP "${run_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${PKG_CONFIG} --variable=libdir zema)
  string(STRIP "${run_output}" libdir)
  run(${PKG_CONFIG} --variable=plugin zema)
  string(STRIP "${run_output}" plugin)
  set(host ${BINARY}/host)
  separate_arguments(cflags UNIX_COMMAND "${CFLAGS} ${LDFLAGS}")
  run(${CC} ${cflags} ${SOURCE}/host.c ${flags} -ldl -Wl,-rpath,${libdir} -o ${host})
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
run(${host} ${plugin})
if(NOT run_output STREQUAL "ok\n")
  message(FATAL_ERROR "consumer said: ${run_output}")
endif()
