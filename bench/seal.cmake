# Cadena original and seal of CFDI 4.0 invoices with the SAT's stylesheets (compiled once per run),
# the check of the SAT's rules and schemas before sealing, and the whole preparation of a stamp from
# stored rows.
noravik_bench(bench_seal
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/seal_bench.cpp"
  LIBS noravik_cfdi_xml_fixture noravik_cfdi_source_fixture noravik_cfdi_services)
target_compile_definitions(bench_seal PRIVATE NORAVIK_BENCH_SHARED_DIR="${NORAVIK_SHARED_DIR}"
                                              NORAVIK_BENCH_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                              NORAVIK_BENCH_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
