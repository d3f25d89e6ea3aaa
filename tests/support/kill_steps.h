#pragma once

// A saving station killed at each named step of its saves: the harness the save tests share.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace noravik::testing {

struct KillRun {
  int committed = 0;  // saves the station reported committed
  bool killed = false;
};

// Runs `station` in a child; it calls the `tell` it is given at each step of its saves (the step's
// number) and saves on forever. The child is killed when it reaches step `target` after
// `wholeFirst` whole saves (a whole save ends at step `committed`). With `hold` the station waits at
// each step for the answer, so it dies exactly there; without it the station runs on and dies
// somewhere after the step (inside a write, inside the commit).
inline KillRun killStation(const std::function<void(const std::function<void(int)>& tell)>& station,
                           int target, int committed, int wholeFirst, bool hold) {
  int steps[2], acks[2];
  if (::pipe(steps) != 0 || ::pipe(acks) != 0) return {};
  const pid_t child = spawn([&] {
    ::close(steps[0]);
    ::close(acks[1]);
    station([&](int s) {
      const char c = static_cast<char>(s);
      char ack = 0;
      if (::write(steps[1], &c, 1) != 1 || (hold && ::read(acks[0], &ack, 1) != 1)) ::_exit(3);
    });
  });
  ::close(steps[1]);
  ::close(acks[0]);
  KillRun run;
  int whole = 0;
  char c = 0;
  while (::read(steps[0], &c, 1) == 1) {
    if (c == target && whole >= wholeFirst) {
      ::kill(child, SIGKILL);
      run.killed = true;
      break;
    }
    if (c == static_cast<char>(committed)) ++whole;
    const char ack = 1;
    if (hold && ::write(acks[1], &ack, 1) != 1) break;
  }
  waitExit(child);
  // What a free-running station logged before it died.
  while (::read(steps[0], &c, 1) == 1)
    if (c == static_cast<char>(committed)) ++whole;
  ::close(steps[0]);
  ::close(acks[1]);
  run.committed = whole + (run.killed && hold && target == committed ? 1 : 0);
  return run;
}

// Two stations started together: each runs `prepare` (reading what it will save from), then both
// wait until both are ready and run `save` at the same moment. Answers their exit codes, in no order.
inline std::array<int, 2> raceTwoStations(const std::function<void()>& prepare,
                                          const std::function<void()>& save) {
  int ready[2], go[2];
  if (::pipe(ready) != 0 || ::pipe(go) != 0) return {-1, -1};
  auto station = [&] {
    prepare();
    char c = 1;
    if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(3);
    save();
  };
  const pid_t a = spawn(station);
  const pid_t b = spawn(station);
  char c = 0;
  const char both[2] = {1, 1};
  if (::read(ready[0], &c, 1) != 1 || ::read(ready[0], &c, 1) != 1 || ::write(go[1], both, 2) != 2)
    ADD_FAILURE() << "the stations did not start";
  const std::array<int, 2> codes{waitExit(a), waitExit(b)};
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  return codes;
}

// Rounds that each kill a station at a step not hit yet, held or free, after a random number of
// whole saves, until every step was hit both ways (80 rounds at most). `round(target, wholeFirst,
// hold)` runs one station; `check(context, run, hold)` looks at what it left. Every step must be hit.
inline void killAtEveryStep(
    int steps, const std::function<std::string(int)>& name,
    const std::function<KillRun(int target, int wholeFirst, bool hold)>& round,
    const std::function<void(const std::string& context, const KillRun& run, bool hold)>& check) {
  std::random_device device;
  const unsigned seed = device();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::array<std::vector<bool>, 2> hit{std::vector<bool>(static_cast<size_t>(steps)),
                                       std::vector<bool>(static_cast<size_t>(steps))};
  auto allHit = [&](int mode) {
    return std::all_of(hit[mode].begin(), hit[mode].end(), [](bool h) { return h; });
  };
  for (int r = 0; r < 80 && !(allHit(0) && allHit(1)); ++r) {
    const int mode = allHit(0) ? 1 : allHit(1) ? 0 : static_cast<int>(rng() % 2);
    const bool hold = mode == 0;
    int target = static_cast<int>(rng() % static_cast<unsigned>(steps));
    while (hit[mode][static_cast<size_t>(target)]) target = (target + 1) % steps;
    const KillRun run = round(target, static_cast<int>(rng() % 2), hold);
    const std::string context =
        "round " + std::to_string(r) + (hold ? ", held" : ", free") + ", killed at " + name(target);
    ASSERT_TRUE(run.killed) << context << ": the station ended by itself";
    hit[mode][static_cast<size_t>(target)] = true;
    check(context, run, hold);
  }
  for (int mode = 0; mode < 2; ++mode)
    for (int s = 0; s < steps; ++s)
      EXPECT_TRUE(hit[mode][static_cast<size_t>(s)]) << (mode == 0 ? "held at " : "free after ") << name(s);
}

}  // namespace noravik::testing
