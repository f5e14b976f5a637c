# Remote-control dialog and the firewall opening.
tarnvel_add_test(NAME test_firewall LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote_dialog/test_firewall.cpp
  LIBS tarnvel_remote)
tarnvel_add_test(NAME test_remote_dialog LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote_dialog/test_remote_dialog.cpp
  LIBS tarnvel_ui)
