# The timing-log viewer on a 200 MiB month: time to text, worst UI delay, peak memory.
add_executable(runlog_bench ${CMAKE_CURRENT_SOURCE_DIR}/runlog/runlog_bench.cpp)
target_link_libraries(runlog_bench PRIVATE tarnvel_ui)
set_target_properties(runlog_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)
tarnvel_warnings(runlog_bench)
