# FTP transfers go through the network client; the distribution server's password is a protected
# setting opened with the installation's secret store.
target_link_libraries(noravik_foundation_boxes PUBLIC noravik_platform_net noravik_platform_crypto)
# The transfer job's signals need moc; listing its header makes the automatic moc see it.
target_sources(noravik_foundation_boxes PRIVATE "${CMAKE_CURRENT_LIST_DIR}/ftp_job.h")
