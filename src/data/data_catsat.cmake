# The SAT catalogs are read through an SQLite cache of this workstation.
pkg_check_modules(DATA_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(noravik_data PRIVATE PkgConfig::DATA_SQLITE)
# The catalog download checks stylesheets against the digests the program ships and compiles them.
file(READ "${PROJECT_SOURCE_DIR}/resources/xslt_sha256.txt" NORAVIK_XSLT_MANIFEST)
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/catsat_manifest.cpp"
     CONTENT "namespace noravik::data {\nextern const char* const kShippedStylesheetManifest;\nconst char* const kShippedStylesheetManifest = R\"manifest(${NORAVIK_XSLT_MANIFEST})manifest\";\n}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/resources/xslt_sha256.txt")
target_sources(noravik_data PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/catsat_manifest.cpp")
target_link_libraries(noravik_data PUBLIC noravik_platform_xslt noravik_platform_crypto noravik_platform_net)
# The SAT catalogs and stylesheets the program ships travel inside it (resources/catsat, made by
# scripts/catsat-shipped, and resources/xslt) and are copied out where a company lacks them; the SAT
# schemas of the vouchers it writes (resources/xsd, in the SAT's own tree) are read from inside it.
find_package(Qt6 REQUIRED COMPONENTS Core)
noravik_embed_resources(noravik_data noravik_catsat catsat=catsat xslt=xslt xsd=xsd)
