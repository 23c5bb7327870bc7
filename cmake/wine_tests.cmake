# Tests of the Windows code, cross-built and run under Wine by ctest.
enable_testing()
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# The test framework itself needs no optimisation: it compiles in half the time.
target_compile_options(gtest PRIVATE -O0)
target_compile_options(gtest_main PRIVATE -O0)

set(TAVO_WINEPREFIX ${CMAKE_SOURCE_DIR}/build/wineprefix CACHE PATH "Wine prefix of the tests")
option(TAVO_WINE_EMULATED "Wine runs under user-mode emulation, where a hardware fault cannot be told from an illegal instruction" OFF)

# Every Wine test program is judged by scripts/wine_verdict.sh: it passes
# only with GoogleTest's closing summary, exit status 0, no crash, abort or
# terminate text in its output and no skipped test that tests/declared_skips.txt
# does not declare for it.
set(TAVO_WINE_VERDICT ${CMAKE_SOURCE_DIR}/scripts/wine_verdict.sh)
# tavo_add_wine_run(TEST PROGRAM SECONDS [EXPECT REASON] [ARGS ...]):
# PROGRAM (a target) under Wine as the test TEST, ended after SECONDS with
# what it printed so far shown (ctest's own limit, 30 s later, shows nothing).
function(tavo_add_wine_run test program seconds)
  cmake_parse_arguments(RUN "" "EXPECT" "ARGS" ${ARGN})
  set(expect)
  if(RUN_EXPECT)
    set(expect --expect ${RUN_EXPECT})
  endif()
  add_test(NAME ${test} COMMAND bash ${TAVO_WINE_VERDICT} ${expect} --timeout ${seconds}
    ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${program}> ${RUN_ARGS})
  math(EXPR ctest_limit "${seconds} + 30")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${ctest_limit}
    ENVIRONMENT "WINEPREFIX=${TAVO_WINEPREFIX};WINEDEBUG=-all")
endfunction()

# Every Wine test program. In the product's own i686 build (TAVO_WINE_EMULATED)
# they are built only on request, for the 32-bit stage: `cmake --build
# build/win32 --target wine_test_programs`.
add_custom_target(wine_test_programs)
function(tavo_wine_program name)
  add_executable(${name} ${ARGN})
  add_dependencies(wine_test_programs ${name})
  if(TAVO_WINE_EMULATED)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

