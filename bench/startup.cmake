# The start of the program on a company of 29 tables: opening them, the whole entry to the main window
# and the menus' evaluation.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
noravik_bench(bench_startup
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp"
  LIBS noravik_app Qt6::Widgets)
target_compile_definitions(bench_startup PRIVATE
  NORAVIK_STRUCTURE_FILE="${PROJECT_SOURCE_DIR}/resources/Instalar.Tolv")
