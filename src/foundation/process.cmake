# The external-command helpers run programs through the process runner.
target_link_libraries(noravik_foundation PUBLIC noravik_platform_process)
