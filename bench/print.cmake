# Document prints to PDF, offscreen: drawn documents, and stamped invoices through the shipped format.
noravik_bench(bench_print
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/print_bench.cpp"
  LIBS noravik_cfdi_print noravik_print_forms noravik_print_engine noravik_printing)
target_compile_definitions(bench_print PRIVATE NORAVIK_BENCH_SHARED_DIR="${NORAVIK_SHARED_DIR}")
target_include_directories(bench_print PRIVATE "${PROJECT_SOURCE_DIR}/tests")
