# The SAT catalogs are read through an SQLite cache of this workstation.
pkg_check_modules(DATA_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(noravik_data PRIVATE PkgConfig::DATA_SQLITE)
