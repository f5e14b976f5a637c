# The remote-control dialog.
tarnvel_add_test(NAME test_remote_dialog LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote/ui/test_remote_dialog.cpp
  LIBS tarnvel_ui)
