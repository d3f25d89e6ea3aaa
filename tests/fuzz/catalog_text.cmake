noravik_fuzz(fuzz_catalog_text
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/catalog_text_fuzz.cpp"
  LIBS noravik_data
  CORPUS "${CMAKE_CURRENT_LIST_DIR}/corpus/catalog_text")
