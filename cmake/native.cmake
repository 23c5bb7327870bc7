# Native build: the portable core's tests, tools and benchmarks.
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
enable_testing()

add_executable(native_tests
  tests/native/settings_test.cpp
  tests/native/host_records_test.cpp
  tests/native/kinematics_test.cpp
  tests/native/crossing_test.cpp
  tests/native/servo_frame_test.cpp
  tests/native/mixing_test.cpp
  tests/native/position_tools_test.cpp
)
target_link_libraries(native_tests PRIVATE tavo_core GTest::gtest_main)
include(GoogleTest)
gtest_discover_tests(native_tests DISCOVERY_TIMEOUT 60)
