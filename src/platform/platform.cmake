# Platform interfaces (headers), their GTK backend and the test fakes.
add_library(quellmir_platform INTERFACE)
target_include_directories(quellmir_platform INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quellmir_platform INTERFACE quellmir_common)
