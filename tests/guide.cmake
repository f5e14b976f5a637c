# First-run guide: its script, messages, closing and window.
tarnvel_add_test(NAME test_guide LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/dialogs/test_guide.cpp
  LIBS tarnvel_ui)
