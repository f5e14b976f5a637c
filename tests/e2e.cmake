# The main road end to end, on a private Xvfb with openbox and real presentation programs.
tarnvel_add_test(NAME test_e2e LABEL e2e WM TIMEOUT 400
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_e2e.cpp
  LIBS Qt6::Gui)
add_dependencies(test_e2e Tarnvel)
foreach(lib Panesight Paneprobe miniaudio)
  if(TARGET ${lib})
    add_dependencies(test_e2e ${lib})
  endif()
endforeach()
