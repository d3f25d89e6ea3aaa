# Payment receipts: the save of a receipt paying 20 invoices in two payments, with and without the
# journal's disk syncs, and the invoice picker of one customer over 100,000 invoices, offscreen (no
# windows in the sanitizer build).
if(NOT NORAVIK_SANITIZE)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  noravik_bench(bench_payments
    SOURCES "${CMAKE_CURRENT_LIST_DIR}/payments_bench.cpp"
    LIBS noravik_payments noravik_print_forms noravik_print_engine noravik_printing Qt6::Widgets)
  target_compile_definitions(bench_payments PRIVATE NORAVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
