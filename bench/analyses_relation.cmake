# The sales relation of 10,000 invoices with its tax columns.
noravik_bench(bench_analyses_relation
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/analyses_relation_bench.cpp"
  LIBS noravik_analyses_services)
target_compile_definitions(bench_analyses_relation
  PRIVATE NORAVIK_STRUCTURE_FILE="${PROJECT_SOURCE_DIR}/resources/Instalar.Tolv")
