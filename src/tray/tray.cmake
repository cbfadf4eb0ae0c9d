# Tray icon, menu and the mapping of their events to actions: platform-free.
add_library(quellmir_tray STATIC ${CMAKE_CURRENT_LIST_DIR}/tray.cpp)
target_include_directories(quellmir_tray PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quellmir_tray PUBLIC quellmir_platform)
