noravik_fuzz(fuzz_dbf_reader
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/dbf_reader_fuzz.cpp"
  LIBS noravik_platform_dbf
  CORPUS "${CMAKE_CURRENT_LIST_DIR}/corpus/dbf_reader")
