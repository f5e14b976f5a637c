# Operating-system layers: the global key hook and simulator, the hook service, the second
# start (its channel, and end to end in the program), the helper-program runner.
tarnvel_add_test(NAME test_x11_hotkeys LABEL x11 TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x11/platform/test_x11_hook.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tools/KeyGrabProbe.h
  LIBS tarnvel_platform PkgConfig::TARNVEL_X11)
tarnvel_add_test(NAME test_hook_service LABEL unit TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/platform/test_hook_service.cpp
  LIBS tarnvel_platform)
# The channel through which a second start asks the running program to show itself.
tarnvel_add_test(NAME test_second_start_channel LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/platform/test_second_start_channel.cpp
  LIBS tarnvel_platform)
# The program end to end: a second start makes the running clock blink and types nothing.
tarnvel_add_test(NAME test_x11_second_instance LABEL x11 TIMEOUT 90
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x11/platform/test_second_instance.cpp
  LIBS PkgConfig::TARNVEL_X11)
add_dependencies(test_x11_second_instance Tarnvel)
# The helper-program runner: what a started tool gets (argv, stdin, session, descriptors)
# and how captured streams and bounds behave.
tarnvel_add_test(NAME test_process_runner LABEL unit TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/platform/test_process_runner.cpp
  LIBS tarnvel_platform Qt6::Concurrent)
