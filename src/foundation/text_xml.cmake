# The XML node helpers of the document builders build on the XML document layer.
target_link_libraries(noravik_foundation PUBLIC noravik_platform_xml)
