# Window-list providers and the detection loop.
if(TARGET tarnvel_tracking)
  # Stand-ins for Panesight.so, each in a folder of its own.
  foreach(variant fake_panesight fake_panesight_nofree)
    add_library(${variant} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/unit/tracking/fake_panesight.cpp)
    set_target_properties(${variant} PROPERTIES PREFIX "" OUTPUT_NAME Panesight SUFFIX ".so"
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${variant} AUTOMOC OFF)
    tarnvel_warnings(${variant})
  endforeach()
  target_compile_definitions(fake_panesight_nofree PRIVATE FAKE_NO_FREE)

  tarnvel_add_test(NAME test_detection_pass LABEL unit
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/tracking/test_detection_pass.cpp
    LIBS tarnvel_tracking)

  tarnvel_add_test(NAME test_detection_loop LABEL unit TIMEOUT 60
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/tracking/test_detection_loop.cpp
    LIBS tarnvel_tracking ${CMAKE_DL_LIBS})
  add_dependencies(test_detection_loop fake_panesight fake_panesight_nofree)
  target_compile_definitions(test_detection_loop PRIVATE
    FAKE_PANESIGHT_DIR="${CMAKE_BINARY_DIR}/tests/fake_panesight"
    FAKE_PANESIGHT_NOFREE_DIR="${CMAKE_BINARY_DIR}/tests/fake_panesight_nofree")

  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tools/panesight_testclient.cpp AND EXISTS ${PROJECT_SOURCE_DIR}/panesight/CMakeLists.txt)
    tarnvel_add_test(NAME test_detection_x11 LABEL x11 WM TIMEOUT 120
      SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x11/tracking/test_detection_x11.cpp
      LIBS tarnvel_tracking)
    # The test client and the real library are made by the window-library tests' build.
    add_dependencies(test_detection_x11 Panesight panesight_testclient)
  endif()
endif()
