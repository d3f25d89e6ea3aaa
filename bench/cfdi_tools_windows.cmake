# The CFDI viewer of a stamped 200-line voucher, offscreen (no windows in the sanitizer build).
if(NOT NORAVIK_SANITIZE)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  noravik_bench(bench_cfdi_tools_windows
    SOURCES "${CMAKE_CURRENT_LIST_DIR}/cfdi_tools_windows_bench.cpp"
    LIBS noravik_cfdi_services_windows Qt6::Widgets)
  target_compile_definitions(bench_cfdi_tools_windows PRIVATE NORAVIK_BENCH_SHARED_DIR="${NORAVIK_SHARED_DIR}")
endif()
