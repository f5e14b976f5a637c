# The scripts the tests run in: scripts/with-xvfb when Xvfb fails its first start.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME test_with_xvfb
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/test_with_xvfb.py)
set_tests_properties(test_with_xvfb PROPERTIES LABELS x11 TIMEOUT 180)
