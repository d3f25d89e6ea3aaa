#The data grid walks tables through their compound index.
target_link_libraries(noravik_ui PUBLIC noravik_platform_index)
