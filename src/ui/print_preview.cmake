#The print preview and the printer object play recorded pages.
target_link_libraries(noravik_ui PUBLIC noravik_platform_print)
