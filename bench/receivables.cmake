# The receivables: a statement of 10,000 movements, the balance rebuild and its dry run over 100,000
# movements, the daily cut of 5,000 invoices, and one posting.
noravik_bench(bench_receivables
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/receivables_bench.cpp"
  LIBS noravik_receivables_services)
target_compile_definitions(bench_receivables
  PRIVATE NORAVIK_STRUCTURE_FILE="${PROJECT_SOURCE_DIR}/resources/Instalar.Tolv")
