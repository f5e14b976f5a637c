# The clock's own windows: the menu's rows, placement and handlers offscreen, and the
# Windows and macOS clock windows.
tarnvel_add_test(NAME test_shared_menu LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/clock/ui/test_shared_menu.cpp
  LIBS tarnvel_ui)
# The Windows and macOS clock windows (plain Qt widgets), offscreen.
tarnvel_add_test(NAME test_win_clock_wnd LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/clock/ui/test_win_clock_wnd.cpp
  LIBS tarnvel_ui)
