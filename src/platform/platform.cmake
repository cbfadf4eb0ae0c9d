# Platform interfaces (headers), their GTK backend and the test fakes.
add_library(quellmir_platform INTERFACE)
target_include_directories(quellmir_platform INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quellmir_platform INTERFACE quellmir_common)

# Unix services that need no display: the single-instance guard and the GPU render node probe.
add_library(quellmir_platform_unix STATIC ${CMAKE_CURRENT_SOURCE_DIR}/platform/unix/unix_instance.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/unix/render_node.cpp)
target_link_libraries(quellmir_platform_unix PUBLIC quellmir_platform)
find_package(Threads REQUIRED)
target_link_libraries(quellmir_platform_unix PRIVATE Threads::Threads)

if(QUELLMIR_BUILD_SHELL)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QM_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 libnotify ayatana-appindicator3-0.1)
  add_library(quellmir_platform_gtk STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/platform/gtk/gtk_shell.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/platform/gtk/piece_stream.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/platform/gtk/gtk_services.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/platform/gtk/gtk_tray.cpp)
  if(QUELLMIR_TEST_HOOKS)
    target_sources(quellmir_platform_gtk PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/platform/gtk/test_control.cpp)
    target_compile_definitions(quellmir_platform_gtk PUBLIC QUELLMIR_TEST_HOOKS=1)
  endif()
  target_compile_definitions(quellmir_platform_gtk PRIVATE QUELLMIR_DEBUG_BUILD=$<IF:$<CONFIG:Debug>,1,0>)
  target_link_libraries(quellmir_platform_gtk PUBLIC quellmir_platform quellmir_platform_unix quellmir_shell PkgConfig::QM_GTK)
  # The programs export nothing: exported, our copies of inline library templates would also serve the web
  # engine's own objects, which sanitizer builds then check against our type info and abort on.
  target_link_options(quellmir_platform_gtk INTERFACE
    "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/platform/gtk/program.map")
endif()
