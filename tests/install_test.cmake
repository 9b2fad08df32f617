# Installs the build into a fresh prefix and checks the installed files: the binary, the
# manual (byte for byte the one in the tree) and a man page that man renders without warnings.
# Run by ctest as: cmake -DBUILD_DIR=... -DSOURCE_DIR=... -P install_test.cmake
set(prefix "${BUILD_DIR}/install-test-prefix")
file(REMOVE_RECURSE "${prefix}")

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

foreach(installed bin/melodex share/doc/melodex/MANUAL.TXT share/man/man1/melodex.1)
  if(NOT EXISTS "${prefix}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}\n${output}")
  endif()
endforeach()
# The installed binary runs: without a terminal it says so and ends with status 1.
execute_process(COMMAND "${prefix}/bin/melodex" INPUT_FILE /dev/null
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 1 OR NOT output MATCHES "needs an interactive terminal")
  message(FATAL_ERROR "the installed bin/melodex did not run (${status}):\n${output}")
endif()
foreach(pair "share/doc/melodex/MANUAL.TXT;MANUAL.TXT" "share/man/man1/melodex.1;docs/melodex.1")
  list(GET pair 0 installed)
  list(GET pair 1 original)
  file(SHA256 "${prefix}/${installed}" installed_hash)
  file(SHA256 "${SOURCE_DIR}/${original}" original_hash)
  if(NOT installed_hash STREQUAL original_hash)
    message(FATAL_ERROR "${installed} differs from ${original}")
  endif()
endforeach()

find_program(MAN_PROGRAM man)
if(NOT MAN_PROGRAM)
  message(FATAL_ERROR "man is not installed (Debian packages man-db and groff-base)")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env MANWIDTH=80 LC_ALL=C.UTF-8 MANPAGER=cat PAGER=cat
                        "${MAN_PROGRAM}" --warnings -l "${prefix}/share/man/man1/melodex.1"
                RESULT_VARIABLE status OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "man -l failed (${status}) or warned:\n${warnings}")
endif()
foreach(heading NAME SYNOPSIS DESCRIPTION FILES "SEE ALSO" MANUAL.TXT)
  string(FIND "${page}" "${heading}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the rendered page lacks \"${heading}\":\n${page}")
  endif()
endforeach()
file(REMOVE_RECURSE "${prefix}")
