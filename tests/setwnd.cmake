# The settings window's converters and looks.
tarnvel_add_test(NAME test_setwnd_kit LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/setwnd/test_setwnd_kit.cpp
  LIBS tarnvel_ui)
