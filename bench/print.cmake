# Document prints to PDF, offscreen.
noravik_bench(bench_print
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/print_bench.cpp"
  LIBS noravik_printing)
