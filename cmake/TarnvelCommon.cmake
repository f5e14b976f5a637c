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

# tarnvel_add_test(NAME name LABEL unit|x11|e2e SOURCES ... [LIBS ...] [WM] [TIMEOUT s] [ENV ...] [XVFB args]
#                  [PARTS part=function,function,... ...])
# unit tests run with Qt's offscreen platform; x11 and e2e tests run under their own
# Xvfb (with openbox when WM is given) through scripts/with-xvfb, which also takes XVFB
# (e.g. --screen2 1024x768 for a second X screen). With PARTS the executable runs as one
# test per part, name_part, each with its own test functions and TIMEOUT (CTest may run
# them side by side), and the test name_parts checks that every test function of the
# executable is in exactly one part.
function(tarnvel_add_test)
  cmake_parse_arguments(T "WM" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;ENV;ARGS;XVFB;PARTS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(T_PARTS)
    set(runs "")
    set(listed "")
    foreach(part IN LISTS T_PARTS)
      string(REGEX MATCH "^([A-Za-z0-9_]+)=(.+)$" matched "${part}")
      if(NOT matched)
        message(FATAL_ERROR "${T_NAME}: a part is written part=function,function,...: ${part}")
      endif()
      string(REPLACE "," ";" functions "${CMAKE_MATCH_2}")
      list(APPEND runs "${CMAKE_MATCH_1}")
      set(functions_${CMAKE_MATCH_1} ${functions})
      list(APPEND listed ${functions})
    endforeach()
  else()
    set(runs "")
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
  if(NOT T_PARTS)
    set(runs "-")
  endif()
  foreach(run IN LISTS runs)
    if(run STREQUAL "-")
      set(test_name ${T_NAME})
      set(args ${T_ARGS})
    else()
      set(test_name ${T_NAME}_${run})
      set(args ${T_ARGS} ${functions_${run}})
    endif()
    if(T_LABEL STREQUAL "unit")
      add_test(NAME ${test_name} COMMAND ${T_NAME} ${args})
      set(env QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy ${T_ENV})
    else()
      set(wm "")
      if(T_WM)
        set(wm "--wm")
      endif()
      add_test(NAME ${test_name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb ${wm} ${T_XVFB} -- $<TARGET_FILE:${T_NAME}> ${args})
      set(env QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy ${T_ENV})
    endif()
    set_tests_properties(${test_name} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  endforeach()
  if(T_PARTS)
    string(REPLACE ";" "," listed "${listed}")
    add_test(NAME ${T_NAME}_parts
      COMMAND ${CMAKE_COMMAND} -DTEST=$<TARGET_FILE:${T_NAME}> -DLISTED=${listed}
              -P ${PROJECT_SOURCE_DIR}/cmake/CheckTestParts.cmake)
    set_tests_properties(${T_NAME}_parts PROPERTIES LABELS ${T_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# The layer table tarnvel/layers.txt: for each folder of tarnvel/ its library and the folders
# it uses (global properties TARNVEL_LAYER_LIB_<folder> and TARNVEL_LAYER_USES_<folder>).
function(tarnvel_read_layers table)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(STRINGS ${table} lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(POP_FRONT fields folder lib)
    set_property(GLOBAL PROPERTY TARNVEL_LAYER_LIB_${folder} ${lib})
    set_property(GLOBAL PROPERTY TARNVEL_LAYER_USES_${folder} "${fields}")
  endforeach()
endfunction()

# The layer check as a build step (target tarnvel_layers, which every library of tarnvel/
# depends on): tests/tools/check_layers.py refuses any include the table forbids, the
# compiler's include roots notwithstanding (a quoted include is looked up beside the file
# first), and any file of tarnvel/ that no CMakeLists.txt names. It runs again only when a
# file of tarnvel/, the table or the check changes; a refusal stops the build.
function(tarnvel_layer_check table)
  set(root ${PROJECT_SOURCE_DIR}/tarnvel)
  set(check ${PROJECT_SOURCE_DIR}/tests/tools/check_layers.py)
  # Every file of the tree, whatever its ending: the check itself decides which are sources,
  # so a source spelt with an ending listed nowhere here still re-runs it.
  file(GLOB_RECURSE checked CONFIGURE_DEPENDS ${root}/*)
  set(stamp ${CMAKE_BINARY_DIR}/layers-checked.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${Python3_EXECUTABLE} ${check} ${root} ${table}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${check} ${table} ${checked}
    COMMENT "Checking the includes and build lists of tarnvel/ against layers.txt"
    VERBATIM)
  add_custom_target(tarnvel_layers DEPENDS ${stamp})
endfunction()

function(tarnvel_layer_library out folder)
  get_property(lib GLOBAL PROPERTY TARNVEL_LAYER_LIB_${folder})
  if(NOT lib)
    message(FATAL_ERROR "tarnvel/${folder} has no line in tarnvel/layers.txt")
  endif()
  set(${out} ${lib} PARENT_SCOPE)
endfunction()

# Links <target> (of tarnvel/<folder>) to the libraries its line in the table names.
function(tarnvel_link_layers target folder scope)
  get_property(uses GLOBAL PROPERTY TARNVEL_LAYER_USES_${folder})
  foreach(used IN LISTS uses)
    tarnvel_layer_library(dep ${used})
    target_link_libraries(${target} ${scope} ${dep})
  endforeach()
  add_dependencies(${target} tarnvel_layers)
endfunction()

# Each library exports only its own headers: links to them, under their path in tarnvel/
# (e.g. settings/Config.h), in an include root of the build tree that holds nothing else.
function(tarnvel_export_headers lib)
  set(root ${CMAKE_BINARY_DIR}/include/${lib})
  foreach(src IN LISTS ARGN)
    if(NOT src MATCHES "\\.h$")
      continue()
    endif()
    get_filename_component(abs ${src} ABSOLUTE)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tarnvel ${abs})
    get_filename_component(dir ${root}/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${abs} ${root}/${rel} SYMBOLIC)
  endforeach()
  target_include_directories(${lib} PUBLIC ${root})
endfunction()

# tarnvel_area_library(<sources>...): the static library of the current folder of tarnvel/,
# named and linked as tarnvel/layers.txt says. Sets TARNVEL_LIBRARY to its name.
# Sources added later (other systems') go through tarnvel_area_sources.
function(tarnvel_area_library)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tarnvel ${CMAKE_CURRENT_SOURCE_DIR})
  tarnvel_layer_library(lib ${folder})
  file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/include/${lib})
  add_library(${lib} STATIC ${ARGN})
  tarnvel_export_headers(${lib} ${ARGN})
  tarnvel_link_layers(${lib} ${folder} PUBLIC)
  tarnvel_warnings(${lib})
  set(TARNVEL_LIBRARY ${lib} PARENT_SCOPE)
endfunction()

function(tarnvel_area_sources lib)
  target_sources(${lib} PRIVATE ${ARGN})
  tarnvel_export_headers(${lib} ${ARGN})
endfunction()
