# Helpers shared by every folder's CMakeLists.txt.
include(GoogleTest)
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

set(NORAVIK_WARNINGS -Wall -Wextra -Wno-unused-parameter)
# Off for a user's own build, where a newer compiler may warn about what ours accepts; scripts/test (CI)
# turns it on, so a new warning in src or the tests fails the build.
option(NORAVIK_WARNINGS_AS_ERRORS "Fail the build on any compiler warning in src, the tests and the benchmarks" OFF)
if(NORAVIK_WARNINGS_AS_ERRORS)
  list(APPEND NORAVIK_WARNINGS -Werror)
endif()
option(NORAVIK_UNITY_BUILD "Compile the libraries' and the test programs' sources a batch at a time" ON)
set(NORAVIK_UNITY_BATCH 16 CACHE STRING "How many sources a batch of the unity build holds")

# Every test program reuses one precompiled header of the standard library, GoogleTest and QtCore:
# most of a test file's compile time went into parsing them again. GCC takes a precompiled header only
# when the macros defined on the command line at its creation are defined alike where it is used, and
# -fPIC matches, so every test program links QtCore (its QT_CORE_LIB, QT_NO_DEBUG and -fPIC) and the
# header's own target defines nothing else. -Winvalid-pch says so in the build log when a test program
# cannot use it. With the option off, the tests compile as plain sources, which shows a test file that
# leans on a header it does not include.
option(NORAVIK_TEST_PCH "Compile the test programs with a shared precompiled header" ON)
find_package(Qt6 REQUIRED COMPONENTS Core)

function(noravik_test_pch_target)
  if(TARGET noravik_test_pch)
    return()
  endif()
  add_library(noravik_test_pch OBJECT "${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp")
  target_compile_options(noravik_test_pch PRIVATE ${NORAVIK_WARNINGS})
  target_link_libraries(noravik_test_pch PRIVATE Qt6::Core GTest::gtest GTest::gmock)
  target_precompile_headers(noravik_test_pch PRIVATE
    <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <iostream> <map> <memory> <optional> <set> <sstream>
    <stdexcept> <string> <string_view> <thread> <unordered_map> <utility> <vector>
    <gmock/gmock.h> <gtest/gtest.h>
    <QtCore/QByteArray> <QtCore/QCoreApplication> <QtCore/QDate> <QtCore/QDateTime> <QtCore/QDir>
    <QtCore/QFile> <QtCore/QHash> <QtCore/QList> <QtCore/QMap> <QtCore/QObject> <QtCore/QPointer>
    <QtCore/QString> <QtCore/QStringList> <QtCore/QTimer> <QtCore/QVariant>)
endfunction()

# noravik_add_subdirectories([EXCEPT folder ...])
# Adds every immediate sub-folder of the current folder that has a CMakeLists.txt,
# so that a new folder needs no edit of its parent.
function(noravik_add_subdirectories)
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
       "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(child IN_LIST ARG_EXCEPT)
      continue()
    endif()
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}"
       AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# noravik_library(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library whose headers are included as "<folder>/<header>.h" from src/.
function(noravik_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(${target} PRIVATE ${NORAVIK_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD ${NORAVIK_UNITY_BUILD}
                                             UNITY_BUILD_BATCH_SIZE ${NORAVIK_UNITY_BATCH})
  # The sanitizer build builds its test programs and what they link, not every library of its folders.
  if(NORAVIK_SANITIZE)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# noravik_compile_alone(<source>...)
# The libraries compile their sources in batches, each batch one translation unit. The sources given
# (relative to the current folder, which declares their library) are compiled on their own instead:
# a name local to one of them clashes with another source's, a system header they include defines
# macros that would reach the sources after them, or a class of theirs holds a type of their own
# anonymous namespace (which GCC, rightly for a header, warns about in any file but the one compiled).
function(noravik_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# noravik_document_kind(<kind> SERVICES ... [SERVICES_LIBS ...] WINDOWS ... [WINDOWS_LIBS ...])
# The two libraries of a stored document's kind (src/<kind>): noravik_<kind>_services, without
# windows, over the documents' services, the CFDI services, the data layer and the foundation; and
# noravik_<kind>, its windows, over those services and the documents' windows, the sales windows,
# the mail, the CFDI services' windows, the print, the ui and the foundation's boxes. The kind gives
# the sources of each and the libraries it needs besides.
function(noravik_document_kind kind)
  cmake_parse_arguments(ARG "" "" "SERVICES;SERVICES_LIBS;WINDOWS;WINDOWS_LIBS" ${ARGN})
  noravik_library(noravik_${kind}_services
    SOURCES ${ARG_SERVICES}
    PUBLIC_LIBS noravik_documents_services ${ARG_SERVICES_LIBS} noravik_cfdi_services noravik_data
                noravik_foundation)
  noravik_library(noravik_${kind}
    SOURCES ${ARG_WINDOWS}
    PUBLIC_LIBS noravik_${kind}_services noravik_documents ${ARG_WINDOWS_LIBS} noravik_sales_windows
                noravik_messaging noravik_cfdi_services_windows noravik_printing noravik_ui
                noravik_foundation_boxes)
  set_target_properties(noravik_${kind} PROPERTIES AUTOMOC ON)
endfunction()

# noravik_embed_resources(<target> <name> <prefix>=<folder>...)
# Compiles every file below resources/<folder> (but .gitattributes) into <target> as the Qt resource
# /noravik/<prefix>/<path below the folder>, through a generated <name>.qrc; the library registers
# them itself. Needs Qt6 Core found by the caller.
function(noravik_embed_resources target name)
  set(qrc "<RCC>\n")
  foreach(entry IN LISTS ARGN)
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 prefix)
    list(GET entry 1 folder)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}/resources/${folder}"
         "${PROJECT_SOURCE_DIR}/resources/${folder}/*")
    list(REMOVE_ITEM files ".gitattributes")
    string(APPEND qrc "  <qresource prefix=\"/noravik/${prefix}\">\n")
    foreach(f IN LISTS files)
      string(APPEND qrc "    <file alias=\"${f}\">${PROJECT_SOURCE_DIR}/resources/${folder}/${f}</file>\n")
    endforeach()
    string(APPEND qrc "  </qresource>\n")
  endforeach()
  string(APPEND qrc "</RCC>\n")
  file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${name}.qrc" CONTENT "${qrc}")
  qt6_add_resources(sources "${CMAKE_CURRENT_BINARY_DIR}/${name}.qrc")
  target_sources(${target} PRIVATE ${sources})
