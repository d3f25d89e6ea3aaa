# The base windows over a table of a million rows, offscreen.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
noravik_bench(bench_ui_windows
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/ui_windows_bench.cpp"
  LIBS noravik_ui Qt6::Widgets)
