# Installation and packages. Two components, which become the two Debian packages:
#   command  (package wadcarve): the commands (wadcarve, vag2wav, wav2vag, wadpatch), their manual
#            pages, the browser page, a guide and the example archive;
#   library  (package libtonecrate-dev): the static library, its headers, a CMake package and a
#            pkg-config file.
# The .tar.gz holds both and the license. Windows has a .zip of its own, for people who download
# it (cmake/windows_package.cmake).
include(CMakePackageConfigHelpers)

# The packages go into the build tree, wherever cpack is run from.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)

# The browser page, where the web preset has built it: an installation goes without it, a
# package never (cmake/cpack_options.cmake).
set(CPACK_WADCARVE_PAGE "${WADCARVE_PAGE}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_options.cmake)
function(wadcarve_install_page destination)
  if(WADCARVE_PAGE)
    install(FILES ${WADCARVE_PAGE} DESTINATION ${destination} COMPONENT command OPTIONAL)
  endif()
endfunction()

if(WIN32)
  include(cmake/windows_package.cmake)
  return()
endif()

install(TARGETS wadcarve vag2wav wav2vag wadpatch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT command)
wadcarve_install_page(${CMAKE_INSTALL_DATAROOTDIR}/wadcarve)
install(TARGETS tonecrate EXPORT tonecrateTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library)
install(DIRECTORY include/tonecrate DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT library)
install(FILES ${PROJECT_BINARY_DIR}/generated/include/tonecrate/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tonecrate COMPONENT library)

set(tonecrate_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tonecrate)
install(EXPORT tonecrateTargets NAMESPACE tonecrate:: DESTINATION ${tonecrate_cmake_dir}
        COMPONENT library)
configure_package_config_file(cmake/tonecrateConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tonecrateConfig.cmake INSTALL_DESTINATION ${tonecrate_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tonecrateConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tonecrateConfig.cmake
              ${PROJECT_BINARY_DIR}/tonecrateConfigVersion.cmake
        DESTINATION ${tonecrate_cmake_dir} COMPONENT library)

# The pkg-config file finds the prefix from where it lies, so that it holds wherever the files
# go: cmake --install --prefix, the Debian package, the .tar.gz unpacked anywhere.
file(RELATIVE_PATH TONECRATE_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(cmake/tonecrate.pc.in ${PROJECT_BINARY_DIR}/tonecrate.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tonecrate.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT library)

# Debian wants manual pages and changelogs compressed, with no time stamp in the gzip header.
find_program(WADCARVE_GZIP gzip)
function(wadcarve_compressed source output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND ${WADCARVE_GZIP} -9nc ${source} OUTPUT_FILE ${output}
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# The manual pages carry the project's version, filled in here.
set(wadcarve_manual_pages doc/wadcarve.1 doc/vag2wav.1 doc/wav2vag.1 doc/wadpatch.1)
foreach(page ${wadcarve_manual_pages})
  get_filename_component(name ${page} NAME)
  configure_file(${page} ${PROJECT_BINARY_DIR}/doc/${name} @ONLY)
  if(WADCARVE_GZIP)
    wadcarve_compressed(${PROJECT_BINARY_DIR}/doc/${name} ${PROJECT_BINARY_DIR}/${name}.gz)
    install(FILES ${PROJECT_BINARY_DIR}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT command)
  else()
    install(FILES ${PROJECT_BINARY_DIR}/doc/${name} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT command)
  endif()
endforeach()

# Each Debian package carries its copyright file and its changelog in its own doc directory.
set(wadcarve_packages command wadcarve library libtonecrate-dev)
while(wadcarve_packages)
  list(POP_FRONT wadcarve_packages component package)
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  install(FILES packaging/copyright DESTINATION ${doc_dir} COMPONENT ${component})
  if(WADCARVE_GZIP)
    configure_file(packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/${package}/changelog @ONLY)
    wadcarve_compressed(${PROJECT_BINARY_DIR}/packaging/${package}/changelog
                        ${PROJECT_BINARY_DIR}/packaging/${package}/changelog.gz)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/${package}/changelog.gz DESTINATION ${doc_dir}
            COMPONENT ${component})
  endif()
endwhile()
# A guide for the people who use the commands (the README is for those who build them), and
# the example archive it walks through.
if(WADCARVE_GZIP)
  wadcarve_compressed(${PROJECT_SOURCE_DIR}/packaging/README ${PROJECT_BINARY_DIR}/packaging/README.gz)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/README.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/wadcarve COMPONENT command)
else()
  install(FILES packaging/README DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/wadcarve
          COMPONENT command)
endif()
install(FILES examples/tones.wad examples/tones.dir
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/wadcarve/examples COMPONENT command)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/wadcarve COMPONENT license)

set(CPACK_PACKAGE_NAME wadcarve)
set(CPACK_PACKAGE_VERSION ${WADCARVE_VERSION})
set(CPACK_PACKAGE_VENDOR "the wadcarve authors")
set(CPACK_PACKAGE_CONTACT "${WADCARVE_CONTACT_NAME} <${WADCARVE_CONTACT_ADDRESS}>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB TGZ)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMMAND_PACKAGE_NAME wadcarve)
set(CPACK_DEBIAN_COMMAND_PACKAGE_SECTION sound)
# The run-time dependencies, as dpkg-shlibdeps reads them off the binaries.
set(CPACK_DEBIAN_COMMAND_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libtonecrate-dev)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "libstdc++-12-dev | libstdc++-dev")
string(CONCAT CPACK_COMPONENT_COMMAND_DESCRIPTION
  "split JAK VAGWAD sound archives into VAG files\n"
  "wadcarve lists the VAG sound files held in a VAGWAD archive of the JAK games,\n"
  "or writes each into a directory as <name>.VAGp, named from the game's VAGDIR\n"
  "dictionary. vag2wav decodes the carved files, stereo and loop points included,\n"
  "into WAV files that any player or sound editor reads, wav2vag encodes WAV\n"
  "files back into VAG files, and wadpatch puts VAG or WAV files back into the\n"
  "archive in place of its sounds, moving the sounds after a grown one and\n"
  "rewriting the dictionary to follow. The browser page\n"
  "/usr/share/wadcarve/wadcarve.html does the same offline: it lists, plays,\n"
  "saves and replaces the sounds of an archive.")
string(CONCAT CPACK_COMPONENT_LIBRARY_DESCRIPTION
  "library that carves JAK VAGWAD sound archives (development files)\n"
  "tonecrate turns the bytes of a VAGWAD archive and of its VAGDIR dictionary\n"
  "into the named VAG files the archive holds, and decodes VAG sound files into\n"
  "samples and WAV files, and encodes samples as VAG files. This package holds\n"
  "the static library, its C++20 headers, a CMake package and a pkg-config\n"
  "file.")
include(CPack)
