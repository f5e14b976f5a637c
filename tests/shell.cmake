# Application shell: message box, dependency check, single instance, start-up and quit.
tarnvel_add_test(NAME test_shell_message_box LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/shell/test_message_box.cpp
  LIBS tarnvel_ui)
tarnvel_add_test(NAME test_shell_parts LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/shell/test_shell_parts.cpp
  LIBS tarnvel_ui)
# The dependency check of the real output folder needs the program and its libraries built.
add_dependencies(test_shell_parts Tarnvel)
