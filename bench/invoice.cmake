# The invoice save: a 200-line invoice written in one synced transaction, with its sync count.
noravik_bench(bench_invoice
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/invoice_bench.cpp"
  LIBS noravik_invoices_services)
target_compile_definitions(bench_invoice
  PRIVATE NORAVIK_STRUCTURE_FILE="${PROJECT_SOURCE_DIR}/resources/Instalar.Tolv")
# The print libraries call each other: searched again until nothing is left undefined.
target_link_libraries(bench_invoice PRIVATE
  "$<LINK_GROUP:RESCAN,noravik_print_forms,noravik_print_engine,noravik_printing>")
