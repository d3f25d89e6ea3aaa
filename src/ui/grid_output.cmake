#Grids go to the printer, to PDF and to workbooks.
find_package(Qt6 REQUIRED COMPONENTS PrintSupport)
    target_link_libraries(noravik_ui PUBLIC Qt6::PrintSupport noravik_platform_sheet noravik_platform_process)
