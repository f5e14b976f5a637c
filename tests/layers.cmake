# The include layering of ARCHITECTURE.md: lower areas never include higher ones.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME test_layers
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_layers.py ${PROJECT_SOURCE_DIR}/tarnvel)
set_tests_properties(test_layers PROPERTIES LABELS unit)
