noravik_fuzz(fuzz_ini_reader
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/ini_reader_fuzz.cpp"
  LIBS noravik_foundation
  CORPUS "${CMAKE_CURRENT_LIST_DIR}/corpus/ini_reader")
