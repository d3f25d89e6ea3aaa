# The pick-list over a customers table of a million rows, offscreen.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
noravik_bench(bench_ui_picklist
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/ui_picklist_bench.cpp"
  LIBS noravik_ui Qt6::Widgets)
