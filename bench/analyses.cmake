# The cuts: a global cut of one month over 5,000 invoices, 500 credit notes, 3,000 receivable
# movements and 5,000 cash payments; the register's daily cut and the monthly fiscal report.
noravik_bench(bench_analyses
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/analyses_bench.cpp"
  LIBS noravik_analyses_services noravik_documents_services)
target_compile_definitions(bench_analyses
  PRIVATE NORAVIK_STRUCTURE_FILE="${PROJECT_SOURCE_DIR}/resources/Instalar.Tolv")
# The cut's print through a format: the print engine's drawing object and the engine call each other.
target_link_libraries(bench_analyses PRIVATE
  "$<LINK_GROUP:RESCAN,noravik_print_forms,noravik_print_engine,noravik_printing>")
