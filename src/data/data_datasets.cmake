# Data sets open tables with the table engine, walk them through its compound index and filter them
# with the expression language.
target_link_libraries(noravik_data PUBLIC noravik_platform_dbf noravik_platform_index noravik_platform_expr)
