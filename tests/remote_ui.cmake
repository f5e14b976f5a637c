# Remote-control dialog and the firewall opening.
tarnvel_add_test(NAME test_firewall LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote/test_firewall.cpp
  LIBS tarnvel_remote)
tarnvel_add_test(NAME test_remote_dialog LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote/ui/test_remote_dialog.cpp
  LIBS tarnvel_ui)
# In the real program under Xvfb + openbox: the dialog (about 30 s: the program's start, a
# three-second wait on a held port, message boxes) and bursts of remote commands, on all CPUs
# and pinned to two (about 30 s).
tarnvel_add_test(NAME test_remote_dialog_e2e LABEL e2e WM TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_remote_dialog_e2e.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DesktopSupport.h
  LIBS Qt6::Gui Qt6::Network)
target_compile_definitions(test_remote_dialog_e2e PRIVATE SHELL_DRIVER="$<TARGET_FILE:tarnvel_shell_driver>")
add_dependencies(test_remote_dialog_e2e tarnvel_shell_driver)
tarnvel_add_test(NAME test_remote_burst_e2e LABEL e2e WM TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_remote_burst_e2e.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DesktopSupport.h
  LIBS Qt6::Gui Qt6::Network)
foreach(test test_remote_dialog_e2e test_remote_burst_e2e)
  add_dependencies(${test} Tarnvel)
  foreach(lib Panesight Paneprobe miniaudio)
    if(TARGET ${lib})
      add_dependencies(${test} ${lib})
    endif()
  endforeach()
endforeach()
