# Remote-control dialog and the firewall opening.
tarnvel_add_test(NAME test_firewall LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote_dialog/test_firewall.cpp
  LIBS tarnvel_remote)
tarnvel_add_test(NAME test_remote_dialog LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote_dialog/test_remote_dialog.cpp
  LIBS tarnvel_ui)
# In the real program under Xvfb + openbox (about 30 s: the program's start, a three-second
# wait on a held port, message boxes).
tarnvel_add_test(NAME test_remote_dialog_e2e LABEL e2e WM TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_remote_dialog_e2e.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DesktopSupport.h
  LIBS Qt6::Gui Qt6::Network)
add_dependencies(test_remote_dialog_e2e Tarnvel)
foreach(lib Panesight Paneprobe miniaudio)
  if(TARGET ${lib})
    add_dependencies(test_remote_dialog_e2e ${lib})
  endif()
endforeach()
