# A command: its code as the library <name>_command, which its tests drive layer by layer, and
# the program <name> at the top of the build tree, where the documented commands find it.
#   wadcarve_add_command(<name> SOURCES <file>... [LINKS <library>...])
function(wadcarve_add_command name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINKS")
  add_library(${name}_command STATIC ${arg_SOURCES})
  target_include_directories(${name}_command PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_command PUBLIC cli PRIVATE ${arg_LINKS} wadcarve_warnings)

  add_executable(${name} main.cc)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  target_link_libraries(${name} PRIVATE ${name}_command wadcarve_warnings)
  if(WIN32)
    # The entry is wmain, which receives the arguments as UTF-16.
    target_link_options(${name} PRIVATE -municode)
  endif()
endfunction()
