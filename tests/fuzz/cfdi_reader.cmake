noravik_fuzz(fuzz_cfdi_reader
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/cfdi_reader_fuzz.cpp"
  LIBS noravik_cfdi_services
  CORPUS "${PROJECT_SOURCE_DIR}/tests/cfdi_services/data")
