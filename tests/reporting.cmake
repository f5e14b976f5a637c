# Problem reports: the upload against a local receiver, the report windows, the probes.
tarnvel_add_test(NAME test_report_upload LABEL unit TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/reporting/test_report_upload.cpp
  LIBS tarnvel_ui)
tarnvel_add_test(NAME test_report_probes LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/reporting/test_report_probes.cpp
  LIBS tarnvel_ui)
tarnvel_add_test(NAME test_issue_report LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/reporting/test_issue_report.cpp
  LIBS tarnvel_ui)
tarnvel_add_test(NAME test_screen_tools LABEL x11 TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x11/reporting/test_screen_tools.cpp
  LIBS tarnvel_ui)
