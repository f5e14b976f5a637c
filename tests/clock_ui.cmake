# The clock menu and the black screens: the menu's rows, placement and handlers offscreen;
# the black-screen list with recording windows.
tarnvel_add_test(NAME test_shared_menu LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/clock/ui/test_shared_menu.cpp
  LIBS tarnvel_ui)
tarnvel_add_test(NAME test_black_screen_manager LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/test_black_screen_manager.cpp
  LIBS tarnvel_timing)

# Two X screens, one openbox each; once more at a scale factor of 2 (every pixel covered).
tarnvel_add_test(NAME test_black_screen_x11 LABEL x11 WM TIMEOUT 90
  XVFB --size 1280x720 --screen2 1024x768
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x11/timing/test_black_screen_x11.cpp
  LIBS tarnvel_ui)
add_test(NAME test_black_screen_x11_scaled
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb --wm --size 1280x720 --screen2 1024x768 --
          $<TARGET_FILE:test_black_screen_x11> everyScreenGoesBlack)
set_tests_properties(test_black_screen_x11_scaled PROPERTIES LABELS x11 TIMEOUT 90
  ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_SCALE_FACTOR=2")
