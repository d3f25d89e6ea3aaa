#pragma once

#include <QApplication>

namespace noravik::testing {

// The one QApplication of a test program that drives widgets (offscreen: noravik_test sets
// QT_QPA_PLATFORM). Created on first use and kept for the program's lifetime.
inline QApplication& guiApp() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  static int argc = 1;
  static char name[] = "noravik_tests";
  static char* argv[] = {name, nullptr};
  static auto* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace noravik::testing
