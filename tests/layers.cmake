# The layering: every include of tarnvel/ against tarnvel/layers.txt, the table the build
# links by, and every file in a build list (the build runs the same check before it compiles
# tarnvel/); and the check itself on small trees with one refused case of each kind.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME test_layers
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_layers.py ${PROJECT_SOURCE_DIR}/tarnvel)
add_test(NAME test_layers_check
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/test_check_layers.py)
set_tests_properties(test_layers test_layers_check PROPERTIES LABELS unit)
