# Print data and listings, offscreen.
noravik_bench(bench_print_data
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/print_data_bench.cpp"
  LIBS noravik_ui)
