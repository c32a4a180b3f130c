# Read by cpack for each generator: the Debian packages carry their license in their copyright
# files, the archives as LICENSE.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL command library)
else()
  set(CPACK_COMPONENTS_ALL command library license)
endif()