endfunction()

# noravik_test(<target> SOURCES ... LIBS ... [LABELS ...])
# A GoogleTest program; its tests are listed by CTest when the tests run.
function(noravik_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${NORAVIK_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE ${NORAVIK_UNITY_BATCH})
  target_compile_options(${target} PRIVATE ${NORAVIK_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} noravik_test_support GTest::gtest GTest::gmock
                        GTest::gtest_main Qt6::Core)
  if(NORAVIK_TEST_PCH)
    noravik_test_pch_target()
    target_precompile_headers(${target} REUSE_FROM noravik_test_pch)
  endif()
  if(NORAVIK_SANITIZE)
    target_link_libraries(${target} PRIVATE noravik_sanitizer_options)
  endif()
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    # No list values here: the discovery step splits them into separate properties (a second label
    # would take the place of the next property's name). The folders the tests need are compiled into
    # the test support library instead, and the labels are set by the file below.
    # NORAVIK_CADENA_COTEJO: every cadena original built natively is also made by the stylesheet
    # engine, and a difference fails the seal.
    PROPERTIES TIMEOUT 900 ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "NORAVIK_CADENA_COTEJO=set:1")
  # Read by CTest after the discovered tests: gives every one of them its labels as a whole list.
  set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${labels_file}"
       "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
endfunction()

# noravik_fuzz(<target> SOURCES ... LIBS ... [CORPUS dir] [RUNS n])
# With NORAVIK_LIBFUZZER (clang) a libFuzzer program; otherwise the same entry point is driven by a
# small standalone runner (seed files plus bounded pseudo-random mutations) registered as a test.
# RUNS (3000 unless given) keeps the smoke run of a target whose every input writes files short.
function(noravik_fuzz target)
  cmake_parse_arguments(ARG "" "CORPUS;RUNS" "SOURCES;LIBS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY NORAVIK_FUZZ_TARGETS ${target})
  if(NORAVIK_LIBFUZZER)
    add_executable(${target} ${ARG_SOURCES})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  else()
    add_executable(${target} ${ARG_SOURCES} "${PROJECT_SOURCE_DIR}/tests/fuzz/standalone_runner.cpp")
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
    if(NORAVIK_SANITIZE)
      target_link_libraries(${target} PRIVATE noravik_sanitizer_options)
    endif()
    set(corpus "")
    if(ARG_CORPUS)
      set(corpus "${ARG_CORPUS}")
    endif()
    if(NOT ARG_RUNS)
      set(ARG_RUNS 3000)
    endif()
    add_test(NAME ${target} COMMAND ${target} --runs=${ARG_RUNS} ${corpus})
    set_tests_properties(${target} PROPERTIES LABELS fuzz TIMEOUT 600)
  endif()
endfunction()

# noravik_bench(<target> SOURCES ... LIBS ...): a Google Benchmark program (not run by the tests).
function(noravik_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${NORAVIK_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# noravik_check_no_link(<target> <forbidden>...)
# Fails the configuration when <target> links any of <forbidden>, directly or through the libraries it
# links (the layering rule: nothing below the windows links Qt Widgets). Called once every folder has
# added its links.
function(noravik_check_no_link target)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${current} ${property})
      if(NOT links)
        continue()
      endif()
      foreach(link IN LISTS links)
        # $<LINK_ONLY:x> and similar wrappers name the library after the colon.
        string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
        if(link IN_LIST ARGN)
          message(FATAL_ERROR "${target} must not link ${link} (reached through ${current})")
        endif()
        list(APPEND pending ${link})
      endforeach()
    endforeach()
  endwhile()
endfunction()

# noravik_check_no_include(<regex> <glob>... [EXCEPT <regex>])
# Fails the configuration when a file matched by the globs (relative to src/) has an #include line
# matching <regex>, unless its path matches the EXCEPT regex: the wrapped libraries (libxml2,
# OpenSSL) are reached only through the platform folders that wrap them.
function(noravik_check_no_include pattern)
  cmake_parse_arguments(ARG "" "EXCEPT" "" ${ARGN})
  list(TRANSFORM ARG_UNPARSED_ARGUMENTS PREPEND "${PROJECT_SOURCE_DIR}/src/")
  file(GLOB_RECURSE files RELATIVE "${PROJECT_SOURCE_DIR}/src" CONFIGURE_DEPENDS ${ARG_UNPARSED_ARGUMENTS})
  foreach(file IN LISTS files)
    if(ARG_EXCEPT AND file MATCHES "${ARG_EXCEPT}")
      continue()
    endif()
    file(STRINGS "${PROJECT_SOURCE_DIR}/src/${file}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*${pattern}")
    if(hits)
      message(FATAL_ERROR "src/${file}: forbidden here: ${hits}")
    endif()
  endforeach()
endfunction()
