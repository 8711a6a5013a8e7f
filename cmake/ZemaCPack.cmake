# Packages of an installed tree: `cpack -G TGZ` and `cpack -G DEB` on Linux, `cpack -G ZIP` for the
# 32-bit Windows build. Everything `cmake --install` puts down goes in, under the package's prefix.
set(CPACK_PACKAGE_NAME zema)
set(CPACK_PACKAGE_VENDOR "the zema authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "JavaScript script-processing plug-in for content-scanning hosts")
set(CPACK_PACKAGE_DESCRIPTION
    "zema reduces the scripts that content-scanning hosts find in documents to token streams and hands every string and regular-expression literal to the host's scanner plug-ins. The package holds the plug-in, its support library, the SDK headers and package files, zema-lex, and the reference host zema-scan with its rules.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/\\\\.git/" "/bench/corpus/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR "TGZ;DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # zema_0.2.0_amd64.deb
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "zema authors <zema@localhost>")
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://localhost/zema")
  # The run-time dependencies are read off the binaries, so the package installs on a fresh machine.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The package's own libraries satisfy each other.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_LIBDIR})
  # The configuration files under /etc are conffiles, so an upgrade keeps an operator's changes;
  # postinst makes zema-milter's account (useradd, from passwd).
  get_property(conffiles GLOBAL PROPERTY ZEMA_CONFFILES)
  set(control ${PROJECT_BINARY_DIR}/debian)
  list(JOIN conffiles "\n" text)
  file(WRITE ${control}/conffiles "${text}\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${control}/conffiles)
  if(TARGET zema-milter)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${control}/postinst COPYONLY)
    list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${control}/postinst)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS passwd)
  endif()
endif()
include(CPack)
