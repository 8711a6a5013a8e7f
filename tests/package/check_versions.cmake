# cmake -DPREFIX=<prefix> -DVERSION=<project version> -DLIBDIR=<lib folder> -DREADELF=<readelf> -P check_versions.cmake
# Every place an installed tree states its version says the project's one version.
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
function(expect what text pattern)
  if(NOT "${text}" MATCHES "${pattern}")
    message(FATAL_ERROR "${what} does not say version ${VERSION}: ${text}")
  endif()
endfunction()

execute_process(COMMAND ${PREFIX}/bin/zema-lex --version OUTPUT_VARIABLE out)
expect("zema-lex --version" "${out}" "^zema-lex ${VERSION}\n$")

execute_process(COMMAND ${PREFIX}/bin/zema-scan --version OUTPUT_VARIABLE out)
expect("zema-scan --version" "${out}" "^zema-scan ${VERSION}\nplug-in ${VERSION} \\([^\n]*libzema\\.so\\.${VERSION}\\)\n")

file(READ ${PREFIX}/include/zema/version.h header)
expect("zema/version.h" "${header}" "#define ZEMA_VERSION_STRING \"${VERSION}\"")

file(READ ${PREFIX}/${LIBDIR}/pkgconfig/zema.pc pc)
expect("zema.pc" "${pc}" "\nVersion: ${VERSION}\n")

include(${PREFIX}/${LIBDIR}/cmake/zema/zemaConfigVersion.cmake)
expect("zemaConfigVersion.cmake" "${PACKAGE_VERSION}" "^${VERSION}$")

foreach(library zema zema_support)
  execute_process(COMMAND ${READELF} -d ${PREFIX}/${LIBDIR}/lib${library}.so OUTPUT_VARIABLE dynamic)
  expect("lib${library}.so's SONAME" "${dynamic}" "\\(SONAME\\)[^\n]*\\[lib${library}\\.so\\.${major}\\]")
  if(NOT EXISTS ${PREFIX}/${LIBDIR}/lib${library}.so.${VERSION})
    message(FATAL_ERROR "lib${library}.so.${VERSION} is not installed")
  endif()
endforeach()

foreach(page zema-lex zema-scan)
  set(path ${PREFIX}/share/man/man1/${page}.1)
  if(EXISTS ${path})
    file(READ ${path} man)
    expect("${page}(1)" "${man}" "\\.TH [^\n]*\"${page} ${VERSION}\"")
  endif()
endforeach()
message(STATUS "every version place says ${VERSION}")
