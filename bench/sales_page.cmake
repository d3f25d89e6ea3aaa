# A key on the sales-document page's line grid, offscreen, to the totals fields shown again.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
noravik_bench(bench_sales_page
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/sales_page_bench.cpp"
  LIBS noravik_sales_windows Qt6::Widgets Qt6::Test)
