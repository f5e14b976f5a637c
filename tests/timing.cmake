# Timing engine: the show timer, the engine's document messages, second tick and display operations.
tarnvel_add_test(NAME test_precise_timer LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/test_precise_timer.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/TimingTestSupport.h
  LIBS tarnvel_timing)
# The clock facade is replaced by a recording fake at link time (FakeClockWndHelper.cpp).
tarnvel_add_test(NAME test_mission_center LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/test_mission_center.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/FakeClockWndHelper.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/FakeClockWndHelper.h
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/TimingTestSupport.h
  LIBS tarnvel_timing)
