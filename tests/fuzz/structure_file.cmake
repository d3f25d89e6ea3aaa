noravik_fuzz(fuzz_structure_file
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/structure_file_fuzz.cpp"
  LIBS noravik_data
  CORPUS "${CMAKE_CURRENT_LIST_DIR}/corpus/structure_file")
