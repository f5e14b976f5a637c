# Panesight: one mode-1 pass at 10, 40 and 120 windows, full and steady, against raw xcb.
add_executable(panesight_bench ${CMAKE_CURRENT_SOURCE_DIR}/panesight_bench.cpp)
target_link_libraries(panesight_bench PRIVATE panesight_x11 PkgConfig::PANESIGHT_XCB)
set_target_properties(panesight_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)
tarnvel_warnings(panesight_bench)

# Panesight: the title pass over 4 KB titles of each program read by form.
add_executable(panesight_titles_bench ${CMAKE_CURRENT_SOURCE_DIR}/panesight_titles_bench.cpp)
target_link_libraries(panesight_titles_bench PRIVATE panesight_core)
set_target_properties(panesight_titles_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)
tarnvel_warnings(panesight_titles_bench)
