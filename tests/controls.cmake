# The widget kit: number and time inputs, icon strip, icon font and dialog frame.
tarnvel_add_test(NAME test_widget_kit LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/controls/test_widget_kit.cpp
  LIBS tarnvel_ui)
# The message box: button sets, results, the time-out with its countdown title.
tarnvel_add_test(NAME test_shell_message_box LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/controls/test_message_box.cpp
  LIBS tarnvel_ui)
