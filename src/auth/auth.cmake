# Browser sign-in: the loopback capture of the provider's redirect.
add_library(quellmir_auth STATIC
  ${CMAKE_CURRENT_LIST_DIR}/query.cpp
  ${CMAKE_CURRENT_LIST_DIR}/oauth_capture.cpp)
target_include_directories(quellmir_auth PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
find_package(Threads REQUIRED)
target_link_libraries(quellmir_auth PUBLIC quellmir_common carve Threads::Threads)

if(QUELLMIR_BUILD_TESTS)
  add_executable(auth_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/auth_query_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/auth_capture_test.cpp)
  target_link_libraries(auth_tests PRIVATE quellmir_auth GTest::gtest_main)
  gtest_discover_tests(auth_tests TEST_PREFIX "auth." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()
