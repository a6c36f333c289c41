# The installed kit (cmake --install, and the Debian package made from it):
#   bin/               the programs
#   lib/tlv51/         libtelvora.so and libtlv51.so, which link against
#                      nothing of ours, and vendrik beside the driver, where
#                      its setup dialog starts the firmware update
#   share/tlv51/       examples (SDCC's output and the C sources) and the demo
#   share/doc/tlv51/   the README; share/man/man1/ a page per program
# The programs find the libraries relative to themselves (platform/console),
# so the tree works wherever it is put. Windows ships the zip of
# scripts/release.sh instead.

# kit: the deliverables alone (programs, libraries, examples), which the demo
# runs and the install takes; the tests and benchmarks are left out.
set(TLV_PROGRAMS tlvdbg tlvsim vendrik pollax cpu51-run)
if(TARGET tarn-emu)
  list(APPEND TLV_PROGRAMS tarn-emu)
endif()
if(TARGET tlvdap)
  list(APPEND TLV_PROGRAMS tlvdap)
endif()
add_custom_target(kit)
add_dependencies(kit ${TLV_PROGRAMS} telvora tlv51)
foreach(extra examples tlvdbg_companions)
  if(TARGET ${extra})
    add_dependencies(kit ${extra})
  endif()
endforeach()

if(TLV_PLATFORM STREQUAL windows)
  return()
endif()

install(TARGETS ${TLV_PROGRAMS} RUNTIME DESTINATION bin)
install(TARGETS telvora tlv51 LIBRARY DESTINATION ${TLV_INSTALL_LIBRARY_DIR})
install(CODE "
  set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TLV_INSTALL_LIBRARY_DIR}\")
  file(CREATE_LINK ../../bin/vendrik \"\${folder}/vendrik\" SYMBOLIC)
  message(STATUS \"Installing: \${folder}/vendrik -> ../../bin/vendrik\")")

if(TARGET examples)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/examples/ DESTINATION share/tlv51/examples
          FILES_MATCHING PATTERN "*.ihx" PATTERN "*.map" PATTERN "*.noi" PATTERN "*.cdb"
          PATTERN CMakeFiles EXCLUDE)
  file(GLOB example_sources ${CMAKE_SOURCE_DIR}/examples/*.c ${CMAKE_SOURCE_DIR}/examples/*.h)
  install(FILES ${example_sources} DESTINATION share/tlv51/examples)
endif()
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/demo-run.sh DESTINATION share/tlv51/demo)
file(GLOB_RECURSE demo_sessions ${CMAKE_SOURCE_DIR}/hosts/*demo*.tlv
     ${CMAKE_SOURCE_DIR}/frontend/*demo*.tlv)
install(FILES ${demo_sessions} DESTINATION share/tlv51/demo)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/tlv51)

# Man pages from each program's --help and --version, where help2man is
# installed (a native build only: it runs the programs).
find_program(HELP2MAN_EXECUTABLE help2man)
if(HELP2MAN_EXECUTABLE AND NOT CMAKE_CROSSCOMPILING)
  set(pages)
  foreach(program ${TLV_PROGRAMS})
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${HELP2MAN_EXECUTABLE} --no-info --no-discard-stderr
              --name "part of the TLV51 debug and simulation kit"
              --output ${page} $<TARGET_FILE:${program}>
      DEPENDS ${program}
      VERBATIM)
    list(APPEND pages ${page})
  endforeach()
  add_custom_target(manpages DEPENDS ${pages})
  # Made on the way into the install, not by every build.
  install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" --build \"${CMAKE_BINARY_DIR}\" --target manpages COMMAND_ERROR_IS_FATAL ANY)")
  install(FILES ${pages} DESTINATION share/man/man1)
else()
  message(STATUS "help2man not found: the install carries no man pages")
endif()

# The Debian package: cpack -G DEB in a build folder (scripts/package.sh).
set(CPACK_PACKAGE_NAME tlv51-kit)
set(CPACK_PACKAGE_VENDOR "TLV51 kit")
set(CPACK_PACKAGE_CONTACT "TLV51 kit maintainers <tlv51-kit@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Debug driver, peripheral simulator and consoles for TLV51 microcontrollers")
set(CPACK_PACKAGE_DESCRIPTION
    "TELVORA (libtelvora.so), the target debug driver for the TARN2 USB probe; TLV51\n(libtlv51.so), the peripheral library of the 8051 simulator; the consoles tlvdbg\nand tlvsim, the emulated probe tarn-emu, the firmware updater vendrik, the\nTOOLS.INI installer pollax, the bare core cpu51-run and SDCC examples.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The run-time dependencies, read from the programs and libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
