find_package(nlohmann_json 3.10 REQUIRED)
add_library(quellmir_common INTERFACE)
target_include_directories(quellmir_common INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quellmir_common INTERFACE nlohmann_json::nlohmann_json)
