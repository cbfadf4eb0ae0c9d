# The desktop program: its platform-free logic (command table, run loop, start-up helpers) as a
# library, the GTK entry point, and (in test builds) the same program around the end-to-end page.
include(${CMAKE_CURRENT_LIST_DIR}/../lowres/lowres.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../tray/tray.cmake)

add_library(quellmir_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/app_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_dirs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp)
target_include_directories(quellmir_app PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quellmir_app PUBLIC quellmir_shell quellmir_platform quellmir_platform_unix quellmir_watch quellmir_auth quellmir_lowres quellmir_tray)

if(QUELLMIR_BUILD_SHELL)
  quellmir_embed_assets(quellmir_assets_app app ${QUELLMIR_ROOT}/packages/app/dist ${QUELLMIR_ROOT}/icons)
  add_executable(quellmir ${CMAKE_CURRENT_SOURCE_DIR}/main/main.cpp)
  target_link_libraries(quellmir PRIVATE quellmir_app quellmir_platform_gtk quellmir_assets_app)
  # is_debug_build answers true only in a development build.
  target_compile_definitions(quellmir PRIVATE QUELLMIR_DEV_BUILD=$<IF:$<CONFIG:Debug>,1,0>)

  if(QUELLMIR_BUILD_TESTS AND QUELLMIR_TEST_HOOKS)
    set(QM_E2E_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
    quellmir_embed_assets(quellmir_assets_e2e e2e ${QM_E2E_DIR}/page ${QUELLMIR_ROOT}/icons)
    add_executable(quellmir_e2e_app ${CMAKE_CURRENT_SOURCE_DIR}/main/main.cpp)
    target_link_libraries(quellmir_e2e_app PRIVATE quellmir_app quellmir_platform_gtk quellmir_assets_e2e)
    target_compile_definitions(quellmir_e2e_app PRIVATE QUELLMIR_DEV_BUILD=$<IF:$<CONFIG:Debug>,1,0>)

    # The same program around the front end's test build (its deployment settings come from the
    # environment at start, for fake online services on loopback); made by `npm run build:test`.
    set(QM_TEST_WEB ${QUELLMIR_ROOT}/packages/app/dist-test)
    if(EXISTS ${QM_TEST_WEB}/index.html)
      quellmir_embed_assets(quellmir_assets_online online ${QM_TEST_WEB} ${QUELLMIR_ROOT}/icons)
      add_executable(quellmir_e2e_online_app ${CMAKE_CURRENT_SOURCE_DIR}/main/main.cpp)
      target_link_libraries(quellmir_e2e_online_app PRIVATE quellmir_app quellmir_platform_gtk quellmir_assets_online)
      target_compile_definitions(quellmir_e2e_online_app PRIVATE QUELLMIR_DEV_BUILD=$<IF:$<CONFIG:Debug>,1,0>)
    endif()

    # The same program around a page built from the app's own bridge and history modules.
    find_program(QM_NODE node)
    set(QM_BRIDGE_PAGE ${CMAKE_CURRENT_BINARY_DIR}/e2e-bridge-page)
    set(QM_BRIDGE_STAMP ${CMAKE_CURRENT_BINARY_DIR}/e2e-bridge-page.stamp)
    file(MAKE_DIRECTORY ${QM_BRIDGE_PAGE})
    file(GLOB_RECURSE qm_bridge_sources CONFIGURE_DEPENDS
      ${QM_E2E_DIR}/bridge-page/*
      ${QUELLMIR_ROOT}/packages/app/src/lib/native/*.ts
      ${QUELLMIR_ROOT}/packages/app/src/lib/history/*.ts
      ${QUELLMIR_ROOT}/packages/app/src/lib/workers/messages.ts)
    add_custom_command(
      OUTPUT ${QM_BRIDGE_STAMP}
      COMMAND ${QM_NODE} ${QM_E2E_DIR}/build_bridge_page.mjs ${QUELLMIR_ROOT}/packages/app ${QM_BRIDGE_PAGE} ${QM_BRIDGE_STAMP}
      DEPENDS ${QM_E2E_DIR}/build_bridge_page.mjs ${qm_bridge_sources}
      COMMENT "Building the bridge check page"
      VERBATIM)
    quellmir_embed_assets(quellmir_assets_e2e_bridge e2e_bridge ${QM_BRIDGE_PAGE} ${QUELLMIR_ROOT}/icons)
    # The page is built during the build, after the folder was listed: repack whenever it is rebuilt.
    add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/assets/e2e_bridge.cpp APPEND DEPENDS ${QM_BRIDGE_STAMP})
    add_executable(quellmir_e2e_bridge_app ${CMAKE_CURRENT_SOURCE_DIR}/main/main.cpp)
    target_link_libraries(quellmir_e2e_bridge_app PRIVATE quellmir_app quellmir_platform_gtk quellmir_assets_e2e_bridge)
    target_compile_definitions(quellmir_e2e_bridge_app PRIVATE QUELLMIR_DEV_BUILD=$<IF:$<CONFIG:Debug>,1,0>)
    # The system interpreter carries Debian's python3-dbusmock; a pyenv one on PATH would not.
    if(EXISTS /usr/bin/python3 AND NOT DEFINED Python3_EXECUTABLE)
      set(Python3_EXECUTABLE /usr/bin/python3)
    endif()
    find_package(Python3 COMPONENTS Interpreter)
    add_test(NAME shell.e2e
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0:detect_odr_violation=0 UBSAN_OPTIONS=print_stacktrace=1
              sh ${QM_E2E_DIR}/run.sh ${Python3_EXECUTABLE} ${QM_E2E_DIR}/shell_e2e.py
              $<TARGET_FILE:quellmir_e2e_app> $<TARGET_FILE:quellmir> ${CMAKE_CURRENT_BINARY_DIR}/e2e-artifacts)
    set_tests_properties(shell.e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RUN_SERIAL TRUE)
    add_test(NAME main.e2e
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0:detect_odr_violation=0 UBSAN_OPTIONS=print_stacktrace=1
              sh ${QM_E2E_DIR}/run.sh ${Python3_EXECUTABLE} ${QM_E2E_DIR}/main_e2e.py
              $<TARGET_FILE:quellmir_e2e_app> ${CMAKE_CURRENT_BINARY_DIR}/e2e-artifacts)
    set_tests_properties(main.e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RUN_SERIAL TRUE)
    add_test(NAME intake.e2e
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0:detect_odr_violation=0 UBSAN_OPTIONS=print_stacktrace=1
              sh ${QM_E2E_DIR}/run.sh ${Python3_EXECUTABLE} ${QM_E2E_DIR}/intake_e2e.py
              $<TARGET_FILE:quellmir> ${CMAKE_CURRENT_BINARY_DIR}/e2e-artifacts)
    set_tests_properties(intake.e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1200 RUN_SERIAL TRUE)
    add_test(NAME history-faults.e2e
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0:detect_odr_violation=0 UBSAN_OPTIONS=print_stacktrace=1
              sh ${QM_E2E_DIR}/run.sh ${Python3_EXECUTABLE} ${QM_E2E_DIR}/history_faults_e2e.py
              $<TARGET_FILE:quellmir> ${CMAKE_CURRENT_BINARY_DIR}/e2e-artifacts)
    set_tests_properties(history-faults.e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RUN_SERIAL TRUE)
    add_test(NAME watch.e2e
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0:detect_odr_violation=0 UBSAN_OPTIONS=print_stacktrace=1
              sh ${QM_E2E_DIR}/run.sh ${Python3_EXECUTABLE} ${QM_E2E_DIR}/watch_e2e.py
              $<TARGET_FILE:quellmir> ${CMAKE_CURRENT_BINARY_DIR}/e2e-artifacts)
    set_tests_properties(watch.e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 RUN_SERIAL TRUE)
    add_test(NAME drop.e2e
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0:detect_odr_violation=0 UBSAN_OPTIONS=print_stacktrace=1
              sh ${QM_E2E_DIR}/run.sh ${Python3_EXECUTABLE} ${QM_E2E_DIR}/drop_e2e.py
              $<TARGET_FILE:quellmir> ${CMAKE_CURRENT_BINARY_DIR}/e2e-artifacts)
    set_tests_properties(drop.e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RUN_SERIAL TRUE)
    # A folder that stops answering, preloaded into the program; plain code, so it may come before the sanitizers.
    add_library(quellmir_stall_shim MODULE ${QM_E2E_DIR}/stall_shim.c)
    set_target_properties(quellmir_stall_shim PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "" PREFIX "")
    target_link_libraries(quellmir_stall_shim PRIVATE ${CMAKE_DL_LIBS})
    add_test(NAME stall.e2e
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0:detect_odr_violation=0 UBSAN_OPTIONS=print_stacktrace=1
              sh ${QM_E2E_DIR}/run.sh ${Python3_EXECUTABLE} ${QM_E2E_DIR}/stall_e2e.py
              $<TARGET_FILE:quellmir> ${CMAKE_CURRENT_BINARY_DIR}/e2e-artifacts $<TARGET_FILE:quellmir_stall_shim>)
    set_tests_properties(stall.e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RUN_SERIAL TRUE)
    add_test(NAME bridge.e2e
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0:detect_odr_violation=0 UBSAN_OPTIONS=print_stacktrace=1
              sh ${QM_E2E_DIR}/run.sh ${Python3_EXECUTABLE} ${QM_E2E_DIR}/bridge_e2e.py
              $<TARGET_FILE:quellmir_e2e_bridge_app> ${CMAKE_CURRENT_BINARY_DIR}/e2e-artifacts $<IF:$<CONFIG:Debug>,1,0>)
    set_tests_properties(bridge.e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RUN_SERIAL TRUE)
  endif()
endif()

if(QUELLMIR_BUILD_TESTS)
  add_executable(quellmir_main_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/main_commands_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/main_startup_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/install_layout_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/lowres_lifecycle_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/tray_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/platform_instance_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/platform_render_node_test.cpp)
  target_link_libraries(quellmir_main_tests PRIVATE quellmir_app GTest::gtest_main)
  if(QUELLMIR_BUILD_SHELL)
    target_sources(quellmir_main_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/platform_piece_stream_test.cpp)
    target_link_libraries(quellmir_main_tests PRIVATE quellmir_platform_gtk)
  endif()
  gtest_discover_tests(quellmir_main_tests TEST_PREFIX "main." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()
