# The main road end to end, on a private Xvfb with openbox and real presentation programs;
# the clock menu and the black screens in the real program (heavy: LibreOffice converts the
# deck and shows it, then evince; about 80 s on an idle machine).
tarnvel_add_test(NAME test_e2e LABEL e2e WM TIMEOUT 400
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_e2e.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DesktopSupport.h
  LIBS Qt6::Gui)
tarnvel_add_test(NAME test_clock_menu_e2e LABEL e2e WM TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_clock_menu_e2e.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DesktopSupport.h
  LIBS Qt6::Gui)
# Leaving a show with evince: the grace time with a closed viewer, time-up leaving the
# presentation on its page, quitting mid-show (SIGTERM, the tray's Quit through the test
# hand) keeping the show's end record, the settings' OK during a show leaving it alone, what
# the time-up and grace blinks blink on the clock, and a stopping time-up's blink back after a
# second start of the program, its record counting the overtime (about 120 s).
tarnvel_add_test(NAME test_e2e_leave LABEL e2e WM TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_e2e_leave.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DesktopSupport.h
  LIBS Qt6::Gui)
target_compile_definitions(test_e2e_leave PRIVATE SHELL_DRIVER="$<TARGET_FILE:tarnvel_shell_driver>")
add_dependencies(test_e2e_leave tarnvel_shell_driver)
# The program stopped (SIGSTOP) across a show's time-up: the black screen still comes when
# it runs again (about 20 s; a run whose stop came too late is made again); and a show goes
# on as one through four 3-second stops of the X server (about 30 s).
tarnvel_add_test(NAME test_e2e_stall LABEL e2e WM TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_e2e_stall.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DesktopSupport.h
          ${CMAKE_CURRENT_SOURCE_DIR}/tools/TimeScale.h
  LIBS Qt6::Gui xcb)
# The viewers' decorated full-screen titles (evince and okular with a titled PDF, mupdf with
# page turns) timed from the file's entry, one start and one end record each (about 15 s).
tarnvel_add_test(NAME test_e2e_names LABEL e2e WM TIMEOUT 150
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_e2e_names.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DesktopSupport.h
  LIBS Qt6::Gui)
# A settings file with a 2147483647-pixel clock: the real program starts, times a show and
# quits, its peak memory near a normal run's (two runs, about 20 s).
tarnvel_add_test(NAME test_e2e_clock_size LABEL e2e WM TIMEOUT 150
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_e2e_clock_size.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DesktopSupport.h
  LIBS Qt6::Gui)
# A problem report from the clock menu to a local stand-in of the service (about 20 s).
tarnvel_add_test(NAME test_report_e2e LABEL e2e WM TIMEOUT 90
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_report_e2e.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DesktopSupport.h
  LIBS tarnvel_ui)
target_compile_definitions(test_report_e2e PRIVATE SHELL_DRIVER="$<TARGET_FILE:tarnvel_shell_driver>")
add_dependencies(test_report_e2e tarnvel_shell_driver)
# The per-document timing list in the real program: added, edited, deleted through the
# settings window and Qt's picker, a show timed from its entry, bad input, a crash, Open
# (heavy: about 60 s).
tarnvel_add_test(NAME test_timing_list_e2e LABEL e2e WM TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_timing_list_e2e.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DesktopSupport.h
  LIBS Qt6::Gui)
# The remote-control dialog in the real program: the dialog (about 30 s: the program's start, a
# three-second wait on a held port, message boxes) and bursts of remote commands, on all CPUs
# and pinned to two (about 30 s).
tarnvel_add_test(NAME test_remote_dialog_e2e LABEL e2e WM TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_remote_dialog_e2e.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DesktopSupport.h
  LIBS Qt6::Gui Qt6::Network)
tarnvel_add_test(NAME test_remote_burst_e2e LABEL e2e WM TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_remote_burst_e2e.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DesktopSupport.h
  LIBS Qt6::Gui Qt6::Network)
# The appearance choices in the built program: colour and font dialogs change the clock
# before OK, Cancel restores it, OK saves, and the blink preview blinks the real clock;
# the clock on screen is compared with the renderer's image (about 40 s).
tarnvel_add_test(NAME test_appearance_e2e LABEL e2e WM TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_appearance_e2e.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DesktopSupport.h
  LIBS tarnvel_clock Qt6::Gui)
# Reset in a copy of the built program in a folder named like a command, started with its
# streams as pipes: the old process ends with 0, one new program runs on the defaults, holding
# none of the old pipes (about 20 s).
tarnvel_add_test(NAME test_settings_restart_e2e LABEL e2e WM TIMEOUT 90
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_settings_restart_e2e.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DesktopSupport.h
  LIBS tarnvel_settings Qt6::Gui)
# Export in one built program, Import into a second one with a fresh data folder through
# Qt's pickers; Preview plays the imported sound (SDL's disk driver records it; about 30 s).
tarnvel_add_test(NAME test_settings_archive_e2e LABEL e2e WM TIMEOUT 90
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_settings_archive_e2e.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DesktopSupport.h
  LIBS Qt6::Gui)
# The phone's commands in the real program through a WebSocket client: show/hide of the
# machine clock, Start Show of a LibreOffice deck (heavy: LibreOffice converts and shows it).
tarnvel_add_test(NAME test_phone_e2e LABEL e2e WM TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_phone_e2e.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DesktopSupport.h
          ${CMAKE_CURRENT_SOURCE_DIR}/e2e/PhoneClient.h
  LIBS Qt6::Gui Qt6::Network)
# The hot keys during a real Chromium show: taken by the program while the show is timed,
# given back after it (about 30 s).
tarnvel_add_test(NAME test_show_keys_e2e LABEL e2e WM TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_show_keys_e2e.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/DesktopSupport.h
          ${CMAKE_CURRENT_SOURCE_DIR}/e2e/PhoneClient.h ${CMAKE_CURRENT_SOURCE_DIR}/tools/KeyGrabProbe.h
  LIBS Qt6::Gui Qt6::Network PkgConfig::TARNVEL_X11)
# These run the program through the entry with a test hand (the shell driver), so each
# click and key is checked before the next.
foreach(t test_timing_list_e2e test_remote_dialog_e2e test_appearance_e2e test_settings_archive_e2e)
  target_compile_definitions(${t} PRIVATE SHELL_DRIVER="$<TARGET_FILE:tarnvel_shell_driver>")
  add_dependencies(${t} tarnvel_shell_driver)
endforeach()
# The program and the native libraries it loads are built before each of these tests.
foreach(t test_e2e test_clock_menu_e2e test_e2e_leave test_e2e_names test_e2e_clock_size test_report_e2e
    test_timing_list_e2e test_remote_dialog_e2e test_remote_burst_e2e test_appearance_e2e
    test_settings_restart_e2e test_settings_archive_e2e test_phone_e2e test_show_keys_e2e)
  add_dependencies(${t} Tarnvel)
  foreach(lib Panesight Paneprobe miniaudio)
    if(TARGET ${lib})
      add_dependencies(${t} ${lib})
    endif()
  endforeach()
endforeach()
