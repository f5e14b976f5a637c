# Remote control: the server on loopback ports (curl, python3-websockets, in-process clients),
# the web root in a fresh data folder and the address lists.
tarnvel_add_test(NAME test_web_server LABEL unit TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote/test_web_server.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote/RemoteTestSupport.h
  LIBS tarnvel_remote Qt6::WebSockets)
