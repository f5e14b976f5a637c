# Application shell: dependency check, single instance, start-up and quit.
tarnvel_add_test(NAME test_shell_parts LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/app/test_shell_parts.cpp
  LIBS tarnvel_ui)
# The dependency check of the real output folder needs the program and its libraries built.
add_dependencies(test_shell_parts Tarnvel)

# The program's entry with a test hand on standard input, in a folder of its own beside
# links to the libraries it loads by file name.
set(shell_driver_dir ${CMAKE_BINARY_DIR}/tests/shell-driver)
add_executable(tarnvel_shell_driver ${CMAKE_CURRENT_SOURCE_DIR}/x11/app/shell_driver.cpp)
set_target_properties(tarnvel_shell_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${shell_driver_dir})
target_link_libraries(tarnvel_shell_driver PRIVATE tarnvel_ui)
tarnvel_warnings(tarnvel_shell_driver)
add_dependencies(tarnvel_shell_driver Tarnvel)
foreach(lib Paneprobe.so Panesight.so libminiaudio.so)
  add_custom_command(TARGET tarnvel_shell_driver POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${TARNVEL_OUTPUT_DIR}/${lib} ${shell_driver_dir}/${lib})
endforeach()

# Two executables of one source, so that the twenty start/quit cycles run beside the rest.
tarnvel_add_test(NAME test_shell_process LABEL x11 TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x11/app/test_shell_process.cpp
  ARGS firstStartThenQuitFromTheTray quitEndsWithExitCodeZero quitSignalsRunTheOrderlyQuit secondStartGivesWayAtOnce staleAppPidNeverBlocks
       pidFileThatCannotBeWrittenEndsInTheErrorReport unreadableSettingsAreLoggedAndToldOnce settingsThatCannotBeReadAreLeftAsTheyAre
       resetMarkerGivesDefaultsAndAFreshRunlog clockLeftOffScreenIsPulledOntoThePrimaryScreen
       hugeClockSizeStartsAndRuns quitWithTheSettingsWindowOpenKeepsTheSavedSettings languageChangeRegeneratesThePhonesPage
       failureInASlotShowsTheErrorReportAndRunsOn
       missingPanesightEndsWithExitCodeOne
  LIBS Qt6::Network Qt6::Gui)
tarnvel_add_test(NAME test_shell_cycles LABEL x11 TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x11/app/test_shell_process.cpp
  ARGS twentyStartQuitCycles
  LIBS Qt6::Network Qt6::Gui)
# The error report after a failure, aimed at a local stand-in of the report service.
tarnvel_add_test(NAME test_shell_error_report LABEL x11 TIMEOUT 90
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x11/app/test_shell_process.cpp
  ARGS errorReportSubmitSendsTheEditedTextThenEnds errorReportCloseSendsNothing failureInAThreadShowsOneErrorReportAndRunsOn
       errorReportScreenshotLeavesTheRemoteDialogOut
  LIBS Qt6::Network Qt6::Gui)
# Two monitors side by side on one wide Xvfb screen, with and without display scaling.
pkg_check_modules(TARNVEL_XRANDR REQUIRED IMPORTED_TARGET x11 xrandr)
tarnvel_add_test(NAME test_shell_two_monitors LABEL x11 TIMEOUT 120 XVFB --size 3200x1080
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x11/app/test_two_monitors.cpp
  LIBS PkgConfig::TARNVEL_XRANDR)
foreach(t test_shell_process test_shell_cycles test_shell_error_report test_shell_two_monitors)
  target_compile_definitions(${t} PRIVATE SHELL_DRIVER="$<TARGET_FILE:tarnvel_shell_driver>")
  add_dependencies(${t} tarnvel_shell_driver Tarnvel)
endforeach()
# The start/quit runs measure the quit against the program's 1.5 s watchdog: run them alone,
# so that a full parallel test run cannot starve a quit past it.
set_tests_properties(test_shell_process test_shell_cycles PROPERTIES RUN_SERIAL TRUE)
