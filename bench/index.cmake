# Compound index and cursor on a table of a million rows.
noravik_bench(bench_index
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/index_bench.cpp"
  LIBS noravik_platform_index)
