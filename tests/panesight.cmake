# Panesight: table tests of the core on a fake source, X11 tests with our own
# test client and with the real presentation programs, and the tools.

# Tools for manual checks and for the X11 tests.
add_executable(panesight_dump ${CMAKE_CURRENT_SOURCE_DIR}/tools/panesight_dump.cpp)
target_link_libraries(panesight_dump PRIVATE Panesight)
target_include_directories(panesight_dump PRIVATE ${PROJECT_SOURCE_DIR}/panesight/include)
set_target_properties(panesight_dump PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests AUTOMOC OFF)
tarnvel_warnings(panesight_dump)

# The core over a fake source, and the /proc look-ups.
tarnvel_add_test(NAME test_panesight_core LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/panesight/test_panesight_core.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/panesight/FakeSource.h
  LIBS panesight_x11)

# Our test X client.
add_executable(panesight_testclient ${CMAKE_CURRENT_SOURCE_DIR}/tools/panesight_testclient.cpp)
target_link_libraries(panesight_testclient PRIVATE PkgConfig::PANESIGHT_XCB)
set_target_properties(panesight_testclient PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests AUTOMOC OFF)
tarnvel_warnings(panesight_testclient)

# The library the program loads, under Xvfb + openbox with our test client.
tarnvel_add_test(NAME test_panesight_x11 LABEL x11 WM TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x11/panesight/test_panesight_x11.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/x11/panesight/PanesightHarness.h
  LIBS PkgConfig::PANESIGHT_XCB ${CMAKE_DL_LIBS})
add_dependencies(test_panesight_x11 Panesight panesight_testclient)

# The library with the real presentation programs (LibreOffice Impress, evince).
tarnvel_add_test(NAME test_panesight_apps LABEL x11 WM TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x11/panesight/test_panesight_apps.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/x11/panesight/PanesightHarness.h
  LIBS ${CMAKE_DL_LIBS})
add_dependencies(test_panesight_apps Panesight)

# Eight threads at once, with the library's sources built under AddressSanitizer.
tarnvel_add_test(NAME test_panesight_asan LABEL x11 WM TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x11/panesight/test_panesight_asan.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/x11/panesight/PanesightHarness.h
  LIBS panesight_all_sources ${CMAKE_DL_LIBS}
  ENV ASAN_OPTIONS=detect_leaks=1:halt_on_error=1)
# GCC 12 warns falsely inside <regex> when instrumented.
target_compile_options(test_panesight_asan PRIVATE -fsanitize=address -fno-omit-frame-pointer -Wno-maybe-uninitialized)
target_link_options(test_panesight_asan PRIVATE -fsanitize=address)
add_dependencies(test_panesight_asan panesight_testclient)

# The text read back through the program's window record.
if(TARGET tarnvel_settings)
  tarnvel_add_test(NAME test_panesight_record LABEL unit
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/panesight/test_panesight_record.cpp
    LIBS panesight_core tarnvel_settings)
  target_include_directories(test_panesight_record PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/unit/panesight)
endif()

# The library on a display without a window manager.
tarnvel_add_test(NAME test_panesight_nowm LABEL x11 TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x11/panesight/test_panesight_nowm.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/x11/panesight/PanesightHarness.h
  LIBS ${CMAKE_DL_LIBS})
add_dependencies(test_panesight_nowm Panesight panesight_testclient)

# The window list the library keeps from X events against fresh full passes,
# random steps of a test client, with the library's sources built under
# AddressSanitizer: 1,000 steps (about 35 s on a quiet machine, more under
# load); PANESIGHT_CACHE_STEPS sets another number for a longer run by hand.
tarnvel_add_test(NAME test_panesight_cache LABEL x11 WM TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x11/panesight/test_panesight_cache.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/x11/panesight/PanesightHarness.h
  LIBS panesight_all_sources ${CMAKE_DL_LIBS}
  ENV ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 PANESIGHT_CACHE_STEPS=1000)
target_compile_options(test_panesight_cache PRIVATE -fsanitize=address -fno-omit-frame-pointer -Wno-maybe-uninitialized)
target_link_options(test_panesight_cache PRIVATE -fsanitize=address)
add_dependencies(test_panesight_cache panesight_testclient)
