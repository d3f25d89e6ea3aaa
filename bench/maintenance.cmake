# Maintenance: backups of a big data folder and the purge of a year of cash payments.
if(TARGET noravik_parameters)
  noravik_bench(bench_maintenance
    SOURCES "${CMAKE_CURRENT_LIST_DIR}/maintenance_bench.cpp"
    LIBS noravik_parameters noravik_data)
endif()
