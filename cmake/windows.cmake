# Every program of a build lands in one folder, so tests find the plug-in
# and the host stand-in beside themselves.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# The two Windows builds: i686 is the product, x86_64 runs the tests under
# Wine. Both do their floating point in SSE2, so both round alike.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  target_compile_options(tavo_core PUBLIC -msse2 -mfpmath=sse)
  set(TAVO_DIST ${CMAKE_SOURCE_DIR}/dist/win32)
else()
  set(TAVO_DIST ${CMAKE_SOURCE_DIR}/dist/win64)
endif()

# The record of the last failing system call and the wide paths serve every
# Windows file.
target_sources(tavo_core PRIVATE settings/os_failure_win32.cpp settings/wide_path_win32.cpp)

# tavo_windows_header(TARGET): windows.h, which every Windows file of TARGET
# includes, parsed once for all of them (its precompiled form); the
# target's portable files are compiled without it.
function(tavo_windows_header target)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$|^\\$<")
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(sources)
    set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES
      SKIP_PRECOMPILE_HEADERS ON)
  endif()
  target_precompile_headers(${target} PRIVATE <windows.h>)
endfunction()

# The Windows files that the plug-in, the tools and the Wine test programs
# share, compiled once for all of them.
add_library(tavo_win_common OBJECT
  settings/profile_win32.cpp
  controller/serial_port_win32.cpp
  controller/port_enum_win32.cpp
  controller/controller_link_win32.cpp)
target_link_libraries(tavo_win_common PUBLIC tavo_core)
tavo_windows_header(tavo_win_common)

add_library(InterfacePlug SHARED
  plugin/exports_win32.cpp
  plugin/plugin_world_win32.cpp
  plugin/shared_memory_win32.cpp
  plugin/session_record_win32.cpp
  plugin/tick_source_win32.cpp
  plugin/status_hold_win32.cpp
  panel/tavo_dlg_win32.cpp
  panel/panel_handlers_win32.cpp
  panel/about_dlg_win32.cpp
  panel/calibration_dlg_win32.cpp
  panel/motion_limits_dlg_win32.cpp
  panel/dialog_win32.cpp
  preview/preview_win32.cpp
  preview/preview_window_win32.cpp
  preview/preview_draw_win32.cpp
  resources/tavo.rc
  $<TARGET_OBJECTS:tavo_win_common>
  plugin/InterfacePlug.def
)
set_target_properties(InterfacePlug PROPERTIES PREFIX "" OUTPUT_NAME InterfacePlug)
target_link_libraries(InterfacePlug PRIVATE tavo_core advapi32 setupapi comctl32 user32 gdi32
  opengl32 glu32)
