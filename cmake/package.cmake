# The release package, made by CPack's ZIP generator (`cpack` in the i686
# build folder): dist/InterfacePlug-<version>-win32.zip, laid out like the
# host's folder so that tavo-host.exe finds the plug-in beside itself:
#
#   Interfaceplugins/InterfacePlug.dll   the product, without debug sections
#   tavo-host.exe                        smoke test without the host suite
#   tavo-solve.exe                       design checker
#   samples/board/TAVOsetup.ini          complete settings for a board
#   samples/simulation/TAVOsetup.ini     complete settings, software simulation
#   samples/motions/example.txt          20 s of motion for tavo-host --run
#   firmware/tavo-board.hex              the open board's firmware (Arduino
#                                        Uno, Nano), built by the native build
#   INSTALL.txt, CHANGELOG.md            the changelog headed by this version
#   SHA256SUMS                           of every file above
#
# The DLL's debug information stays beside the package:
# dist/InterfacePlug.dll.debug.
install(FILES $<TARGET_FILE:InterfacePlug> DESTINATION Interfaceplugins)
install(TARGETS tavo-host tavo-solve RUNTIME DESTINATION .)
install(FILES docs/samples/board/TAVOsetup.ini DESTINATION samples/board)
install(FILES docs/samples/simulation/TAVOsetup.ini DESTINATION samples/simulation)
install(FILES tools/motions/example.txt DESTINATION samples/motions)
install(FILES docs/INSTALL.txt DESTINATION .)
# The board's firmware comes from its own avr-gcc project (firmware/), which
# the native build builds into dist/firmware; the product's build does not.
set(TAVO_FIRMWARE_HEX ${CMAKE_SOURCE_DIR}/dist/firmware/tavo-board.hex)
install(CODE "if(NOT EXISTS \"${TAVO_FIRMWARE_HEX}\")
  message(FATAL_ERROR \"${TAVO_FIRMWARE_HEX} is missing: build the board's firmware first (bash scripts/build.sh native)\")
endif()")
install(FILES ${TAVO_FIRMWARE_HEX} DESTINATION firmware)
install(CODE "set(TAVO_CHANGELOG_SOURCE \"${CMAKE_SOURCE_DIR}/CHANGELOG.md\")
set(TAVO_VERSION_SHIPPED \"${PROJECT_VERSION}\")")
install(SCRIPT cmake/release_changelog.cmake)
# Last, so that it sees every other file.
install(SCRIPT cmake/write_sha256sums.cmake)

add_custom_command(TARGET InterfacePlug POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_SOURCE_DIR}/dist
  COMMAND ${CMAKE_COMMAND} -E copy ${TAVO_DEBUG_FILE} ${CMAKE_SOURCE_DIR}/dist/InterfacePlug.dll.debug)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME InterfacePlug)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME InterfacePlug-${PROJECT_VERSION}-win32)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_SOURCE_DIR}/dist)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
# Strips the two tools (installed as targets); the DLL, installed as a file,
# was stripped at its build and keeps its debug link.
set(CPACK_STRIP_FILES ON)
include(CPack)
