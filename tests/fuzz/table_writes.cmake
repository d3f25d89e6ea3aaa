noravik_fuzz(fuzz_table_writes
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/table_writes_fuzz.cpp"
  LIBS noravik_platform_index
  CORPUS "${CMAKE_CURRENT_LIST_DIR}/corpus/table_writes"
  RUNS 300)
