# The transfer save: 200 lines from an invoice and 200 typed lines, with the disk syncs and without
# them (the syncs counted, their time left out).
noravik_bench(bench_transfers
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/transfers_bench.cpp"
  LIBS noravik_transfers_services noravik_invoices_services)
target_compile_definitions(bench_transfers
  PRIVATE NORAVIK_STRUCTURE_FILE="${PROJECT_SOURCE_DIR}/resources/Instalar.Tolv")
# The print libraries call each other: searched again until nothing is left undefined.
target_link_libraries(bench_transfers PRIVATE
  "$<LINK_GROUP:RESCAN,noravik_print_forms,noravik_print_engine,noravik_printing>")
