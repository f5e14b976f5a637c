# The problem-report upload over 31 months of timing logs (the newest a sparse 1 GiB):
# time until the answer, worst UI delay, peak memory, archive size.
add_executable(report_bench ${CMAKE_CURRENT_SOURCE_DIR}/report/report_bench.cpp)
target_link_libraries(report_bench PRIVATE tarnvel_ui)
set_target_properties(report_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)
tarnvel_warnings(report_bench)
