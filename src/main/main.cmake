# The desktop program, and (in test builds) the same program around the end-to-end test page.
if(QUELLMIR_BUILD_SHELL)
  quellmir_embed_assets(quellmir_assets_app app ${QUELLMIR_ROOT}/packages/app/dist ${QUELLMIR_ROOT}/icons)
  add_executable(quellmir ${CMAKE_CURRENT_SOURCE_DIR}/main/main.cpp)
  target_link_libraries(quellmir PRIVATE quellmir_platform_gtk quellmir_assets_app)

  if(QUELLMIR_BUILD_TESTS AND QUELLMIR_TEST_HOOKS)
    set(QM_E2E_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
    quellmir_embed_assets(quellmir_assets_e2e e2e ${QM_E2E_DIR}/page ${QUELLMIR_ROOT}/icons)
    add_executable(quellmir_e2e_app ${CMAKE_CURRENT_SOURCE_DIR}/main/main.cpp)
    target_link_libraries(quellmir_e2e_app PRIVATE quellmir_platform_gtk quellmir_assets_e2e)
    find_package(Python3 COMPONENTS Interpreter)
    add_test(NAME shell.e2e
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0:detect_odr_violation=0 UBSAN_OPTIONS=print_stacktrace=1
              sh ${QM_E2E_DIR}/run.sh ${Python3_EXECUTABLE} ${QM_E2E_DIR}/shell_e2e.py
              $<TARGET_FILE:quellmir_e2e_app> $<TARGET_FILE:quellmir> ${CMAKE_CURRENT_BINARY_DIR}/e2e-artifacts)
    set_tests_properties(shell.e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RUN_SERIAL TRUE)
  endif()
endif()
