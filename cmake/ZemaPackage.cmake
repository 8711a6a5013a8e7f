# Install rules and package files: the plug-in, the support library, the SDK headers, a CMake package
# (find_package(zema): zema::sdk, zema::support, zema::plugin) and zema.pc.
include(CMakePackageConfigHelpers)

set(ZEMA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zema)

install(TARGETS zema zema_support zema_sdk EXPORT zemaTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zema DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/include/zema/version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zema)
install(EXPORT zemaTargets NAMESPACE zema:: DESTINATION ${ZEMA_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zemaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zemaConfig.cmake
  INSTALL_DESTINATION ${ZEMA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zemaConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zemaConfig.cmake ${PROJECT_BINARY_DIR}/zemaConfigVersion.cmake
  DESTINATION ${ZEMA_CMAKE_DIR})

# zema.pc finds its prefix from its own place (pkg-config's pcfiledir), so the tree can be installed with
# `cmake --install --prefix` anywhere. Absolute install directories are kept as they are.
function(zema_pc_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
file(RELATIVE_PATH ZEMA_PC_TO_PREFIX /zema-prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /zema-prefix)
string(REGEX REPLACE "/$" "" ZEMA_PC_TO_PREFIX "${ZEMA_PC_TO_PREFIX}")
zema_pc_path(ZEMA_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
zema_pc_path(ZEMA_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
if(WIN32)
  zema_pc_path(ZEMA_PC_PLUGIN "${CMAKE_INSTALL_BINDIR}/zema.dll")
else()
  zema_pc_path(ZEMA_PC_PLUGIN "${CMAKE_INSTALL_LIBDIR}/libzema.so")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/zema.pc.in ${PROJECT_BINARY_DIR}/zema.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zema.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The license, the third-party notices and the README, where a distribution looks for them.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICE ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
