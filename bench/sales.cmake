# Totals of a sales document of 200 lines (IVA, IEPS, ISH, retentions, discounts).
noravik_bench(bench_sales
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/sales_bench.cpp"
  LIBS noravik_sales)
