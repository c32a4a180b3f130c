# Read by cpack for each generator. Every package holds the browser page, which the web preset
# builds: none is packed without it. The Debian packages carry their license in their copyright
# files, the archives as LICENSE; the Windows .zip holds only the commands' component.
if(NOT EXISTS "${CPACK_WADCARVE_PAGE}")
  message(FATAL_ERROR "the packages hold the browser page, which is not built: run "
                      "'cmake --workflow --preset web' first (WADCARVE_PAGE: "
                      "'${CPACK_WADCARVE_PAGE}')")
endif()
if(CPACK_WADCARVE_WINDOWS)
  set(CPACK_COMPONENTS_ALL command)
elseif(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL command library)
else()
  set(CPACK_COMPONENTS_ALL command library license)
endif()
