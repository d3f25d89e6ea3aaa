# Document prints: compiling a print format.
noravik_bench(bench_print_format
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/print_format_bench.cpp"
  LIBS noravik_print_format)
