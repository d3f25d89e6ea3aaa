noravik_fuzz(fuzz_expr_parser
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/expr_parser_fuzz.cpp"
  LIBS noravik_platform_expr
  CORPUS "${CMAKE_CURRENT_LIST_DIR}/corpus/expr_parser")
