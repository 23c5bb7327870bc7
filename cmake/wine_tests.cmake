# Tests of the Windows code, cross-built and run under wine64 by ctest.
enable_testing()
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(TAVO_WINEPREFIX ${CMAKE_SOURCE_DIR}/build/wineprefix CACHE PATH "Wine prefix of the tests")
option(TAVO_WINE_EMULATED "Wine runs under user-mode emulation, where a hardware fault cannot be told from an illegal instruction" OFF)

# A Wine test program passes only when GoogleTest's closing summary says that
# tests passed and nothing in its output tells of a failure or a crash: under
# Wine the exit status of a crashed program may still read 0.
function(tavo_wine_verdict test)
  set_tests_properties(${test} PROPERTIES
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [1-9][0-9]* tests?\\."
    FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\];wine: Unhandled;starting debugger;Backtrace:"
    ENVIRONMENT "WINEPREFIX=${TAVO_WINEPREFIX};WINEDEBUG=-all")
endfunction()

function(tavo_wine_test name)
  add_executable(${name} ${ARGN} tests/wine/wine_helpers.cpp)
  target_link_libraries(${name} PRIVATE tavo_core gtest_main gtest advapi32)
  target_link_options(${name} PRIVATE -static)
  add_test(NAME ${name} COMMAND ${name})
  tavo_wine_verdict(${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# The verdict's own check: a program that crashes, or ends before its summary,
# or fails, fails its test whatever its exit status. Each case of the fixture
# runs alone and is expected to fail.
add_executable(wine_crash_fixture tests/wine/crash_fixture.cpp)
target_link_libraries(wine_crash_fixture PRIVATE gtest_main gtest)
target_link_options(wine_crash_fixture PRIVATE -static)
set(crash_cases UnhandledException EndsMidwayWithStatusZero CrashesAtExit FailsAnAssertion)
if(NOT TAVO_WINE_EMULATED)
  list(APPEND crash_cases NullPointerRead)
endif()
foreach(case ${crash_cases})
  add_test(NAME wine_crash_fixture_${case}
    COMMAND wine_crash_fixture --gtest_filter=CrashFixture.OneThatPasses:CrashFixture.${case})
  tavo_wine_verdict(wine_crash_fixture_${case})
  set_tests_properties(wine_crash_fixture_${case} PROPERTIES WILL_FAIL TRUE TIMEOUT 120)
endforeach()

tavo_wine_test(wine_settings_test tests/wine/settings_win32_test.cpp settings/profile_win32.cpp)
tavo_wine_test(wine_plugin_test tests/wine/plugin_dll_test.cpp tools/plugin_loader_win32.cpp)
add_dependencies(wine_plugin_test InterfacePlug tavo-host)
tavo_wine_test(wine_controller_test tests/wine/controller_test.cpp tests/wine/board_fixture.cpp
  controller/serial_port_win32.cpp controller/port_enum_win32.cpp
  controller/controller_link_win32.cpp tools/port_registry_win32.cpp
  tools/session_report.cpp tools/session_report_svg.cpp tools/svg_draw.cpp tools/workspace.cpp)
target_link_libraries(wine_controller_test PRIVATE setupapi)
# board-sim is a native program of the native build beside this one.
target_compile_definitions(wine_controller_test PRIVATE
  TAVO_NATIVE_BIN_DIR="${CMAKE_SOURCE_DIR}/build/native")
add_dependencies(wine_controller_test InterfacePlug tavo-host)

# The panel tests load the plug-in the host's way, from an "Interfaceplugins"
# folder beside the test program, so they live in a folder of their own.
tavo_wine_test(wine_panel_test tests/wine/panel_test.cpp tests/wine/board_fixture.cpp
  tools/plugin_loader_win32.cpp tools/port_registry_win32.cpp settings/profile_win32.cpp)
target_link_libraries(wine_panel_test PRIVATE setupapi comctl32 user32)
target_compile_definitions(wine_panel_test PRIVATE
  TAVO_NATIVE_BIN_DIR="${CMAKE_SOURCE_DIR}/build/native")
set_target_properties(wine_panel_test PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/panel-host)
add_custom_command(TARGET InterfacePlug POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/panel-host/Interfaceplugins
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:InterfacePlug>
          ${CMAKE_BINARY_DIR}/panel-host/Interfaceplugins/InterfacePlug.dll)
add_dependencies(wine_panel_test InterfacePlug)

# The preview tests read frames back through a probe of the test build.
target_compile_definitions(InterfacePlug PRIVATE TAVO_TEST_HOOKS)
tavo_wine_test(wine_preview_test tests/wine/preview_test.cpp tools/plugin_loader_win32.cpp
  settings/profile_win32.cpp)
target_link_libraries(wine_preview_test PRIVATE user32)
set_target_properties(wine_preview_test PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/preview-host)
add_custom_command(TARGET InterfacePlug POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/preview-host/Interfaceplugins
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:InterfacePlug>
          ${CMAKE_BINARY_DIR}/preview-host/Interfaceplugins/InterfacePlug.dll)
add_dependencies(wine_preview_test InterfacePlug)
