# cmake -DBUILD_DIR=<build> -DPREFIX=<prefix> -DCONFIG=<config> -DLIBDIR=<lib folder> -P install_tree.cmake
# Installs the build into an empty PREFIX and checks that the plug-in, the support library, the SDK and
# the package files are where hosts look for them.
file(REMOVE_RECURSE ${PREFIX})
set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} ${config_args}
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(path ${LIBDIR}/libzema.so ${LIBDIR}/libzema_support.so include/zema/zema.h include/zema/support.h
             include/zema/abi.h include/zema/identifiers.h include/zema/results.h include/zema/categories.h
             include/zema/object.h include/zema/version.h include/zema/host_interfaces.h include/zema/plugin_interfaces.h
             ${LIBDIR}/cmake/zema/zemaConfig.cmake ${LIBDIR}/cmake/zema/zemaConfigVersion.cmake
             ${LIBDIR}/cmake/zema/zemaTargets.cmake ${LIBDIR}/pkgconfig/zema.pc)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "missing from the installed tree: ${path}")
  endif()
endforeach()
