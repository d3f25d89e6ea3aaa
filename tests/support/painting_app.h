#pragma once

#include <QCoreApplication>
#include <QGuiApplication>

namespace noravik::testing {

// The one QGuiApplication of a test program that paints and measures text without widgets
// (offscreen: noravik_test sets QT_QPA_PLATFORM).
inline void paintingApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "noravik-test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  (void)app;
}

}  // namespace noravik::testing
