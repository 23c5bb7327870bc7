# Native build: the portable core's tests, tools and benchmarks.
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
find_package(benchmark QUIET)
enable_testing()

add_executable(native_tests
  tests/native/settings_test.cpp
  tests/native/profile_rules_test.cpp
  tests/native/host_records_test.cpp
  tests/native/kinematics_test.cpp
  tests/native/crossing_test.cpp
  tests/native/servo_frame_test.cpp
  tests/native/mixing_test.cpp
  tests/native/motion_limits_test.cpp
  tests/native/tick_schedule_test.cpp
  tests/native/position_tools_test.cpp
  tests/native/tavo_solve_test.cpp
  tests/native/board_sim_test.cpp
  tests/native/workspace_test.cpp
  tools/solve/workspace.cpp
  tests/native/controller_logic_test.cpp
  tests/native/record_frames_test.cpp
  tests/native/panel_model_test.cpp
  tests/native/calibration_model_test.cpp
  tests/native/preview_scene_test.cpp
  tests/native/preview_placement_test.cpp
  tests/native/status_text_test.cpp
  tests/native/motion_reach_test.cpp
  tools/host/motion_file.cpp
  tests/native/solve_identity_test.cpp
  tests/native/interval_text_test.cpp
  tests/native/crossing_identity_test.cpp
  tests/native/knee_limit_test.cpp
  tests/common/varied_poses.cpp
  tests/native/session_report_test.cpp
  tests/native/session_folder_test.cpp
  tools/solve/session_report.cpp
  tools/solve/motion_figures.cpp
  tools/solve/session_report_svg.cpp
  tools/solve/svg_draw.cpp
  tests/native/design_search_test.cpp
  tools/solve/design_search.cpp
)
target_link_libraries(native_tests PRIVATE tavo_core tavo_tool_files GTest::gtest_main Threads::Threads)
# The tests' own code is compiled without optimisation: the whole native
# build then takes two thirds of the time. The code under test (tavo_core,
# the tools' sources) keeps the build's level. (For the Wine test programs
# the gain is lost in their static links.)
get_target_property(native_test_sources native_tests SOURCES)
list(FILTER native_test_sources INCLUDE REGEX "^tests/native/")
set_source_files_properties(${native_test_sources} PROPERTIES COMPILE_OPTIONS -O0)
# GoogleTest's header, parsed once for all of them (its precompiled form is
# made, and used, only without optimisation, as they are compiled; a file of
# the code under test goes without it).
if(NOT EXISTS ${CMAKE_BINARY_DIR}/native_test_header.cpp)
  file(WRITE ${CMAKE_BINARY_DIR}/native_test_header.cpp "")
endif()
add_library(native_test_header OBJECT ${CMAKE_BINARY_DIR}/native_test_header.cpp)
target_link_libraries(native_test_header PRIVATE GTest::gtest Threads::Threads)
target_compile_options(native_test_header PRIVATE -O0)
target_precompile_headers(native_test_header PRIVATE <gtest/gtest.h>)
target_precompile_headers(native_tests REUSE_FROM native_test_header)
get_target_property(native_code_under_test native_tests SOURCES)
list(FILTER native_code_under_test EXCLUDE REGEX "^tests/native/")
set_source_files_properties(${native_code_under_test} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
target_compile_definitions(native_tests PRIVATE TAVO_SOLVE_PATH="$<TARGET_FILE:tavo-solve>"
  BOARD_SIM_PATH="$<TARGET_FILE:board-sim>"
  TAVO_EXAMPLE_MOTION="${CMAKE_SOURCE_DIR}/tools/motions/example.txt"
  TAVO_TUNING_EXAMPLE="${CMAKE_SOURCE_DIR}/docs/samples/tuning-example"
  TAVO_IDENTITY_RECORDING="${CMAKE_SOURCE_DIR}/tests/native/data/solve_identity.txt")
add_dependencies(native_tests tavo-solve board-sim)
include(GoogleTest)
# Each case is bounded: the slowest takes a few seconds, a hang fails it.
gtest_discover_tests(native_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

add_executable(tavo-solve ${TAVO_SOLVE_SOURCES})
target_link_libraries(tavo-solve PRIVATE tavo_core tavo_tool_files Threads::Threads)

# Built by the test command, run by hand: build/native/kinematics_bench
if(benchmark_FOUND)
  add_executable(kinematics_bench tests/bench/kinematics_bench.cpp tests/common/varied_poses.cpp)
  target_link_libraries(kinematics_bench PRIVATE tavo_core benchmark::benchmark)
  # Its operator new counts allocations and hands them to malloc.
  target_compile_options(kinematics_bench PRIVATE -Wno-mismatched-new-delete)
  # The session record's share of a mixing tick.
  add_executable(session_record_bench tests/bench/session_record_bench.cpp)
  target_link_libraries(session_record_bench PRIVATE tavo_core benchmark::benchmark)
  # The workspace scan of tavo-solve --plot, on one thread and on two.
  add_executable(workspace_bench tests/bench/workspace_bench.cpp tools/solve/workspace.cpp)
  target_link_libraries(workspace_bench PRIVATE tavo_core benchmark::benchmark Threads::Threads)
  # The design search of tavo-solve --design against a grid of as many candidates.
  add_executable(design_bench tests/bench/design_bench.cpp tools/solve/design_search.cpp
    tools/solve/workspace.cpp)
  target_link_libraries(design_bench PRIVATE tavo_core benchmark::benchmark Threads::Threads)
  # The settings file's load and unload write, on a normal file and on one
  # at the size bound.
  add_executable(settings_file_bench tests/bench/settings_file_bench.cpp)
  target_link_libraries(settings_file_bench PRIVATE tavo_core benchmark::benchmark)
endif()

# The motion limits' figures on the example motion and a motion with jumps:
# build/native/motion_limits_bench (a tool that prints, not a test).
add_executable(motion_limits_bench tests/bench/motion_limits_bench.cpp
  tools/solve/motion_figures.cpp tools/host/motion_file.cpp)
target_link_libraries(motion_limits_bench PRIVATE tavo_core)
target_compile_definitions(motion_limits_bench PRIVATE TAVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

add_executable(board-sim tools/board_sim/board_sim.cpp tools/common/board_pty.cpp)
target_link_libraries(board-sim PRIVATE tavo_core)

# The test command's own scripts: the verdicts on skipped tests, the end
# of what a script starts beside itself (virtual X displays, on free
# display numbers only), and the table of the loaded rounds.
foreach(script verdict_skips processes loaded_table)
  add_test(NAME scripts.${script} COMMAND bash ${CMAKE_SOURCE_DIR}/tests/scripts/${script}_test.sh)
  set_tests_properties(scripts.${script} PROPERTIES TIMEOUT 120)
endforeach()
include(cmake/firmware.cmake)
