# suite_add_tests(<module> <target> [SERIAL] SOURCES ... [LIBS ...])
# One gtest executable per call; every test is named "<module>.<Suite>.<Case>"
# so one module runs alone with `ctest -R '^<module>\.'`. SERIAL runs each test
# alone: real-time sound loses what it plays on a loaded machine.
function(suite_add_tests module target)
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  # A cold build (what CI starts from) is mostly test files parsing gtest and Qt and
  # optimising gtest's macros: parse those headers once per program and build the
  # tests' own code at -O1. The code under test keeps its flags.
  # The header costs about two files' parse to build and is written out at some 170 MB:
  # it pays only in programs with several batches of files.
  list(LENGTH ARG_SOURCES source_count)
  if(source_count GREATER_EQUAL 12 OR NOT SUITE_UNITY)
    set(pch <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <memory> <functional>)
    if("Qt6::Widgets" IN_LIST ARG_LIBS)
      list(APPEND pch <QWidget> <QApplication> <QImage> <QString>)
    endif()
    target_precompile_headers(${target} PRIVATE ${pch})
  endif()
  # In the sanitizer build (Debug) the tests' own code is built at -O0, still instrumented: the
  # sanitizers' checks on gtest's macros take three times as long to compile at -O1, and the tests'
  # own code does little work at run time.
  # GCC 12 takes std::string concatenation for an overflow once the headers are precompiled.
  target_compile_options(${target} PRIVATE $<IF:$<CONFIG:Debug>,-O0,-O1>
                         -Wno-array-bounds -Wno-stringop-overflow)
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${target}
    TEST_PREFIX "${module}."
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${props})
endfunction()

# suite_add_fuzz(<module> <library> <name>): libFuzzer target <module>_<name>
# from <module>/fuzz/<name>.cpp, with the library it drives instrumented.
# Seeds live in <module>/fuzz/seeds/<name>.
function(suite_add_fuzz module library name)
  target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link,address)
  add_executable(${module}_${name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}.cpp)
  target_link_libraries(${module}_${name} PRIVATE ${library})
  target_compile_options(${module}_${name} PRIVATE -fsanitize=fuzzer,address)
  target_link_options(${module}_${name} PRIVATE -fsanitize=fuzzer,address)
endfunction()
