# The customers' look-ups, pick-list and balance rebuild on 100,000 customers, offscreen.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
noravik_bench(bench_customer_catalogs
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/customer_catalogs_bench.cpp"
  LIBS noravik_catalogs Qt6::Widgets)
target_compile_definitions(bench_customer_catalogs
  PRIVATE NORAVIK_STRUCTURE_FILE="${PROJECT_SOURCE_DIR}/resources/Instalar.Tolv")
