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
# Remote commands through the real server on a loopback port, the real engine, a recording
# input simulator and document opener, and the recording clock facade.
tarnvel_add_test(NAME test_remote_commands LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/test_remote_commands.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/FakeClockWndHelper.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/FakeClockWndHelper.h
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote/RemoteTestSupport.h
  LIBS tarnvel_timing)
# Presentation programs: install rules over a fake registry, the slide-status script runner.
tarnvel_add_test(NAME test_ppt_programs LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/test_ppt_programs.cpp
  LIBS tarnvel_timing)
# The slide-number monitor on the manual clock (clock facade replaced as above).
tarnvel_add_test(NAME test_ppt_monitor LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/test_ppt_monitor.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/FakeClockWndHelper.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/FakeClockWndHelper.h
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/TimingTestSupport.h
  LIBS tarnvel_timing)
