# Companies: creating one (tables installed and indexed) and switching between two big ones.
noravik_bench(bench_companies
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/companies_bench.cpp"
  LIBS noravik_shell)
target_compile_definitions(bench_companies PRIVATE NORAVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
