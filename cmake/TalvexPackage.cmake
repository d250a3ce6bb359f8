# One library per package: talvex_package(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...]).
# The DEPS line is the record of what a package may use.
function(talvex_package name)
  cmake_parse_arguments(PKG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(talvex_${name} STATIC ${PKG_SOURCES})
  target_include_directories(talvex_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(talvex_${name} PUBLIC ${PKG_DEPS} PRIVATE ${PKG_PRIVATE_DEPS})
  # The build checks (tests/build) find each package, and the folder it owns, through this list.
  set_property(GLOBAL APPEND PROPERTY TALVEX_PACKAGES talvex_${name})
endfunction()

# A GoogleTest binary for a package's tests:
#   talvex_test(<name> SOURCES ... DEPS ... [LABELS ...] [RESOURCE_LOCK <name>]
#               [RUN_THROUGH <command> [<arg>...]]).
# On linux every case is its own ctest entry; under Wine one entry per binary, because each
# Wine process start costs far more than the cases themselves. RUN_THROUGH puts a wrapper command in
# front of the binary (and its emulator), for instance scripts/with-test-nodes.sh, which starts the
# peers a Windows binary cannot start itself; such a binary is one ctest entry everywhere.
# Every run writes GoogleTest's XML report under <build>/test-reports/ (one file per ctest entry),
# which is where scripts/skip_report.py finds the skipped cases and their reasons: ctest itself
# shows none for a Wine binary, whose cases all hide behind one entry. RESOURCE_LOCK keeps the
# binary's entries from running beside each other (and beside others holding the same lock), for
# cases that need fixed ports.
function(talvex_test name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;DEPS;LABELS;RUN_THROUGH" ${ARGN})
  set(lock_property "")
  if(T_RESOURCE_LOCK)
    set(lock_property RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  add_executable(${name} ${T_SOURCES})
  # A build that takes only some test folders (the ThreadSanitizer one) builds what they register.
  set_property(GLOBAL APPEND PROPERTY TALVEX_TEST_TARGETS ${name})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set(reports ${PROJECT_BINARY_DIR}/test-reports)
  # Relative to the test's working folder: a Windows binary takes "/work/..." for a folder under
  # its own working folder, as it has no drive letter.
  file(RELATIVE_PATH report_file ${CMAKE_CURRENT_BINARY_DIR} ${reports}/${name}.xml)
  set(report --gtest_output=xml:${report_file})
  if(T_RUN_THROUGH)
    if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
      return()
    endif()
    add_test(NAME ${name} COMMAND ${T_RUN_THROUGH} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}> ${report})
    if(CMAKE_CROSSCOMPILING)
      set_tests_properties(${name} PROPERTIES ${lock_property} LABELS "wine;${T_LABELS}")
    else()
      set_tests_properties(${name} PROPERTIES ${lock_property} LABELS "${T_LABELS}")
    endif()
    return()
  endif()
  if(CMAKE_CROSSCOMPILING)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
      add_test(NAME ${name} COMMAND ${name} ${report})
      set_tests_properties(${name} PROPERTIES ${lock_property} LABELS "wine;${T_LABELS}")
    endif()
  else()
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST XML_OUTPUT_DIR ${reports}
                         PROPERTIES ${lock_property} LABELS "${T_LABELS}")
  endif()
endfunction()
