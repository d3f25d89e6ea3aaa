# Customer keys and the customer import over generated customer tables.
noravik_bench(bench_customers
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/customers_bench.cpp"
  LIBS noravik_catalogs_services)
