# Shared helpers for the build.

# Warnings for our own code (third-party headers come in as system includes).
function(tarnvel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(TARNVEL_ASAN OR TARNVEL_UBSAN)
    # The sanitizers' instrumentation makes GCC guess uninitialised values inside the
    # standard library (std::function, std::regex) that the plain build does not see.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# A shared library that the program loads by file name from its own folder,
# e.g. tarnvel_shared_library(Panesight Panesight.so SOURCES ...).
function(tarnvel_name_shared_library target file_name)
  get_filename_component(base ${file_name} NAME_WE)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${base} SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${TARNVEL_OUTPUT_DIR})
endfunction()

# tarnvel_add_test(NAME name LABEL unit|x11|e2e SOURCES ... [LIBS ...] [WM] [TIMEOUT s] [ENV ...] [XVFB args])
# unit tests run with Qt's offscreen platform; x11 and e2e tests run under their own
# Xvfb (with openbox when WM is given) through scripts/with-xvfb, which also takes XVFB
# (e.g. --screen2 1024x768 for a second X screen).
function(tarnvel_add_test)
  cmake_parse_arguments(T "WM" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;ENV;ARGS;XVFB" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  target_compile_definitions(${T_NAME} PRIVATE
    TARNVEL_BIN_DIR="${TARNVEL_OUTPUT_DIR}"
    TARNVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TARNVEL_TEST_DIR="${CMAKE_BINARY_DIR}/tests")
  if(TARNVEL_ASAN OR TARNVEL_UBSAN)
    # Tests whose figures the sanitizers distort (memory use, speed) skip those checks.
    target_compile_definitions(${T_NAME} PRIVATE TARNVEL_SANITIZED=1)
  endif()
  tarnvel_warnings(${T_NAME})
  if(T_LABEL STREQUAL "unit")
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
    set(env QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy ${T_ENV})
  else()
    set(wm "")
    if(T_WM)
      set(wm "--wm")
    endif()
    add_test(NAME ${T_NAME} COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb ${wm} ${T_XVFB} -- $<TARGET_FILE:${T_NAME}> ${T_ARGS})
    set(env QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy ${T_ENV})
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
endfunction()
