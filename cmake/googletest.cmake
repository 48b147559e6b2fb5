# GoogleTest for every folder's tests, as GTest::gtest and GTest::gtest_main.
# Natively it is Debian's libgtest-dev; cross-built for Windows it is built
# from Debian's sources (googletest) for the target, and each test program
# runs as one test under wine (set_tests_properties LABELS unit).
if(WIN32)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
  # GoogleTest's own build names them GTest::gtest and GTest::gtest_main.
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
