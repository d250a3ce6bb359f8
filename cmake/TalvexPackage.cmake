# One library per package: talvex_package(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...]).
# The DEPS line is the record of what a package may use.
function(talvex_package name)
  cmake_parse_arguments(PKG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(talvex_${name} STATIC ${PKG_SOURCES})
  target_include_directories(talvex_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(talvex_${name} PUBLIC ${PKG_DEPS} PRIVATE ${PKG_PRIVATE_DEPS})
endfunction()

# A GoogleTest binary for a package's tests: talvex_test(<name> SOURCES ... DEPS ... [LABELS ...]).
# On linux every case is its own ctest entry; under Wine one entry per binary, because each
# Wine process start costs far more than the cases themselves.
function(talvex_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(CMAKE_CROSSCOMPILING)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
      add_test(NAME ${name} COMMAND ${name})
      set_tests_properties(${name} PROPERTIES LABELS "wine;${T_LABELS}")
    endif()
  else()
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
