# The clock window: pure layout and pixel rules, the real renderer (offscreen), the facade,
# the Linux back end over a fake library, and the clock windows under Xvfb + openbox.
set(clock_unit ${CMAKE_CURRENT_SOURCE_DIR}/unit/clock)
set(clock_x11 ${CMAKE_CURRENT_SOURCE_DIR}/x11/clock)
pkg_check_modules(CLOCK_TEST_XCB REQUIRED IMPORTED_TARGET xcb)

tarnvel_add_test(NAME test_clock_layout LABEL unit
  SOURCES ${clock_unit}/test_clock_layout.cpp
  LIBS tarnvel_clock)

tarnvel_add_test(NAME test_clock_render LABEL unit
  SOURCES ${clock_unit}/test_clock_render.cpp ${clock_unit}/ClockTestSupport.h
  LIBS tarnvel_clock)

tarnvel_add_test(NAME test_clock_facade LABEL unit
  SOURCES ${clock_unit}/test_clock_facade.cpp ${clock_unit}/ClockTestSupport.h
  LIBS tarnvel_clock)

tarnvel_add_test(NAME test_clock_linux_provider LABEL unit
  SOURCES ${clock_unit}/test_clock_linux_provider.cpp
  LIBS tarnvel_clock)

tarnvel_add_test(NAME test_clock_x11 LABEL x11 WM TIMEOUT 90
  SOURCES ${clock_x11}/test_clock_x11.cpp
  LIBS tarnvel_clock PkgConfig::CLOCK_TEST_XCB)
add_dependencies(test_clock_x11 Paneprobe)

# The macOS panel's rules over a fake native layer.
tarnvel_add_test(NAME test_mac_panel LABEL unit
  SOURCES ${clock_unit}/test_mac_panel.cpp
  LIBS tarnvel_clock)