tavo_windows_header(InterfacePlug)
set_source_files_properties(resources/tavo.rc PROPERTIES OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/resources/tavo.ico;${CMAKE_SOURCE_DIR}/resources/resource_ids.h;${CMAKE_BINARY_DIR}/generated/tavo_version.h")
# The C and C++ run-times are linked in: the user copies one file.
target_link_options(InterfacePlug PRIVATE -static -static-libgcc -static-libstdc++)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  # The host reads 32-bit name references out of InterfaceIO: keep every
  # address of the test build below 4 GiB.
  target_link_options(InterfacePlug PRIVATE
    -Wl,--image-base,0x10000000 -Wl,--disable-dynamicbase -Wl,--disable-high-entropy-va)
endif()
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  # The product carries no debug information and no symbol table: both go into
  # InterfacePlug.dll.debug, which the DLL names in its .gnu_debuglink
  # section (with a checksum), so a debugger finds it beside the DLL.
  set(TAVO_DEBUG_FILE ${CMAKE_BINARY_DIR}/InterfacePlug.dll.debug)
  add_custom_command(TARGET InterfacePlug POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:InterfacePlug> ${TAVO_DEBUG_FILE}
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${TAVO_DEBUG_FILE}
            $<TARGET_FILE:InterfacePlug>
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
add_custom_command(TARGET InterfacePlug POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVO_DIST}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:InterfacePlug> ${TAVO_DIST}/InterfacePlug.dll)

# The Windows side that the tools and the Wine test programs share, compiled
# once for all of them.
add_library(tavo_win STATIC
  $<TARGET_OBJECTS:tavo_win_common>
  tools/host/plugin_loader_win32.cpp
  tools/host/motion_file.cpp
  tools/host/port_registry_win32.cpp)
target_link_libraries(tavo_win PUBLIC tavo_core setupapi advapi32)
tavo_windows_header(tavo_win)

add_executable(tavo-host tools/host/host_standin_win32.cpp)
target_link_libraries(tavo-host PRIVATE tavo_win version)
target_precompile_headers(tavo-host REUSE_FROM tavo_win)
target_link_options(tavo-host PRIVATE -static)
add_custom_command(TARGET tavo-host POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tavo-host> ${TAVO_DIST}/tavo-host.exe)

add_executable(tavo-register-port tools/host/register_port_win32.cpp)
target_link_libraries(tavo-register-port PRIVATE tavo_win)
target_precompile_headers(tavo-register-port REUSE_FROM tavo_win)
target_link_options(tavo-register-port PRIVATE -static)
add_custom_command(TARGET tavo-register-port POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tavo-register-port> ${TAVO_DIST}/tavo-register-port.exe)

add_executable(tavo-link-bench tools/host/link_bench_win32.cpp)
target_link_libraries(tavo-link-bench PRIVATE tavo_win)
target_precompile_headers(tavo-link-bench REUSE_FROM tavo_win)
target_link_options(tavo-link-bench PRIVATE -static)

add_executable(tavo-cycle-bench tools/host/cycle_bench_win32.cpp)
target_link_libraries(tavo-cycle-bench PRIVATE tavo_win)
target_precompile_headers(tavo-cycle-bench REUSE_FROM tavo_win)
target_link_options(tavo-cycle-bench PRIVATE -static)

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  # The design checker for Windows users, one file without run-time DLLs.
  add_executable(tavo-solve ${TAVO_SOLVE_SOURCES})
  target_link_libraries(tavo-solve PRIVATE tavo_core tavo_tool_files)
  target_link_options(tavo-solve PRIVATE -static)
endif()

option(TAVO_WINE_TESTS "Build the tests that run under Wine" OFF)
# The release package and the debug file beside it come from the product's
# own build, the i686 one. Its Wine tests (TAVO_WINE_EMULATED) change
# nothing in the product: they run on its own files.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  include(cmake/package.cmake)
endif()
if(TAVO_WINE_TESTS)
  include(cmake/wine_tests.cmake)
endif()
if(TAVO_WINE_TESTS AND NOT TAVO_WINE_EMULATED)
  tavo_wine_test(wine_slider_range_test tests/wine/slider_range_test.cpp
    tests/wine/slider_range_test.rc panel/dialog_win32.cpp)
  target_link_libraries(wine_slider_range_test PRIVATE comctl32 user32)
  # The version resource as Windows reads it from the file, and the tools'
  # --version, all from the one project version.
  string(REPLACE "." "\\." TAVO_VERSION_PATTERN "${PROJECT_VERSION}")
  add_test(NAME host_version COMMAND tavo-host --plugin Z:$<TARGET_FILE:InterfacePlug> --version)
  set_tests_properties(host_version PROPERTIES TIMEOUT 120
    ENVIRONMENT "WINEPREFIX=${TAVO_WINEPREFIX};WINEDEBUG=-all"
    PASS_REGULAR_EXPRESSION
    "tavo-host ${TAVO_VERSION_PATTERN}.*: file version ${TAVO_VERSION_PATTERN}\\.0, product version ${TAVO_VERSION_PATTERN}")
  foreach(tool tavo-register-port tavo-link-bench tavo-cycle-bench)
    add_test(NAME ${tool}_version COMMAND ${tool} --version)
    set_tests_properties(${tool}_version PROPERTIES TIMEOUT 120
      ENVIRONMENT "WINEPREFIX=${TAVO_WINEPREFIX};WINEDEBUG=-all"
      PASS_REGULAR_EXPRESSION "${tool} ${TAVO_VERSION_PATTERN}")
  endforeach()
endif()
