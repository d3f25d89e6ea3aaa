# Listings through the report engine, offscreen.
noravik_bench(bench_report
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/report_bench.cpp"
  LIBS noravik_ui)
