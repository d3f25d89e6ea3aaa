noravik_bench(bench_dbf
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/dbf_bench.cpp"
  LIBS noravik_platform_dbf)
