# The settings window's converters and looks.
tarnvel_add_test(NAME test_setwnd_kit LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/setwnd/test_setwnd_kit.cpp
  LIBS tarnvel_ui)

# The settings window: structure, bindings, option lists, language and colour schemes.
tarnvel_add_test(NAME test_setwnd LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/setwnd/test_setwnd.cpp
  LIBS tarnvel_ui)

# The program's settings window opened from the tray menu, photographed in both languages,
# and a duration committed with OK; run through the program's entry with a test hand (the
# shell driver) that tells the test the focus, the tab in front and the fields (about 40 s).
tarnvel_add_test(NAME test_settings_window LABEL x11 WM TIMEOUT 90
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x11/setwnd/test_settings_window.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DesktopSupport.h
  LIBS Qt6::Gui)
target_compile_definitions(test_settings_window PRIVATE SHELL_DRIVER="$<TARGET_FILE:tarnvel_shell_driver>")
add_dependencies(test_settings_window tarnvel_shell_driver)

# The settings window's behaviour: OK and its frames, Cancel and the close button, live
# edits, the per-document list's handlers and the per-document timing dialog.
tarnvel_add_test(NAME test_setwnd_commit LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/setwnd/test_setwnd_commit.cpp
  LIBS tarnvel_ui)

# The prompt and end sounds: lists, selections, Browse, language switch, and Test through
# the real audio library on SDL's dummy and disk drivers (about 10 s).
tarnvel_add_test(NAME test_setwnd_sounds LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/setwnd/test_setwnd_sounds.cpp
  LIBS tarnvel_ui)
if(TARGET miniaudio)
  add_dependencies(test_setwnd_sounds miniaudio)
endif()

# Colours, fonts and the blink-style preview: the colour dialog's typing rules, the font
# dialog, the window's handlers and the preview on a recording clock back end.
tarnvel_add_test(NAME test_setwnd_colors LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/setwnd/test_setwnd_colors.cpp
  LIBS tarnvel_ui)

# The settings window's handlers without dialogs: the settings archive, reset and restart,
# the permission and add-in buttons (pickers and message boxes are recording stand-ins).
pkg_check_modules(SETWND_TEST_LIBZIP REQUIRED IMPORTED_TARGET libzip)
tarnvel_add_test(NAME test_settings_archive LABEL unit TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/setwnd/test_settings_archive.cpp
  LIBS tarnvel_ui PkgConfig::SETWND_TEST_LIBZIP)
tarnvel_add_test(NAME test_setwnd_addins LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/setwnd/test_setwnd_addins.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/timing/TimingTestSupport.h
  LIBS tarnvel_ui)
