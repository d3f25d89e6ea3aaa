noravik_fuzz(fuzz_transform
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/transform_fuzz.cpp"
  LIBS noravik_foundation
  CORPUS "${CMAKE_CURRENT_LIST_DIR}/transform_corpus")
