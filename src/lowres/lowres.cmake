# Window life cycle and low-resource mode: platform-free, unit-tested with the platform fakes.
add_library(quellmir_lowres STATIC ${CMAKE_CURRENT_LIST_DIR}/lowres.cpp)
target_include_directories(quellmir_lowres PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
find_package(Threads REQUIRED)
target_link_libraries(quellmir_lowres PUBLIC quellmir_platform Threads::Threads)
