# Manual pages made from the tools' own --help text with help2man, so the two cannot drift apart.
# Without help2man (Debian: help2man) the build goes on without them.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
find_program(ZEMA_HELP2MAN help2man)
if(NOT ZEMA_HELP2MAN)
  message(STATUS "help2man not found: no manual pages")
  return()
endif()

# zema_man_page(TARGET SECTION SUMMARY): TARGET's --help becomes TARGET.SECTION, installed.
function(zema_man_page target section summary)
  set(page ${PROJECT_BINARY_DIR}/man/${target}.${section})
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${ZEMA_HELP2MAN} --no-info --no-discard-stderr --section=${section} --name=${summary}
            --version-string=${PROJECT_VERSION} --output=${page} $<TARGET_FILE:${target}>
    DEPENDS ${target}
    COMMENT "Manual page ${target}(${section})"
    VERBATIM)
  add_custom_target(${target}-man ALL DEPENDS ${page})
  if(ZEMA_INSTALL)
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endif()
endfunction()

if(TARGET zema-lex)
  zema_man_page(zema-lex 1 "run the zema JavaScript lexer and print its token stream")
endif()
if(TARGET zema-scan)
  zema_man_page(zema-scan 1 "find, scan and blank the scripts of documents with the zema plug-in")
endif()
