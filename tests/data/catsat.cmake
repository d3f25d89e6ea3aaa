# The stylesheet digests the program ships are checked against the SAT material of ../shared.
noravik_test(data_catsat_conformance_tests
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/catsat_manifest_conformance.cpp"
  LIBS noravik_data
  LABELS conformance)
