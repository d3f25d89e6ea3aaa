# Finding a document's stored files: in a dated folder of a thousand files and in one flat folder of
# a hundred thousand.
noravik_bench(bench_cfdi_files
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/cfdi_files_bench.cpp"
  LIBS noravik_cfdi_source_fixture)
