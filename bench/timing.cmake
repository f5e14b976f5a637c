# The show timer on the real clock over a whole show: lateness of every second.
if(TARGET tarnvel_timing)
  add_executable(timer_drift_bench ${CMAKE_CURRENT_SOURCE_DIR}/timer_drift_bench.cpp)
  target_link_libraries(timer_drift_bench PRIVATE tarnvel_timing)
  set_target_properties(timer_drift_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  tarnvel_warnings(timer_drift_bench)
endif()
