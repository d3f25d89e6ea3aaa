# Re-index builds compound index files with the index engine.
target_link_libraries(noravik_data PUBLIC noravik_platform_index)
