# The credit-note save (a 200-line return, synced, with its sync count) and the loading of a 200-line
# invoice with three earlier notes into the note model.
noravik_bench(bench_credit_notes
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/credit_notes_bench.cpp"
  LIBS noravik_credit_notes_services noravik_invoices_services)
target_compile_definitions(bench_credit_notes
  PRIVATE NORAVIK_STRUCTURE_FILE="${PROJECT_SOURCE_DIR}/resources/Instalar.Tolv")
# The print libraries call each other: searched again until nothing is left undefined.
target_link_libraries(bench_credit_notes PRIVATE
  "$<LINK_GROUP:RESCAN,noravik_print_forms,noravik_print_engine,noravik_printing>")
