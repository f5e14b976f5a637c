# The remote page in headless Chromium (playwright-core, npm packages in tests/browser).
# Their limits leave room for a loaded machine: a private X server, Chromium and LibreOffice
# each start in tens of seconds there.
# page_stub: against a Node stub server; page_program: against the built program under Xvfb.
add_test(NAME test_remote_page_stub
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/browser/run-node-test page_stub.test.mjs
          ${CMAKE_BINARY_DIR}/tarnvel/remote/webroot/TQScript.zip ${CMAKE_BINARY_DIR}/tests/browser-shots)
set_tests_properties(test_remote_page_stub PROPERTIES LABELS e2e TIMEOUT 180 SKIP_RETURN_CODE 77)
add_test(NAME test_remote_page_program
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb --wm -- ${CMAKE_CURRENT_SOURCE_DIR}/browser/run-node-test
          page_program.test.mjs ${TARNVEL_OUTPUT_DIR} ${CMAKE_BINARY_DIR}/tests/browser-shots)
set_tests_properties(test_remote_page_program PROPERTIES LABELS e2e TIMEOUT 240 SKIP_RETURN_CODE 77
  ENVIRONMENT "SDL_AUDIODRIVER=dummy")
# page_phone: a phone in a network namespace of its own opens the link while the stored
# address is still 127.0.0.1 (needs root for the namespace; skips without).
add_test(NAME test_remote_page_phone
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb -- ${CMAKE_CURRENT_SOURCE_DIR}/browser/run-node-test
          page_phone.test.mjs ${TARNVEL_OUTPUT_DIR} ${CMAKE_BINARY_DIR}/tests/browser-shots)
set_tests_properties(test_remote_page_phone PROPERTIES LABELS e2e TIMEOUT 240 SKIP_RETURN_CODE 77
  ENVIRONMENT "SDL_AUDIODRIVER=dummy")
# page_show: the SOS row's Send Esc ends a LibreOffice show that the program times (about
# 40 s: LibreOffice converts the deck, then shows it).
add_test(NAME test_remote_page_show
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb --wm -- ${CMAKE_CURRENT_SOURCE_DIR}/browser/run-node-test
          page_show.test.mjs ${TARNVEL_OUTPUT_DIR} ${CMAKE_BINARY_DIR}/tests/browser-shots ${PROJECT_SOURCE_DIR})
set_tests_properties(test_remote_page_show PROPERTIES LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77
  ENVIRONMENT "SDL_AUDIODRIVER=dummy")
