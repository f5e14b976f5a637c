# Timing engine: the show timer, the engine's document messages, second tick and display
# operations, manual control and the engine's keys, the black screens.
tarnvel_add_test(NAME test_precise_timer LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/test_precise_timer.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/TimingTestSupport.h
  LIBS tarnvel_timing)
# The show's state: a table of what happens to a show and what each event is to do.
tarnvel_add_test(NAME test_show_state LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/test_show_state.cpp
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
# the remote open's endings are checked against the README's list of them
target_compile_definitions(test_remote_commands PRIVATE TARNVEL_README="${PROJECT_SOURCE_DIR}/README.md")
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
# The engine with the recording clock facade of the timing tests.
tarnvel_add_test(NAME test_manual_control LABEL unit TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/test_manual_control.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/FakeClockWndHelper.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/FakeClockWndHelper.h
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/TimingTestSupport.h
  LIBS tarnvel_timing)
tarnvel_add_test(NAME test_x11_engine_keys LABEL x11 TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x11/timing/test_x11_engine_keys.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/FakeClockWndHelper.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/FakeClockWndHelper.h
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/TimingTestSupport.h
  LIBS tarnvel_timing)
# The black screens: the list with recording windows; under Xvfb the real windows on two X
# screens, one openbox each, once more at a scale factor of 2 (every pixel covered).
tarnvel_add_test(NAME test_black_screen_manager LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/test_black_screen_manager.cpp
  LIBS tarnvel_timing)
tarnvel_add_test(NAME test_black_screen_x11 LABEL x11 WM TIMEOUT 90
  XVFB --size 1280x720 --screen2 1024x768
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x11/timing/test_black_screen_x11.cpp
  LIBS tarnvel_ui)
add_test(NAME test_black_screen_x11_scaled
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb --wm --size 1280x720 --screen2 1024x768 --
          $<TARGET_FILE:test_black_screen_x11> everyScreenGoesBlack)
set_tests_properties(test_black_screen_x11_scaled PROPERTIES LABELS x11 TIMEOUT 90
  ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_SCALE_FACTOR=2")
