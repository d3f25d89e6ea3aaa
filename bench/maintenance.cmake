# Maintenance: backups of a big data folder, the purge of a year of cash payments and the check of a
# staged update.
if(TARGET noravik_parameters)
  noravik_bench(bench_maintenance
    SOURCES "${CMAKE_CURRENT_LIST_DIR}/maintenance_bench.cpp"
    LIBS noravik_parameters noravik_data)
endif()
