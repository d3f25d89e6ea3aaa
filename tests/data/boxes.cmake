# What the data layer tells the user reaches the boxes through the hooks they install.
target_sources(data_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}/boxes_installed.cpp")
target_link_libraries(data_tests PRIVATE noravik_foundation_boxes)
