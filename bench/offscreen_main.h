#pragma once

// The main of a benchmark program that drives windows: offscreen, with the application object, and
// with the program's shared fixture (`Fixture`, made once) reachable through `current` while the
// benchmarks run.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>

namespace noravik::bench {

template <class Fixture>
int runOffscreenBenchmarks(int argc, char** argv, Fixture*& current) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  QApplication application(argc, argv);
  {
    Fixture scope;
    current = &scope;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    current = nullptr;
  }
  return 0;
}

}  // namespace noravik::bench
