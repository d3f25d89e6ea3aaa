# The data grid over a data set of a million rows, offscreen.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
noravik_bench(bench_dbgrid
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/dbgrid_bench.cpp"
  LIBS noravik_ui Qt6::Widgets)
