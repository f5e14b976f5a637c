tarnvel_add_test(NAME test_settings LABEL unit
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/unit/settings/main.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/unit/settings/settings_tests.h
    ${CMAKE_CURRENT_SOURCE_DIR}/unit/settings/test_settings_model.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/unit/settings/test_settings_json.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/unit/settings/test_settings_store.cpp
  LIBS tarnvel_settings)
