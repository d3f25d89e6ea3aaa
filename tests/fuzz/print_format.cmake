# (the page engine is left out of builds that leave the printing folder out)
if(TARGET noravik_print_engine)
  noravik_fuzz(fuzz_print_format
    SOURCES "${CMAKE_CURRENT_LIST_DIR}/print_format_fuzz.cpp" "${PROJECT_SOURCE_DIR}/tests/printing/recording_device.cpp"
    LIBS noravik_print_engine
    CORPUS "${CMAKE_CURRENT_LIST_DIR}/corpus/print_format"
    RUNS 1500)
endif()
