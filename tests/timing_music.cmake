# Music player facade and the audio library (its tests sit in unit/timing/music/).
if(NOT TARGET tarnvel_music AND EXISTS ${PROJECT_SOURCE_DIR}/tarnvel/timing/music/CMakeLists.txt)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tarnvel/timing/music ${CMAKE_BINARY_DIR}/tarnvel/timing/music)
endif()

if(TARGET tarnvel_music)
  tarnvel_add_test(NAME test_music_player LABEL unit
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/music/test_music_player.cpp
    LIBS tarnvel_music)
  if(TARGET miniaudio)
    add_dependencies(test_music_player miniaudio)
  endif()
endif()

if(TARGET miniaudio)
  find_program(SOX_PROGRAM sox)
  tarnvel_add_test(NAME test_miniaudio LABEL unit
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/music/test_miniaudio.cpp
    LIBS ${CMAKE_DL_LIBS}
    ENV SOX=${SOX_PROGRAM})
  add_dependencies(test_miniaudio miniaudio)
  # The library exports exactly the nine AudioPlayer_* functions.
  add_test(NAME test_miniaudio_exports
    COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:miniaudio> -P ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/music/check_exports.cmake)
  set_tests_properties(test_miniaudio_exports PROPERTIES LABELS unit TIMEOUT 30)
endif()
