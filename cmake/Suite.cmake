# suite_add_tests(<module> <target> SOURCES ... [LIBS ...])
# One gtest executable per call; every test is named "<module>.<Suite>.<Case>"
# so one module runs alone with `ctest -R '^<module>\.'`.
function(suite_add_tests module target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${target}
    TEST_PREFIX "${module}."
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
