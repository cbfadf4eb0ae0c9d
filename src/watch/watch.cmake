# Log watching and the carved-run store.
add_library(quellmir_watch STATIC
  ${CMAKE_CURRENT_LIST_DIR}/call_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/leavable_file_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/polling_watcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watch_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watch_commands.cpp)
target_link_libraries(quellmir_watch PUBLIC carve quellmir_common)
find_package(Threads REQUIRED)
target_link_libraries(quellmir_watch PUBLIC Threads::Threads)

if(QUELLMIR_BUILD_TESTS)
  add_executable(watch_tests
    ${CMAKE_CURRENT_LIST_DIR}/../tests/watch_summary_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/watch_snapshot_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/watch_scan_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/watch_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/watch_stall_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/watch_random_test.cpp)
  target_link_libraries(watch_tests PRIVATE quellmir_watch GTest::gtest GTest::gtest_main)
  target_compile_definitions(watch_tests PRIVATE QUELLMIR_TESTDATA_REAL="${QUELLMIR_TESTDATA_REAL}")
  gtest_discover_tests(watch_tests TEST_PREFIX "watch." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()
