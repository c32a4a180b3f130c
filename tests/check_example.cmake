# Regenerates the example archive and compares it with the committed one, byte for byte.
foreach(name tones.wad tones.dir)
  file(REMOVE "${OUT_DIR}/${name}")
endforeach()
file(MAKE_DIRECTORY "${OUT_DIR}")
execute_process(COMMAND "${GENERATOR}" "${OUT_DIR}/tones.wad" "${OUT_DIR}/tones.dir"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_example failed: ${status}")
endif()
foreach(name tones.wad tones.dir)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT_DIR}/${name}"
                          "${EXAMPLES_DIR}/${name}" RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "examples/${name} differs from what tools/make_example.cc makes")
  endif()
endforeach()
