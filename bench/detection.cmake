# The detection loop's cost per pass and its memory over 20 000 passes.
if(TARGET tarnvel_tracking)
  add_executable(detection_bench ${CMAKE_CURRENT_SOURCE_DIR}/detection_bench.cpp)
  target_link_libraries(detection_bench PRIVATE tarnvel_tracking)
  set_target_properties(detection_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)
  tarnvel_warnings(detection_bench)
endif()
