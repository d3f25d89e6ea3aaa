# The CFDI repairs over an installed company folder: assigning a stamped file found among thousands,
# and exporting the stored files of a thousand documents.
noravik_bench(bench_cfdi_tools
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/cfdi_tools_bench.cpp"
  LIBS noravik_cfdi_source_fixture)
