noravik_fuzz(fuzz_xlsx_sheet
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/xlsx_sheet_fuzz.cpp"
  LIBS noravik_platform_sheet
  CORPUS "${CMAKE_CURRENT_LIST_DIR}/corpus/xlsx_sheet")
