noravik_fuzz(fuzz_index_pages
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/index_pages_fuzz.cpp"
  LIBS noravik_platform_index
  CORPUS "${CMAKE_CURRENT_LIST_DIR}/corpus/index_pages")
