# SAT catalog look-ups through the workstation's cache, the first import of a large catalog and the
# pick window's contains-search.
noravik_bench(bench_catsat
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/catsat_bench.cpp"
  LIBS noravik_data)
target_include_directories(bench_catsat PRIVATE "${PROJECT_SOURCE_DIR}/tests/support")
