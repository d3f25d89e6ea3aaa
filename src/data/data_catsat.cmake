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
foreach(kind catsat xslt)
  file(GLOB shipped_${kind} CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}/resources/${kind}"
       "${PROJECT_SOURCE_DIR}/resources/${kind}/*")
  list(REMOVE_ITEM shipped_${kind} ".gitattributes")
endforeach()
file(GLOB_RECURSE shipped_xsd CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}/resources/xsd"
     "${PROJECT_SOURCE_DIR}/resources/xsd/*.xsd")
set(shipped_sat_qrc "<RCC>\n")
foreach(kind catsat xslt xsd)
  string(APPEND shipped_sat_qrc "  <qresource prefix=\"/noravik/${kind}\">\n")
  foreach(f IN LISTS shipped_${kind})
    string(APPEND shipped_sat_qrc "    <file alias=\"${f}\">${PROJECT_SOURCE_DIR}/resources/${kind}/${f}</file>\n")
  endforeach()
  string(APPEND shipped_sat_qrc "  </qresource>\n")
endforeach()
string(APPEND shipped_sat_qrc "</RCC>\n")
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/noravik_catsat.qrc" CONTENT "${shipped_sat_qrc}")
qt6_add_resources(shipped_sat_sources "${CMAKE_CURRENT_BINARY_DIR}/noravik_catsat.qrc")
target_sources(noravik_data PRIVATE ${shipped_sat_sources})
