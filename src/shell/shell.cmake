# Platform-free core of the desktop shell, the asset build step and their unit tests.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QM_BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(QM_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)

set(QM_SHELL_DIR ${CMAKE_CURRENT_SOURCE_DIR}/shell)
add_library(quellmir_shell STATIC
  ${QM_SHELL_DIR}/app_config.cpp
  ${QM_SHELL_DIR}/assets.cpp
  ${QM_SHELL_DIR}/background.cpp
  ${QM_SHELL_DIR}/commands.cpp
  ${QM_SHELL_DIR}/data_dirs.cpp
  ${QM_SHELL_DIR}/digest.cpp
  ${QM_SHELL_DIR}/event_queue.cpp
  ${QM_SHELL_DIR}/file_scope.cpp
  ${QM_SHELL_DIR}/ipc.cpp
  ${QM_SHELL_DIR}/page_crashes.cpp
  ${QM_SHELL_DIR}/page_script.cpp
  ${QM_SHELL_DIR}/permissions.cpp
  ${QM_SHELL_DIR}/plugins.cpp)
target_include_directories(quellmir_shell PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)

# The page script is kept as JavaScript and compiled in as one string; editing it re-runs this step.
set(QM_PAGE_SCRIPT ${QM_SHELL_DIR}/page_script.js)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QM_PAGE_SCRIPT})
file(READ ${QM_PAGE_SCRIPT} qm_page_script_text)
string(FIND "${qm_page_script_text}" ")QMJS\"" qm_page_script_clash)
if(NOT qm_page_script_clash EQUAL -1)
  message(FATAL_ERROR "page_script.js contains the string literal's end marker")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/generated/page_script_js.inc.new "R\"QMJS(${qm_page_script_text})QMJS\"\n")
configure_file(${CMAKE_CURRENT_BINARY_DIR}/generated/page_script_js.inc.new
               ${CMAKE_CURRENT_BINARY_DIR}/generated/page_script_js.inc COPYONLY)
target_link_libraries(quellmir_shell PUBLIC quellmir_common PRIVATE PkgConfig::QM_BROTLIDEC)

# Host tool that packs a folder into an embedded, Brotli-compressed asset table.
add_executable(quellmir_assetpack ${QM_SHELL_DIR}/tools/assetpack.cpp ${QM_SHELL_DIR}/digest.cpp)
target_include_directories(quellmir_assetpack PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quellmir_assetpack PRIVATE PkgConfig::QM_BROTLIENC)

# quellmir_embed_assets(<object target> <name> <asset folder> <icon folder>): an object library
# holding the table; relinks when any file in the folders changes.
function(quellmir_embed_assets target name assets_dir icons_dir)
  if(NOT IS_DIRECTORY ${assets_dir})
    message(WARNING "${assets_dir} is missing: ${target} embeds an empty asset table. Build the front end first (npm run build).")
  endif()
  file(GLOB_RECURSE asset_files CONFIGURE_DEPENDS "${assets_dir}/*")
  file(GLOB icon_files CONFIGURE_DEPENDS "${icons_dir}/*")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/assets)
  # The file list itself is an input, so a deleted file also repacks the table.
  string(REPLACE ";" "\n" listing "${asset_files};${icon_files}")
  file(CONFIGURE OUTPUT ${out}/${name}.files CONTENT "${listing}\n")
  add_custom_command(
    OUTPUT ${out}/${name}.cpp ${out}/${name}.bin
    COMMAND quellmir_assetpack --out-dir ${out} --name ${name} --assets ${assets_dir} --icons ${icons_dir}
    DEPENDS quellmir_assetpack ${out}/${name}.files ${asset_files} ${icon_files}
    COMMENT "Packing ${assets_dir} into ${name}"
    VERBATIM)
  add_library(${target} OBJECT ${out}/${name}.cpp)
  set_source_files_properties(${out}/${name}.cpp PROPERTIES OBJECT_DEPENDS ${out}/${name}.bin)
  target_link_libraries(${target} PUBLIC quellmir_shell)
endfunction()

if(QUELLMIR_BUILD_TESTS)
  set(QM_TESTS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  quellmir_embed_assets(quellmir_assets_unit unit_fixture ${QM_TESTS_DIR}/fixtures/assets ${QM_TESTS_DIR}/fixtures/icons)
  add_executable(quellmir_shell_tests
    ${QM_TESTS_DIR}/shell_assets_test.cpp
    ${QM_TESTS_DIR}/shell_background_test.cpp
    ${QM_TESTS_DIR}/shell_commands_test.cpp
    ${QM_TESTS_DIR}/shell_config_test.cpp
    ${QM_TESTS_DIR}/shell_file_scope_test.cpp
    ${QM_TESTS_DIR}/shell_ipc_test.cpp
    ${QM_TESTS_DIR}/shell_permissions_test.cpp
    ${QM_TESTS_DIR}/shell_plugins_test.cpp)
  target_link_libraries(quellmir_shell_tests PRIVATE quellmir_shell quellmir_assets_unit GTest::gtest_main
    PkgConfig::QM_BROTLIENC)
  target_compile_definitions(quellmir_shell_tests PRIVATE QM_FIXTURE_DIR="${QM_TESTS_DIR}/fixtures")
  gtest_discover_tests(quellmir_shell_tests TEST_PREFIX "shell." DISCOVERY_TIMEOUT 60)
endif()
