# The running program on Xvfb: CPU share, peak RSS and full-screen-to-clock delay
# next to a minimal Qt window (run with bench/program/run.sh).
pkg_check_modules(BENCH_PROGRAM_XCB REQUIRED IMPORTED_TARGET xcb)

add_executable(bench_program_driver ${CMAKE_CURRENT_SOURCE_DIR}/program/driver.cpp)
target_link_libraries(bench_program_driver PRIVATE PkgConfig::BENCH_PROGRAM_XCB)

add_executable(bench_minimal_qt ${CMAKE_CURRENT_SOURCE_DIR}/program/minimal_qt.cpp)
target_link_libraries(bench_minimal_qt PRIVATE Qt6::Widgets)

foreach(t bench_program_driver bench_minimal_qt)
  set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)
  tarnvel_warnings(${t})
endforeach()
