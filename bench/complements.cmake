# The Carta Porte capture: validate and save, read back, goods from an invoice's lines.
noravik_bench(bench_complements
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/complements_bench.cpp"
  LIBS noravik_complements_services)
target_compile_definitions(bench_complements
  PRIVATE NORAVIK_STRUCTURE_FILE="${PROJECT_SOURCE_DIR}/resources/Instalar.Tolv")
