# A document mail over STARTTLS and AUTH against the local SMTP server, the MIME encoder's speed and
# memory, and 100 sends in a row (descriptors, heap).
noravik_bench(bench_mail
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/mail_bench.cpp"
  LIBS noravik_platform_net noravik_test_support)
