# The helper-program runner: what a started tool gets (argv, stdin, session, descriptors)
# and how captured streams and bounds behave.
tarnvel_add_test(NAME test_process_runner LABEL unit TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/platform/test_process_runner.cpp
  LIBS tarnvel_platform Qt6::Concurrent)
