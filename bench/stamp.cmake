# The stamp round trip against the local fake provider, and 100 stamps in a row (descriptors, heap).
noravik_bench(bench_stamp
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/stamp_bench.cpp"
  LIBS noravik_cfdi_services noravik_test_support)
target_compile_definitions(bench_stamp PRIVATE NORAVIK_BENCH_SHARED_DIR="${NORAVIK_SHARED_DIR}"
  NORAVIK_BENCH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
