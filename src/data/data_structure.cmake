# Installer and normaliser create and rebuild tables with the table engine.
target_link_libraries(noravik_data PUBLIC noravik_platform_dbf)
