# Global hot keys: the hook and simulator, the hook service, manual control.
tarnvel_add_test(NAME test_x11_hotkeys LABEL x11 TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x11/platform/test_x11_hook.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tools/KeyGrabProbe.h
  LIBS tarnvel_platform PkgConfig::TARNVEL_X11)
tarnvel_add_test(NAME test_hook_service LABEL unit TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/platform/test_hook_service.cpp
  LIBS tarnvel_platform)
# The engine with the recording clock facade of the timing tests.
tarnvel_add_test(NAME test_manual_control LABEL unit TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/test_manual_control.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/FakeClockWndHelper.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/FakeClockWndHelper.h
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/TimingTestSupport.h
  LIBS tarnvel_timing)
# The channel through which a second start asks the running program to show itself.
tarnvel_add_test(NAME test_second_start_channel LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/platform/test_second_start_channel.cpp
  LIBS tarnvel_platform)
# The program end to end: a second start makes the running clock blink and types nothing.
tarnvel_add_test(NAME test_x11_second_instance LABEL x11 TIMEOUT 90
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x11/platform/test_second_instance.cpp
  LIBS PkgConfig::TARNVEL_X11)
add_dependencies(test_x11_second_instance Tarnvel)
tarnvel_add_test(NAME test_x11_engine_keys LABEL x11 TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x11/timing/test_x11_engine_keys.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/FakeClockWndHelper.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/FakeClockWndHelper.h
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/TimingTestSupport.h
  LIBS tarnvel_timing)
