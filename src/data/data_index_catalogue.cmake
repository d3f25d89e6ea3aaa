# The index catalogue is built with the table engine's expression language and compound index.
target_link_libraries(noravik_data PUBLIC noravik_platform_expr noravik_platform_index)
