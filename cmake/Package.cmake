# The Debian package (scripts/package): CPack's DEB generator over the install
# rules, with the runtime dependencies computed from the binary by
# dpkg-shlibdeps, plus the copyright file and changelog a Debian package
# carries.

set(GC_PACKAGE_MAINTAINER "${GC_DEVELOPER_NAME} <git-client@vesk.so>" CACHE STRING
  "The Maintainer of the Debian package")

string(SUBSTRING "${GC_RELEASE_DATE}" 0 4 GC_RELEASE_YEAR)
execute_process(COMMAND date -u -R -d "${GC_RELEASE_DATE} 12:00"
  OUTPUT_VARIABLE GC_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${GC_PROGRAM})
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(generated ${PROJECT_BINARY_DIR}/packaging)
configure_file(${packaging}/copyright.in ${generated}/copyright @ONLY)
configure_file(${packaging}/changelog.in ${generated}/changelog @ONLY)
# -n keeps the name and time out of the archive, so the package is reproducible.
add_custom_command(OUTPUT ${generated}/changelog.gz
  COMMAND gzip -9nf ${generated}/changelog -c > ${generated}/changelog.gz
  DEPENDS ${generated}/changelog)
add_custom_target(package_docs ALL DEPENDS ${generated}/changelog.gz)
install(FILES ${generated}/copyright ${generated}/changelog.gz DESTINATION ${doc_dir})

# Everything the install rules copy, for scripts/package to build.
add_custom_target(installed_files DEPENDS package_docs)
foreach(t git-client desktop_data)
  if(TARGET ${t})
    add_dependencies(installed_files ${t})
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${GC_PROGRAM})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${GC_DEVELOPER_NAME}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for Git repositories")
set(CPACK_PACKAGE_DESCRIPTION
  "A window onto one local Git repository at a time: staged, unstaged and\n"
  "untracked changes with their diffs, staging and discarding of whole files\n"
  "or single hunks, commits, the history drawn as a graph, branches, tags and\n"
  "stashes, and fetch, fast-forward pull and push over SSH and HTTPS.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GC_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION vcs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${GC_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not libraries, so not found by dpkg-shlibdeps: the interface fonts, and git
# for credential helpers named without a path.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-inter, fonts-jetbrains-mono, git")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
