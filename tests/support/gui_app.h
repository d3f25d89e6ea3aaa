#pragma once

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "test_support.h"

namespace noravik::testing {

// The one QApplication of a test program that drives widgets (offscreen: noravik_test sets
// QT_QPA_PLATFORM). Created on first use and kept for the program's lifetime.
inline QApplication& guiApp() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  // Outside a desktop session Qt would make a runtime folder under the temporary folder and leave it
  // there: the program gets one of its own instead, private as Qt wants it, removed at its end.
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    static const TempDir runtime;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  }
  static int argc = 1;
  static char name[] = "noravik_tests";
  static char* argv[] = {name, nullptr};
  static auto* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace noravik::testing