# The tests' own helpers, compiled once for every program: the common ones,
# and the simulated board on a pseudo-terminal (board-sim is a native program
# of the native build beside this one).
# The tests' own code (tests/wine) is compiled without optimisation, with
# windows.h and GoogleTest's header parsed once for all of it (wine_test_helpers holds their
# precompiled form, made and used only without optimisation); the code under
# test keeps the build's level, also where a test program compiles a file of
# it itself.
add_library(wine_test_helpers STATIC tests/wine/wine_helpers.cpp)
target_link_libraries(wine_test_helpers PUBLIC tavo_win gtest)
target_compile_options(wine_test_helpers PRIVATE -O0)
target_precompile_headers(wine_test_helpers PRIVATE <windows.h> <gtest/gtest.h>)
# tavo_test_code_quick(TARGET): TARGET's own test code as above.
function(tavo_test_code_quick target)
  get_target_property(code_under_test ${target} SOURCES)
  set(test_code ${code_under_test})
  list(FILTER test_code INCLUDE REGEX "^tests/wine/.*\\.cpp$")
  list(FILTER code_under_test EXCLUDE REGEX "^tests/wine/.*\\.cpp$")
  set_source_files_properties(${test_code} PROPERTIES COMPILE_OPTIONS -O0)
  if(code_under_test)
    set_source_files_properties(${code_under_test} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  target_precompile_headers(${target} REUSE_FROM wine_test_helpers)
endfunction()
add_library(wine_board_fixture STATIC tests/wine/board_fixture.cpp)
target_link_libraries(wine_board_fixture PUBLIC wine_test_helpers)
target_compile_definitions(wine_board_fixture PRIVATE
  TAVO_NATIVE_BIN_DIR="${CMAKE_SOURCE_DIR}/build/native")
tavo_test_code_quick(wine_board_fixture)
if(TAVO_WINE_EMULATED)
  set_target_properties(wine_test_helpers wine_board_fixture PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()

function(tavo_wine_test name)
  tavo_wine_program(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE wine_test_helpers gtest_main gtest)
  target_link_options(${name} PRIVATE -static)
  tavo_test_code_quick(${name})
  tavo_add_wine_run(${name} ${name} 570)
endfunction()

# The verdict's own check: each case of the fixture runs alone beside one
# that passes, and must fail for its own reason (the names of the reasons
# are those of scripts/wine_verdict.sh).
tavo_wine_program(wine_crash_fixture tests/wine/crash_fixture.cpp)
target_link_libraries(wine_crash_fixture PRIVATE gtest_main gtest)
target_link_options(wine_crash_fixture PRIVATE -static)
set(crash_cases
  "UnhandledException:no-summary"
  "EndsMidwayWithStatusZero:no-summary"
  "CrashesAtExit:exit-status|crash-text"
  "FailsAnAssertion:failed-test"
  "AbortsAfterItsSummary:exit-status"
  "ExitsWithAStatusAfterItsSummary:exit-status"
  "TerminatesOnAJoinableThreadAtExit:crash-text"
  "SkipsWithoutADeclaration:undeclared-skip"
  "HangsInATest:timed-out:15")
if(NOT TAVO_WINE_EMULATED)
  list(APPEND crash_cases "NullPointerRead:no-summary")
else()
  # Under user-mode emulation the terminate at exit now and then takes the
  # emulator down with it (status 139) before the run-time's text is out:
  # failed either way. The crash text alone is shown by the x86_64 build.
  list(TRANSFORM crash_cases REPLACE "^TerminatesOnAJoinableThreadAtExit:crash-text$"
    "TerminatesOnAJoinableThreadAtExit:crash-text|exit-status")
endif()
foreach(entry ${crash_cases})
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 case)
  list(GET entry 1 reason)
  # The time limit: 90 s, or the case's own.
  set(seconds 90)
  list(LENGTH entry fields)
  if(fields GREATER 2)
    list(GET entry 2 seconds)
  endif()
  tavo_add_wine_run(wine_crash_fixture_${case} wine_crash_fixture ${seconds} EXPECT ${reason}
    ARGS --gtest_filter=CrashFixture.OneThatPasses:CrashFixture.${case})
endforeach()
# A skip declared with its reason, in the fixture's own list, passes; it is
# left out of the test command's closing list of skips.
tavo_add_wine_run(wine_crash_fixture_SkipsAsDeclared wine_crash_fixture 90
  ARGS --gtest_filter=CrashFixture.OneThatPasses:CrashFixture.SkipsAsDeclared)
set_property(TEST wine_crash_fixture_SkipsAsDeclared APPEND PROPERTY ENVIRONMENT
  "DECLARED_SKIPS=${CMAKE_SOURCE_DIR}/tests/wine/crash_fixture_skips.txt" "TAVO_SKIP_LOG=")

tavo_wine_test(wine_settings_test tests/wine/settings_win32_test.cpp)
# The settings test's full disk: a small tmpfs mounted before it and taken
# away after it (scripts/full_disk.sh; without the right to mount, its case
# skips as declared).
set(TAVO_FULL_DISK ${CMAKE_BINARY_DIR}/full-disk)
add_test(NAME wine_settings_full_disk_mount
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/full_disk.sh mount ${TAVO_FULL_DISK})
add_test(NAME wine_settings_full_disk_unmount
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/full_disk.sh unmount ${TAVO_FULL_DISK})
set_tests_properties(wine_settings_full_disk_mount PROPERTIES FIXTURES_SETUP full_disk)
set_tests_properties(wine_settings_full_disk_unmount PROPERTIES FIXTURES_CLEANUP full_disk)
set_tests_properties(wine_settings_test PROPERTIES FIXTURES_REQUIRED full_disk)
set_property(TEST wine_settings_test APPEND PROPERTY ENVIRONMENT "TAVO_FULL_DISK=${TAVO_FULL_DISK}")
tavo_wine_test(wine_plugin_test tests/wine/plugin_dll_test.cpp)
add_dependencies(wine_plugin_test InterfacePlug tavo-host)
tavo_wine_test(wine_controller_test tests/wine/controller_test.cpp
  tools/solve/session_report.cpp tools/solve/motion_figures.cpp tools/solve/session_report_svg.cpp tools/solve/svg_draw.cpp tools/solve/workspace.cpp)
target_link_libraries(wine_controller_test PRIVATE wine_board_fixture tavo_tool_files)
add_dependencies(wine_controller_test InterfacePlug tavo-host)

# The panel tests load the plug-in the host's way, from an "Interfaceplugins"
# folder beside the test program, so they live in a folder of their own.
tavo_wine_test(wine_panel_test tests/wine/panel_test.cpp)
target_link_libraries(wine_panel_test PRIVATE wine_board_fixture comctl32 user32)
set_target_properties(wine_panel_test PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/panel-host)
add_custom_command(TARGET InterfacePlug POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/panel-host/Interfaceplugins
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:InterfacePlug>
          ${CMAKE_BINARY_DIR}/panel-host/Interfaceplugins/InterfacePlug.dll)
add_dependencies(wine_panel_test InterfacePlug)

# Under emulation, the tests of the panel's layout and handlers stay on the
# x86_64 twin, which runs the same dialog code: the 32-bit product runs the
# panel's lifecycle, its stops and races, the settings file at unload and the
# live cycle. New tests run on both unless they are named here.
if(TAVO_WINE_EMULATED)
  string(JOIN ":" twin_only_panel_tests
    Panel.HiddenUntilTheHostOpensIt Panel.CloseBoxEscapeAndCancelModeOnlyHide
    Panel.SystemMenuOpensTheAboutBox Panel.IconsAndTheConverterControl
    Panel.EveryControlOfTheLayout Panel.SliderRangesAndThumbsWithTheDefaults
    Panel.OutOfRangeSettingsSitAtTheNearerEnd Panel.ManualSliderSolvesAndRestoresOnRefusal
    Panel.IntensitySliderReRangesItsManualSlider Panel.HardwareGuardAndTheCaptionRule
    Panel.DesignSliderRefusalAsksForAReset Panel.ShowCyclesThroughTheDesignPoints
    Panel.ReadIniRefreshesTheSlidersButNotTheCheckBox
    Panel.TestProgramWithoutHardwareShowsItsMessageBox
    Panel.EveryServoAndLegDisplayShowsTheSolvedPose
    Panel.ShowingThePanelKeepsValuesBetweenThumbSteps)
  set_tests_properties(wine_panel_test PROPERTIES
    ENVIRONMENT "WINEPREFIX=${TAVO_WINEPREFIX};WINEDEBUG=-all;GTEST_FILTER=-${twin_only_panel_tests}")
  # The preview and its probe, which is no part of the product, stay on the
  # twin too.
  return()
endif()

# The preview tests read frames back through a probe of the test build.
target_compile_definitions(InterfacePlug PRIVATE TAVO_TEST_HOOKS)
tavo_wine_test(wine_preview_test tests/wine/preview_test.cpp)
target_link_libraries(wine_preview_test PRIVATE user32)
set_target_properties(wine_preview_test PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/preview-host)
add_custom_command(TARGET InterfacePlug POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/preview-host/Interfaceplugins
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:InterfacePlug>
          ${CMAKE_BINARY_DIR}/preview-host/Interfaceplugins/InterfacePlug.dll)
add_dependencies(wine_preview_test InterfacePlug)
