# The spreadsheet helpers (zExcel, the workbook import) work on files through the sheet layer.
target_link_libraries(noravik_foundation PUBLIC noravik_platform_sheet)
