# Print data of stamped documents: reading a stamped CFDI into the print object, and from its XML to a
# PDF through the shipped invoice format, offscreen.
noravik_bench(bench_print_data
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/print_data_bench.cpp"
  LIBS noravik_cfdi_print noravik_print_forms noravik_print_engine noravik_printing)
target_compile_definitions(bench_print_data PRIVATE NORAVIK_BENCH_SHARED_DIR="${NORAVIK_SHARED_DIR}")
target_include_directories(bench_print_data PRIVATE "${PROJECT_SOURCE_DIR}/tests")
