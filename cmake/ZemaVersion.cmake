# The one version (project(VERSION) in the top CMakeLists.txt) on every binary that ships: the shared
# libraries' SONAME and file names on Linux, a VERSIONINFO resource in each Windows DLL and program.

# zema_version_resource(TARGET FILE DESCRIPTION TYPE): TYPE is VFT_DLL or VFT_APP.
function(zema_version_resource target file description type)
  set(ZEMA_RC_NAME ${target})
  set(ZEMA_RC_FILE ${file})
  set(ZEMA_RC_DESCRIPTION ${description})
  set(ZEMA_RC_TYPE ${type})
  set(rc ${PROJECT_BINARY_DIR}/version-resources/${target}.rc)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/release/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

if(WIN32)
  zema_version_resource(zema zema.dll "zema JavaScript script-processing plug-in" VFT_DLL)
  zema_version_resource(zema_support zema_support.dll "zema support library" VFT_DLL)
  if(TARGET zema-lex)
    zema_version_resource(zema-lex zema-lex.exe "zema JavaScript tokeniser" VFT_APP)
  endif()
else()
  # libzema.so -> libzema.so.0 -> libzema.so.0.2.0; hosts that dlopen "libzema.so" keep working.
  set_target_properties(zema PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endif()
