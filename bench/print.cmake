# Document prints: compiling a print format.
noravik_bench(bench_print
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/print_bench.cpp"
  LIBS noravik_print_format)
