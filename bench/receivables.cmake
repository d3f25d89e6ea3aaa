# The receivables: a statement of 10,000 movements, the balance rebuild and its dry run over 100,000
# movements, the daily cut of 5,000 invoices, one posting, and the memory of the invoice history of
# 2,000 invoices (offscreen).
find_package(Qt6 REQUIRED COMPONENTS Widgets)
noravik_bench(bench_receivables
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/receivables_bench.cpp"
  LIBS noravik_receivables Qt6::Widgets)
target_compile_definitions(bench_receivables
  PRIVATE NORAVIK_STRUCTURE_FILE="${PROJECT_SOURCE_DIR}/resources/Instalar.Tolv")
