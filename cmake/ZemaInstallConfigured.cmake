# Files that name installed paths (the systemd unit, the c-icap sample) and the configuration files,
# made when installing, since only then is the prefix known: `cmake --install --prefix P` puts the
# configuration in P/etc, and a tree installed under /usr (the .deb) keeps it in /etc, as GNUInstallDirs
# has it. host/runtime/install_layout.h follows the same rule when a program looks for its file.
#
# zema_install_configured(SOURCE FILE.in DESTINATION KIND/PATH [CONFFILE]): KIND is SYSCONF, LIB,
# DATA or PREFIX, the folder the file goes under; PATH is below it. The file sees @prefix@, @bindir@, @sbindir@,
# @libdir@, @datadir@ and @sysconfdir@ as absolute installed folders. CONFFILE: an operator's file,
# which the .deb marks as a conffile so that an upgrade keeps the operator's changes.
define_property(GLOBAL PROPERTY ZEMA_CONFFILES BRIEF_DOCS "configuration files, as installed by the .deb")
function(zema_install_configured)
  cmake_parse_arguments(ARG "CONFFILE" "SOURCE;DESTINATION" "" ${ARGN})
  if(NOT IS_ABSOLUTE "${ARG_SOURCE}")
    set(ARG_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE})
  endif()
  install(CODE "
    set(ZEMA_SOURCE \"${ARG_SOURCE}\")
    set(ZEMA_DESTINATION \"${ARG_DESTINATION}\")
    set(ZEMA_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(ZEMA_SBINDIR \"${CMAKE_INSTALL_SBINDIR}\")
    set(ZEMA_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(ZEMA_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
    set(ZEMA_SYSCONFDIR \"${CMAKE_INSTALL_SYSCONFDIR}\")
    set(ZEMA_WORK \"${CMAKE_CURRENT_BINARY_DIR}/configured\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/install_configured.cmake\")")
  if(ARG_CONFFILE)
    string(REGEX REPLACE "^SYSCONF/" "" path "${ARG_DESTINATION}")
    if(IS_ABSOLUTE "${CMAKE_INSTALL_SYSCONFDIR}")
      set_property(GLOBAL APPEND PROPERTY ZEMA_CONFFILES "${CMAKE_INSTALL_SYSCONFDIR}/${path}")
    else()
      set_property(GLOBAL APPEND PROPERTY ZEMA_CONFFILES "/${CMAKE_INSTALL_SYSCONFDIR}/${path}")
    endif()
  endif()
endfunction()
