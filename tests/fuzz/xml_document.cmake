noravik_fuzz(fuzz_xml_document
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/xml_document_fuzz.cpp"
  LIBS noravik_platform_xml
  CORPUS "${CMAKE_CURRENT_LIST_DIR}/corpus/xml_document")
