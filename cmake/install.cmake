# Installation and packages: the command, the library with its header, a CMake package, a
# pkg-config file and the manual page; CPack turns them into a .deb and a .tar.gz (a .zip for
# Windows).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS wadcarve RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tonecrate EXPORT tonecrateTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/tonecrate DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(tonecrate_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tonecrate)
install(EXPORT tonecrateTargets NAMESPACE tonecrate:: DESTINATION ${tonecrate_cmake_dir})
configure_package_config_file(cmake/tonecrateConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tonecrateConfig.cmake INSTALL_DESTINATION ${tonecrate_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tonecrateConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tonecrateConfig.cmake
              ${PROJECT_BINARY_DIR}/tonecrateConfigVersion.cmake
        DESTINATION ${tonecrate_cmake_dir})

file(RELATIVE_PATH TONECRATE_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" TONECRATE_PC_TO_PREFIX "${TONECRATE_PC_TO_PREFIX}")
configure_file(cmake/tonecrate.pc.in ${PROJECT_BINARY_DIR}/tonecrate.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tonecrate.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES doc/wadcarve.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME wadcarve)
set(CPACK_PACKAGE_VENDOR "wadcarve maintainers")
set(CPACK_PACKAGE_CONTACT "wadcarve maintainers <maintainers@users.noreply.c-seed-430882d4.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Splits JAK VAGWAD sound archives into their VAG files, named from VAGDIR")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "wadcarve lists the VAG sound files held in a VAGWAD archive of the JAK games, or writes\n"
    "each into a directory as <name>.VAGp, named from the game's VAGDIR dictionary. The\n"
    "package also holds the tonecrate library that does the scanning, its header, and its\n"
    "CMake and pkg-config files.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The run-time dependencies, as dpkg-shlibdeps reads them off the binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
