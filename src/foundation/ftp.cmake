# FTP transfers go through the network client; the distribution server's password is a protected
# setting opened with the installation's secret store.
target_link_libraries(noravik_foundation PUBLIC noravik_platform_net noravik_platform_crypto)
