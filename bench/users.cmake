# User files: presence count, reading and writing, the password check, the log-in and users windows.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
noravik_bench(bench_users
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/users_bench.cpp"
  LIBS noravik_shell Qt6::Widgets)
