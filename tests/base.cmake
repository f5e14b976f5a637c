tarnvel_add_test(NAME test_base LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/base/test_clock.cpp
  LIBS tarnvel_base)
