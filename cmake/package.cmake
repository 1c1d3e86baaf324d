# What `cmake --install` puts where, and the packages CPack makes of it
# (make package): on Linux a Debian package, kordanix_VERSION_ARCH.deb,
# with the tool in /usr/bin, its manual page and its docs; for Windows a
# zip, kordanix-VERSION-windows-x86_64.zip, with kordanix.exe and the docs.
# The version is the project's (project() in CMakeLists.txt), the one
# --version shows.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(package_sources ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package)

# The docs: the README and, when there is one, the docs/ folder.
function(install_docs destination)
  install(FILES README.md DESTINATION ${destination})
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/docs)
    install(DIRECTORY docs DESTINATION ${destination})
  endif()
endfunction()

# Gzips SOURCE into the build as NAME.gz, with no name or time stamp in
# it, so that the same source gives the same bytes.
function(gzip_into_build target source name)
  set(gzipped ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${gzipped}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_CURRENT_BINARY_DIR}/${name}
    COMMAND gzip -9nf ${CMAKE_CURRENT_BINARY_DIR}/${name}
    DEPENDS ${source} VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${gzipped})
endfunction()

set(CPACK_PACKAGE_NAME kordanix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exact statistics of event-locked windows in two-channel recordings")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(TARGETS kordanix RUNTIME DESTINATION .)
  install_docs(.)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kordanix-${PROJECT_VERSION}-windows-${target_processor})
else()
  install(TARGETS kordanix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  gzip_into_build(manual_page ${CMAKE_CURRENT_SOURCE_DIR}/man/kordanix.1 kordanix.1)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kordanix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install_docs(${CMAKE_INSTALL_DOCDIR})
  install(FILES ${package_sources}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The package's changelog, in Debian's format, dated when the build was
  # configured (or at SOURCE_DATE_EPOCH).
  set(KORDANIX_PACKAGE_MAINTAINER "kordanix developers <kordanix@example.org>"
      CACHE STRING "The Debian package's maintainer: name <address>")
  string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${package_sources}/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/package/changelog @ONLY)
  gzip_into_build(package_changelog ${CMAKE_CURRENT_BINARY_DIR}/package/changelog changelog)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KORDANIX_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The C and C++ libraries it links against, found by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGE_DESCRIPTION [=[
kordanix reads recordings of two-channel 16-bit frames, keeps the frames
flagged to keep, writes a stream marking the events, and sums the windows
around the events into exact statistics: the mean window, a JSON summary,
a CSV table and an SVG plot. Summaries of many recordings merge into one
exact grand average.]=])
endif()

include(CPack)
