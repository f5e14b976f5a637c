# The remote-control server's round trip: 20 loopback clients, a replying handler.
if(TARGET tarnvel_remote)
  add_executable(remote_bench ${CMAKE_CURRENT_SOURCE_DIR}/remote/remote_bench.cpp)
  target_link_libraries(remote_bench PRIVATE tarnvel_remote Qt6::WebSockets)
  set_target_properties(remote_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)
  tarnvel_warnings(remote_bench)
endif()
