# The data import: a workbook of customers read, checked and appended to the customers table.
noravik_bench(bench_data_import
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/data_import_bench.cpp"
  LIBS noravik_data)
