# The board's firmware beside the native build: its plain code's tests,
# the firmware itself (a project of its own for avr-gcc, firmware/, built
# into build/<tree>/firmware and copied to dist/firmware), and avr-board,
# the emulated board that runs it (simavr), with the tests that drive the
# firmware in it.

# The receiver, width mapping and pulse train, natively.
set(TAVO_FIRMWARE_LOGIC firmware/frame_receiver.cpp firmware/servo_width.cpp
  firmware/pulse_train.cpp)
add_executable(firmware_tests tests/firmware/firmware_logic_test.cpp ${TAVO_FIRMWARE_LOGIC})
target_include_directories(firmware_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(firmware_tests PRIVATE GTest::gtest_main Threads::Threads)
gtest_discover_tests(firmware_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The firmware, with avr-gcc (scripts/setup.sh installs it).
find_program(TAVO_AVR_GXX avr-g++)
if(NOT TAVO_AVR_GXX)
  message(FATAL_ERROR "avr-g++ not found: the board's firmware needs gcc-avr, avr-libc and "
    "binutils-avr (bash scripts/setup.sh installs them)")
endif()
include(ExternalProject)
set(TAVO_FIRMWARE_ELF ${CMAKE_SOURCE_DIR}/dist/firmware/tavo-board.elf)
ExternalProject_Add(firmware
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/firmware
  BINARY_DIR ${CMAKE_BINARY_DIR}/firmware
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/avr-gcc.cmake
    -DCMAKE_BUILD_TYPE=Release -DTAVO_FIRMWARE_DIST=${CMAKE_SOURCE_DIR}/dist/firmware
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${TAVO_FIRMWARE_ELF})

# avr-board and the emulator tests, with simavr.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SIMAVR REQUIRED IMPORTED_TARGET simavr libelf)
add_library(tavo_emulated_board STATIC tools/avr_board/emulated_board.cpp)
target_include_directories(tavo_emulated_board PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tavo_emulated_board PUBLIC PkgConfig::SIMAVR)

add_executable(firmware_emulator_tests tests/firmware/emulator_test.cpp)
target_link_libraries(firmware_emulator_tests PRIVATE tavo_emulated_board GTest::gtest_main
  Threads::Threads)
target_compile_definitions(firmware_emulator_tests PRIVATE TAVO_FIRMWARE_ELF="${TAVO_FIRMWARE_ELF}")
add_dependencies(firmware_emulator_tests firmware)
gtest_discover_tests(firmware_emulator_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# avr-board: the firmware on a pseudo-terminal, for the plug-in under Wine.
add_executable(avr-board tools/avr_board/avr_board.cpp tools/common/board_pty.cpp)
target_link_libraries(avr-board PRIVATE tavo_emulated_board tavo_core)
target_compile_definitions(avr-board PRIVATE TAVO_FIRMWARE_ELF="${TAVO_FIRMWARE_ELF}")
add_dependencies(avr-board firmware)

add_executable(avr_board_tests tests/firmware/avr_board_test.cpp)
target_link_libraries(avr_board_tests PRIVATE tavo_emulated_board GTest::gtest_main Threads::Threads)
target_compile_definitions(avr_board_tests PRIVATE AVR_BOARD_PATH="$<TARGET_FILE:avr-board>")
add_dependencies(avr_board_tests avr-board)
gtest_discover_tests(avr_board_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The firmware's figures (build/native/firmware_figures, printed by the test
# command): width error, frame -> pulse latency, interrupt share.
add_executable(firmware_figures tests/firmware/firmware_figures.cpp)
target_link_libraries(firmware_figures PRIVATE tavo_emulated_board)
target_compile_definitions(firmware_figures PRIVATE TAVO_FIRMWARE_ELF="${TAVO_FIRMWARE_ELF}")
add_dependencies(firmware_figures firmware)
