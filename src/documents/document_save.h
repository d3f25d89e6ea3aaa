#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "data/transaction_rows.h"
#include "platform/core/check.h"
#include "platform/core/date.h"
#include "platform/core/value.h"

// The save of a stored document: ONE transaction of its data source, made of named steps. A kind
// lists its steps in an enum of its own that ends with `Confirmacion` (about to commit) and `Grabada`
// (committed), names each step and its error context once in a table of `StepText`, and writes its
// rows in `write`; the road around it is the same for every kind:
//
//   SaveRun<Step> run(source, onStep, kSteps);
//   saved = run.save(draft, tables, [&] { ... run.step(Step::Folio, body); ... });
//
// A step is told to `onStep` before it starts (the tests kill a save at every step this way), and
// runs with the transaction open; a failing step reports under its context text. Any failure cancels
// the edits left open, rolls the transaction back, lets the hand-made record locks go, and gives the
// draft back as it came, so the page may save again.
namespace noravik::documents {

// What a store of a kind is given: the working date (empty: dFechadeTrabajo, else today), the action
// log's user (empty: nothing logged) and who is told of each step as the save reaches it.
template <class Step>
struct SaveOptions {
  core::Date workingDate;
  std::string usuario;
  std::function<void(Step)> onStep;
};

// Runs `work` in ONE transaction of `source` and commits it (a failing commit reports under
// `commitContext` when one is given). Any failure cancels the edits left open on `sets`, rolls the
// transaction back and is thrown again; `release` lets the hand-made record locks go, after a commit
// or a failure. The saves and the local parts of the cancellations write this way.
template <class Work>
void oneTransaction(data::TDataSource& source, const std::vector<data::TDBFDataSet*>& sets, Work&& work,
                    const std::function<void()>& release = {}, const char* commitContext = nullptr) {
  source.BeginTrans();
  try {
    work();
    if (commitContext)
      data::runStep(commitContext, [&] { source.CommitTrans(); });
    else
      source.CommitTrans();
  } catch (...) {
    data::abandonTransaction(source, sets);
    if (release) release();
    throw;
  }
  if (release) release();
}

// Locks the folio counter `counter` for the save's transaction, which keeps the lock until it ends: a
// folio taken outside one would be free for another station the moment it is written. Throws
// core::Error under `context` when another station holds the counter.
void lockFolioCounter(data::TDBFDataSet& counter, const char* context);

// One step of a kind's save: the name the step observer's readers know it by, and the context a
// failure of the step reports under (the operation of its core::Error). A kind lists every step of its
// enum in the enum's order; `Confirmacion` carries the context of a failing commit, `Grabada` none.
template <class Step>
struct StepText {
  Step step;
  const char* name;
  const char* context;
};

// True when `steps` lists the enum's steps in their order, ending with Confirmacion and Grabada (what
// a kind's table is checked for where it is written).
template <class Step, size_t N>
constexpr bool inStepOrder(const StepText<Step> (&steps)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (static_cast<size_t>(steps[i].step) != i) return false;
  return N >= 2 && steps[N - 2].step == Step::Confirmacion && steps[N - 1].step == Step::Grabada;
}

// The text of step `s` in a kind's table.
template <class Step>
const StepText<Step>& stepText(std::span<const StepText<Step>> steps, Step s) {
  const auto at = static_cast<size_t>(s);
  NORAVIK_CHECK(at < steps.size() && steps[at].step == s, "a kind's step table lists its steps in order");
  return steps[at];
}

template <class Step>
class SaveRun {
 public:
  // `steps`: the kind's table, for the steps and the commit that name no context of their own.
  SaveRun(data::TDataSource& source, std::function<void(Step)> onStep,
          std::span<const StepText<Step>> steps = {})
      : source_(source), onStep_(std::move(onStep)), steps_(steps) {}

  // One named step of the open transaction, reporting under `context`, else under the table's.
  template <class F>
  void step(Step s, const char* context, F&& body) {
    tell(s);
    part(context, std::forward<F>(body));
  }
  template <class F>
  void step(Step s, F&& body) {
    step(s, stepText(steps_, s).context, std::forward<F>(body));
  }
  // A part of the open transaction that reports under a context of its own without being a step the
  // save is told of (a complement, the header posted after its cash row).
  template <class F>
  void part(const char* context, F&& body) {
    NORAVIK_CHECK(source_.inTransaction(), "a save's step runs inside its transaction");
    data::runStep(context, std::forward<F>(body));
  }

  // Runs `write` in one transaction and commits it under `confirmContext`. `sets` are the data sets
  // whose open edits a failure cancels; `release` lets the record locks go, after a commit or a
  // failure. Answers what `write` answered; throws what failed, with the draft as it came.
  template <class Draft, class Write>
  auto save(Draft& draft, const std::vector<data::TDBFDataSet*>& sets, const char* confirmContext,
            Write&& write, const std::function<void()>& release = {}) -> decltype(write()) {
    const Draft before = draft;
    decltype(write()) saved;
    try {
      oneTransaction(
          source_, sets,
          [&] {
            saved = write();
            tell(Step::Confirmacion);
          },
          release, confirmContext);
    } catch (...) {
      draft = before;
      throw;
    }
    tell(Step::Grabada);
    return saved;
  }
  // The same, committing under the context the table gives `Confirmacion`.
  template <class Draft, class Write>
  auto save(Draft& draft, const std::vector<data::TDBFDataSet*>& sets, Write&& write,
            const std::function<void()>& release = {}) -> decltype(write()) {
    return save(draft, sets, stepText(steps_, Step::Confirmacion).context, std::forward<Write>(write),
                release);
  }

  void tell(Step s) const {
    if (onStep_) onStep_(s);
  }

 private:
  data::TDataSource& source_;
  std::function<void(Step)> onStep_;
  std::span<const StepText<Step>> steps_;
};

// The user's action log gets `line` for a saved document; nothing without a user. A log that cannot
// be written goes to the debug log under `what` and never undoes the save.
void logSaved(const std::string& usuario, const core::Value& line, const std::string& what);

}  // namespace noravik::documents
