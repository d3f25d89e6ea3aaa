# The index catalogue's tests compile every key and condition with the expression language.
target_link_libraries(noravik_data PUBLIC noravik_platform_expr)
