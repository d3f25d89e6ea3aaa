# CFDI 4.0 vouchers built from the rows of an installed company folder, alone and with the seal.
noravik_bench(bench_cfdi_xml
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/cfdi_xml_bench.cpp"
  LIBS noravik_cfdi_xml_fixture noravik_cfdi_services)
target_compile_definitions(bench_cfdi_xml PRIVATE NORAVIK_BENCH_SHARED_DIR="${NORAVIK_SHARED_DIR}"
                                                NORAVIK_BENCH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
