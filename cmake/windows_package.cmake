# The .zip that people download for Windows: at its top level the programs, the page, a plain-text
# guide, the license, the example archive and the manual pages as text, every text file with
# Windows line ends. The library is for builds on Windows of other programs, which build it
# from the sources: it is left out.
install(TARGETS wadcarve vag2wav wav2vag wadpatch RUNTIME DESTINATION . COMPONENT command)
wadcarve_install_page(.)
install(FILES examples/tones.wad examples/tones.dir DESTINATION . COMPONENT command)

set(text_dir ${PROJECT_BINARY_DIR}/windows-text)
# Text files as Notepad shows them: CRLF line ends.
function(wadcarve_windows_text source destination)
  file(READ ${source} text)
  string(CONFIGURE "${text}" text @ONLY)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${text_dir}/${destination} "${text}")
  install(FILES ${text_dir}/${destination} DESTINATION . COMPONENT command)
endfunction()
wadcarve_windows_text(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt README.txt)
wadcarve_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)

# The manual pages, rendered by groff on the machine that builds, as plain ASCII text for
# Windows: register W picks their Windows words (Ctrl-C, not signals; no aplay, no ulimit).
find_program(WADCARVE_GROFF groff)
if(WADCARVE_GROFF)
  foreach(name wadcarve vag2wav wav2vag wadpatch)
    configure_file(doc/${name}.1 ${PROJECT_BINARY_DIR}/doc/${name}.1 @ONLY)
    execute_process(
      COMMAND ${WADCARVE_GROFF} -man -Tascii -rW1 -P-cbou ${PROJECT_BINARY_DIR}/doc/${name}.1
      OUTPUT_FILE ${text_dir}/${name}.page COMMAND_ERROR_IS_FATAL ANY)
    wadcarve_windows_text(${text_dir}/${name}.page ${name}.txt)
  endforeach()
else()
  message(WARNING "groff is not installed: the Windows package goes without its manual pages")
endif()

set(CPACK_PACKAGE_NAME wadcarve)
set(CPACK_PACKAGE_VERSION ${WADCARVE_VERSION})
set(CPACK_PACKAGE_VENDOR "the wadcarve authors")
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_WADCARVE_WINDOWS ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
include(CPack)
