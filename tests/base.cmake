# Base services: the clock, logs, shared helpers, localization and colour schemes.
set(base_unit ${CMAKE_CURRENT_SOURCE_DIR}/unit/base)
tarnvel_add_test(NAME test_base LABEL unit
  SOURCES ${base_unit}/test_clock.cpp
  LIBS tarnvel_base)
# Slots of other threads' signals against the destruction of their object.
tarnvel_add_test(NAME test_direct_slots LABEL unit
  SOURCES ${base_unit}/test_direct_slots.cpp
  LIBS tarnvel_base)
tarnvel_add_test(NAME test_logs LABEL unit
  SOURCES ${base_unit}/test_logs.cpp
  LIBS tarnvel_base
  ENV TZ=UTC)
# A stand-in built-in sound for the sound-copy tests.
# The version text stamped into this build, without its build suffix.
string(REGEX REPLACE "\\+.*$" "" stamped_version "${TARNVEL_INFORMATIONAL_VERSION}")
target_compile_definitions(test_logs PRIVATE TARNVEL_TEST_STAMPED_VERSION="${stamped_version}")
qt_add_resources(test_logs "test_logs_sounds" PREFIX "/Assets/Sounds" BASE ${base_unit}/fixtures
  FILES ${base_unit}/fixtures/chime.mp3)

# The colour schemes come from the settings library.
set(localizer_sources ${base_unit}/test_localizer.cpp)
set(localizer_libs tarnvel_settings Qt6::Widgets)
tarnvel_add_test(NAME test_localizer LABEL unit
  SOURCES ${localizer_sources}
  LIBS ${localizer_libs})
# Extra tables only the tests know: one with a literal backslash-n, one that is not JSON,
# one without the scheme names.
qt_add_resources(test_localizer "test_localizer_tables" PREFIX "/Assets/i18n" BASE ${base_unit}/fixtures
  FILES ${base_unit}/fixtures/xx-TEST.json ${base_unit}/fixtures/xx-BAD.json ${base_unit}/fixtures/xx-MIN.json)
