# The secondary windows: timing-log viewer, about window, permission status (offscreen).
tarnvel_add_test(NAME test_secondary_windows LABEL unit TIMEOUT 90
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/dialogs/test_secondary_windows.cpp
  LIBS tarnvel_ui)
# First-run guide: its script, messages, closing and window.
tarnvel_add_test(NAME test_guide LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/dialogs/test_guide.cpp
  LIBS tarnvel_ui)
