# A grid's rows to a workbook and to PDF, offscreen.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
noravik_bench(bench_ui_output
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/ui_output_bench.cpp"
  LIBS noravik_ui Qt6::Widgets)
