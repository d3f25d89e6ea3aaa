# The invoice register over 100,000 invoices opened offscreen (no windows in the sanitizer build).
if(NOT NORAVIK_SANITIZE)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  noravik_bench(bench_invoice_register
    SOURCES "${CMAKE_CURRENT_LIST_DIR}/invoice_register_bench.cpp"
    LIBS noravik_invoices noravik_print_forms noravik_print_engine noravik_printing Qt6::Widgets)
  target_compile_definitions(bench_invoice_register PRIVATE NORAVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
