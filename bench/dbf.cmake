noravik_bench(bench_dbf
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/dbf_bench.cpp"
  LIBS noravik_platform_dbf)

# Eight workstations at once on shared tables (the workload lives with the process test).
noravik_bench(bench_dbf_stations
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/stations_bench.cpp"
  LIBS noravik_platform_index)
target_include_directories(bench_dbf_stations PRIVATE "${PROJECT_SOURCE_DIR}/tests/support")
