# `cmake --build BUILD --target uninstall` removes what the last `cmake --install` of this build put down,
# as listed in its install_manifest.txt.
if(NOT TARGET uninstall)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
            -P ${CMAKE_CURRENT_LIST_DIR}/release/uninstall.cmake
    COMMENT "Removing the files of the last install")
endif()
