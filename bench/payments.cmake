# Payment receipts: the save of a receipt paying 20 invoices in two payments, with and without the
# journal's disk syncs, the 150th of 150 receipts on the same 20 invoices against the first, and the
# invoice picker of one customer over 100,000 invoices, offscreen (no
# windows in the sanitizer build).
if(NOT NORAVIK_SANITIZE)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  noravik_bench(bench_payments
    SOURCES "${CMAKE_CURRENT_LIST_DIR}/payments_bench.cpp"
    LIBS noravik_payments noravik_invoices_services Qt6::Widgets)
  # The print libraries call each other: searched again until nothing is left undefined.
  target_link_libraries(bench_payments PRIVATE
    "$<LINK_GROUP:RESCAN,noravik_print_forms,noravik_print_engine,noravik_printing>")
  target_compile_definitions(bench_payments PRIVATE NORAVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
