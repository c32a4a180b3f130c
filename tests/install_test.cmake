# Installs the build into a fresh prefix, checks what lands where, and builds and runs the
# consumer example against the installed package, through CMake and through pkg-config.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPREFIX=... -DLIBDIR=... -P install_test.cmake
file(REMOVE_RECURSE "${PREFIX}" "${PREFIX}-consumer")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")

foreach(expected
    bin/wadcarve
    bin/vag2wav
    bin/wav2vag
    bin/wadpatch
    include/tonecrate/encode.h
    include/tonecrate/wav.h
    include/tonecrate/bytes.h
    include/tonecrate/vag.h
    include/tonecrate/sound.h
    include/tonecrate/result.h
    include/tonecrate/format.h
    include/tonecrate/version.h
    ${LIBDIR}/libtonecrate.a
    ${LIBDIR}/cmake/tonecrate/tonecrateConfig.cmake
    ${LIBDIR}/cmake/tonecrate/tonecrateConfigVersion.cmake
    ${LIBDIR}/cmake/tonecrate/tonecrateTargets.cmake
    ${LIBDIR}/pkgconfig/tonecrate.pc
    share/man/man1/wadcarve.1.gz
    share/man/man1/vag2wav.1.gz
    share/man/man1/wav2vag.1.gz
    share/man/man1/wadpatch.1.gz
    share/doc/wadcarve/README.gz
    share/doc/wadcarve/examples/tones.wad
    share/doc/wadcarve/copyright
    share/doc/libtonecrate-dev/copyright)
  if(NOT EXISTS "${PREFIX}/${expected}")
    message(FATAL_ERROR "not installed: ${expected}")
  endif()
endforeach()

# The installed programs.
foreach(program_and_screen "wadcarve;main.txt" "vag2wav;vag2wav.txt" "wav2vag;wav2vag.txt"
                           "wadpatch;wadpatch.txt")
  list(GET program_and_screen 0 program)
  list(GET program_and_screen 1 screen)
  run("${PREFIX}/bin/${program}" --help)
  file(READ "${SOURCE_DIR}/tests/testdata/help/${screen}" golden)
  if(NOT out STREQUAL golden)
    message(FATAL_ERROR "the installed ${program} prints another help screen:\n${out}")
  endif()
endforeach()

set(expected_listing "BEEP-440 6144\nBEEP-523 6144\nBEEP-659 6144\nSWEEP-UP 10240\nHUM-LOOP 12288\n")
set(example "${SOURCE_DIR}/examples/tones.wad" "${SOURCE_DIR}/examples/tones.dir" 1)

# The consumer through find_package(tonecrate CONFIG).
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/examples/consumer" -B "${PREFIX}-consumer" -G Ninja
    -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build "${PREFIX}-consumer")
run("${PREFIX}-consumer/list_entries" ${example})
if(NOT out STREQUAL expected_listing)
  message(FATAL_ERROR "the consumer printed:\n${out}")
endif()
# Bad input ends in a clear error and status 1, never in a crash or a guess.
foreach(bad_arguments
    "${SOURCE_DIR}/examples;${SOURCE_DIR}/examples/tones.dir;1"
    "${SOURCE_DIR}/examples/tones.wad;${SOURCE_DIR}/examples/tones.dir;257"
    "${SOURCE_DIR}/examples/tones.wad;${SOURCE_DIR}/examples/tones.dir;abc")
  execute_process(COMMAND "${PREFIX}-consumer/list_entries" ${bad_arguments}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 1 OR NOT err MATCHES "^list_entries: ")
    message(FATAL_ERROR "the consumer took ${bad_arguments}: status ${status}, ${err}")
  endif()
endforeach()

# The same program through pkg-config, where it is installed.
find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(PKG_CONFIG)
  # From the prefix it was installed into, and from a copy of it elsewhere, as an unpacked
  # .tar.gz is: the file finds the prefix from where it lies.
  file(REMOVE_RECURSE "${PREFIX}-moved")
  file(COPY "${PREFIX}/" DESTINATION "${PREFIX}-moved")
  foreach(prefix "${PREFIX}" "${PREFIX}-moved")
    set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
    run(${PKG_CONFIG} --cflags --libs tonecrate)
    # The language version is the consumer's to choose: C++20 or later.
    if(out MATCHES "-std=")
      message(FATAL_ERROR "the pkg-config flags choose the language version: ${out}")
    endif()
    separate_arguments(flags UNIX_COMMAND "${out}")
    run(${PKG_CONFIG} --variable=includedir tonecrate)
    string(STRIP "${out}" includedir)
    if(NOT EXISTS "${includedir}/tonecrate/vag.h")
      message(FATAL_ERROR "the pkg-config file of ${prefix} names ${includedir}")
    endif()
    foreach(standard c++20 c++2b)
      run(c++ -std=${standard} "${SOURCE_DIR}/examples/consumer/list_entries.cc" ${flags}
          -o "${PREFIX}-consumer/list_entries_pc")
      run("${PREFIX}-consumer/list_entries_pc" ${example})
      if(NOT out STREQUAL expected_listing)
        message(FATAL_ERROR "the pkg-config build printed:\n${out}")
      endif()
    endforeach()
  endforeach()
  file(REMOVE_RECURSE "${PREFIX}-moved")
endif()
message(STATUS "installed and consumed from ${PREFIX}")
