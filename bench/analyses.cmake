# The cuts: a global cut of one month over 5,000 invoices, 500 credit notes, 3,000 receivable
# movements and 5,000 cash payments.
noravik_bench(bench_analyses
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/analyses_bench.cpp"
  LIBS noravik_analyses_services)
target_compile_definitions(bench_analyses
  PRIVATE NORAVIK_STRUCTURE_FILE="${PROJECT_SOURCE_DIR}/resources/Instalar.Tolv")
