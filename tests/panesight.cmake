# Panesight: table tests of the core on a fake source, X11 tests with our own
# test client and with the real presentation programs, and the tools.

# Tools for manual checks and for the X11 tests.
add_executable(panesight_dump ${CMAKE_CURRENT_SOURCE_DIR}/tools/panesight_dump.cpp)
target_link_libraries(panesight_dump PRIVATE Panesight)
target_include_directories(panesight_dump PRIVATE ${PROJECT_SOURCE_DIR}/panesight/include)
set_target_properties(panesight_dump PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests AUTOMOC OFF)
tarnvel_warnings(panesight_dump)

# The core over a fake source, and the /proc look-ups.
tarnvel_add_test(NAME test_panesight_core LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/panesight/test_panesight_core.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/panesight/FakeSource.h
  LIBS panesight_x11)
