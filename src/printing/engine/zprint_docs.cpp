/*
 * Evaluates print-format expressions for the print object and keeps its detail grids, report
 * variables and If/While/body/procedure blocks. Texts are compiled against Scope and cached per
 * object and per process. evaluate bounds the nesting and sets the current line, while ZDOCOMMAND,
 * condition and runStatement wrap it with their own error handling. RunList and the blocks build
 * on runStatement, so failures gather in aErrors until ShowErrors. Grids are numbered from 1, and
 * the constructor makes the first kGrids of them. AddData makes rows from a grid's columns, or
 * clones a template record and updates the matching iterator's count.
 */
#include "printing/engine/zprint_docs.h"

#include <algorithm>
#include <mutex>

#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "platform/core/error.h"
#include "printing/engine/print_language.h"
#include "printing/engine/zprint_scope.h"

namespace noravik::printing {

namespace {

using core::Decimal;
using core::Value;
using engine::cloneRecord;
using engine::trimmed;
using engine::upper;

// Problems listed in the one message of a print; the rest are counted.
constexpr size_t kShownErrors = 20;

// Thrown inside an evaluation that already passed the nesting bound: it unwinds without a report of
// its own.
struct NestingStop : core::Error {
  // The empty description marks an unwind whose problem was already reported; every catcher
  // handles it before core::Error.
  NestingStop() : core::Error("") {}
};

// The grid whose rows are clones of a record of the print object when the format gives it no columns.
const char* templateRecord(int nGrid) {
  // Only grids 1 and 13 to 17 have a template record; for any other grid, newRow clones a nil
  // value.
  switch (nGrid) {
    case 1:
      return "oPartida";
    case 13:
      return "oCtaPteOperadores";
    case 14:
      return "oCtaPteArrendatario";
    case 15:
      return "oCtaPtePropietario";
    case 16:
      return "oCtaPteNotificado";
    case 17:
      return "oCtaPorteUbicaciones";
    default:
      return nullptr;
  }
}

}  // namespace

ZPrintDocs::ZPrintDocs()
    : self_(std::make_shared<core::Object>()),
      selfValue_(self_),
      vars_(std::make_shared<core::Object>()),
      varsValue_(vars_),
      scope_(std::make_unique<Scope>(*this)) {
  // The images folder is set only when DIR_IMAGENES is not empty.
  const std::string images = foundation::appdataGet<std::string>("DIR_IMAGENES", "");
  if (!images.empty()) imagesFolder = foundation::localPath(images);
  // Grids 1 to kGrids exist before OnCreate runs, so any later AddStru returns 20 or more.
  for (int i = 0; i < kGrids; ++i) AddStru();
  if (OnCreate) OnCreate(*this);
}

ZPrintDocs::~ZPrintDocs() = default;

// ---------------------------------------------------------------------------------------------------
// Evaluation

// Every print object binds a text the same way (its names are the print language's, nothing of the
// document's), so what one print compiled serves the next: the shipped formats' expressions are
// compiled once per process. Forgotten all at once when there are many.
const expr::Expression& ZPrintDocs::compiled(std::string_view text) {
  // The per-object cache is read without a lock, and the shared map only under the mutex.
  // Compiling happens outside the lock, so two threads may compile the same text; emplace keeps
  // the first result. At 16384 entries the shared map is emptied whole.
  std::string key(text);
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  static std::mutex lock;
  static std::unordered_map<std::string, expr::Expression> known;
  {
    std::lock_guard guard(lock);
    if (auto k = known.find(key); k != known.end())
      return cache_.emplace(std::move(key), k->second).first->second;
  }
  expr::CompileOptions options;
  options.operation = "Formato de impresión";
  options.functions = &printFunctions();
  options.dialect = expr::Dialect::Print;
  auto e = expr::Expression::compile(text, *scope_, options);
  {
    std::lock_guard guard(lock);
    if (known.size() >= 16384) known.clear();
    known.emplace(key, e);
  }
  return cache_.emplace(std::move(key), std::move(e)).first->second;
}

Value ZPrintDocs::evaluate(std::string_view text, const Value& line) {
  // Once an inner evaluation has reported the nesting error, every further evaluation throws
  // NestingStop until the outermost one unwinds, so the message appears once.
  if (tooDeep_) throw NestingStop();
  if (nesting_ >= kMaxNesting) {
    tooDeep_ = true;
    throw core::Error("El formato anida más de " + std::to_string(kMaxNesting) +
                      " bloques o procedimientos y se detuvo en: " + std::string(text));
  }
  ++nesting_;
  // On any exit Depth lowers the count; when the outermost evaluation leaves, tooDeep_ is cleared
  // for the next top-level call.
  struct Depth {
    ZPrintDocs& d;
    ~Depth() {
      if (--d.nesting_ == 0) d.tooDeep_ = false;
    }
  } depth{*this};
  // The line is replaced only by a non-nil one, and it is put back even when evaluation throws, so
  // each nested evaluation sees its own line.
  const Value saved = scope_->line;
  if (!line.isNil()) scope_->line = line;
  struct Restore {
    Scope& s;
    Value v;
    ~Restore() { s.line = v; }
  } restore{*scope_, saved};
  return compiled(text).evaluate(*scope_);
}

Value ZDOCOMMAND(std::string_view expression, ZPrintDocs& printObject) {
  return printObject.ZDOCOMMAND(expression);
}

// A failure gives the text "command error" instead of an exception. A nesting stop is not logged
// again.
Value ZPrintDocs::ZDOCOMMAND(std::string_view expression) {
  try {
    return evaluate(expression);
  } catch (const NestingStop&) {
    return std::string(kCommandError);
  } catch (const core::Error& e) {
    foundation::LOGDEBUG("Command.Compiler " + e.description() + " " + std::string(expression));
    return std::string(kCommandError);
  }
}

// Only a logical true counts; a number 1 or a failure gives false, and a failure is also gathered
// in aErrors.
bool ZPrintDocs::condition(std::string_view text) {
  try {
    const Value v = evaluate(text);
    return v.isLogical() && v.asLogical();
  } catch (const NestingStop&) {
    return false;
  } catch (const core::Error& e) {
    foundation::LOGDEBUG("Command.Compiler " + e.description() + " " + std::string(text));
    aErrors.push_back(e.description() + "\n" + std::string(text));
    return false;
  }
}

// The problem is recorded here once and rethrown, so that each caller chooses whether to go on.
void ZPrintDocs::runStatement(const std::string& statement) {
  try {
    evaluate(statement);
  } catch (const NestingStop&) {
    throw;
  } catch (const core::Error& e) {
    foundation::LOGDEBUG("Command.Compiler " + e.description() + " " + statement);
    aErrors.push_back(e.description() + "\n" + statement);
    throw;
  }
}

// Each failure is swallowed, NestingStop included, since it is a core::Error, so the remaining
// statements still run.
void ZPrintDocs::RunList(const Statements& statements) {
  for (const auto& s : statements) {
    try {
      runStatement(s);
    } catch (const core::Error&) {
    }
  }
}

// Duplicates are dropped, keeping the first occurrence. cPrimerError is set only on the first
// showing. With 25 distinct problems, 20 are listed, then "... y 5 errores más.".
void ZPrintDocs::ShowErrors() {
  if (aErrors.empty()) return;
  std::vector<std::string> unique;
  for (auto& e : aErrors)
    if (std::find(unique.begin(), unique.end(), e) == unique.end()) unique.push_back(std::move(e));
  aErrors.clear();
  if (nErroresMostrados == 0 && !unique.empty()) cPrimerError = unique.front();
  nErroresMostrados += unique.size();
  std::string message;
  for (size_t i = 0; i < unique.size() && i < kShownErrors; ++i) message += unique[i] + "\n\n";
  if (unique.size() > kShownErrors)
    message += "... y " + std::to_string(unique.size() - kShownErrors) + " errores más.\n\n";
  message += kFixFormat;
  foundation::showSystemMessage(message);
}

// ---------------------------------------------------------------------------------------------------
// Grids

int ZPrintDocs::AddStru() {
  // The new grid's number is the new count, since grids are numbered from 1.
  grids_.emplace_back();
  return gridCount();
}

Grid& ZPrintDocs::grid(int nGrid) {
  if (nGrid < 1 || nGrid > gridCount())
    throw core::Error("No existe la tabla de datos " + std::to_string(nGrid) + " del formato");
  return grids_[static_cast<size_t>(nGrid - 1)];
}

std::vector<GridColumn>& ZPrintDocs::GetStru(int nGrid) {
  return grid(nGrid).columns;
}

// nPos is the column's 1-based position when it is added.
GridColumn& ZPrintDocs::AddCol(int nGrid) {
  Grid& g = grid(nGrid);
  g.columns.emplace_back();
  g.columns.back().nPos = static_cast<int>(g.columns.size());
  return g.columns.back();
}

// Only grid 1 is searched, and the search stops at the first column with that field. That column
// is removed only when lFix is true.
void ZPrintDocs::DelCol(std::string_view field) {
  auto& cols = grid(1).columns;
  for (auto it = cols.begin(); it != cols.end(); ++it) {
    if (it->cField != field) continue;
    if (it->lFix) cols.erase(it);
    return;
  }
}

// No range check here: AddData calls grid() first, and grid() throws for a bad number.
Value ZPrintDocs::newRow(int nGrid) const {
  const Grid& g = grids_[static_cast<size_t>(nGrid - 1)];
  if (g.columns.empty()) {
    const char* member = templateRecord(nGrid);
    return cloneRecord(member && self_->has(member) ? self_->get(member) : Value());
  }
  // Each named field appears once, set to nil, and lBold is always added.
  Value row = Value::object();
  for (const auto& c : g.columns)
    if (!c.cField.empty() && !row.asObject().has(c.cField)) row.asObject().set(c.cField, Value());
  row.asObject().set("lBold", Value());
  return row;
}

Value ZPrintDocs::AddData(int nGrid, std::optional<int> target) {
  // The target defaults to the source grid. An empty target copies the source's columns and page
  // layout, but not its header texts, fonts or rows.
  const int to = target.value_or(nGrid);
  Grid& source = grid(nGrid);
  Grid& dest = grid(to);
  if (to != nGrid && dest.columns.empty()) {
    dest.columns = source.columns;
    dest.titlesRuled = source.titlesRuled;
    dest.ruleFrom = source.ruleFrom;
    dest.ruleTo = source.ruleTo;
    dest.printTotals = source.printTotals;
    dest.titlesRow = source.titlesRow;
    dest.firstDataRow = source.firstDataRow;
    dest.lastDataRow = source.lastDataRow;
    dest.rowsPerPage = source.rowsPerPage;
    dest.lines = source.lines;
  }
  // Iterator counts follow only rows made from a template; calling AddData(1) three times on a
  // grid 1 without columns sets partidas.count to 3.
  const bool fromTemplate = source.columns.empty();
  Value row = newRow(nGrid);
  dest.rows.push_back(row);
  if (fromTemplate) {
    const int count = static_cast<int>(dest.rows.size());
    switch (to) {
      case 1:
        partidas.count = count;
        break;
      case 13:
        operadores.count = count;
        break;
      case 14:
        arrendadores.count = count;
        break;
      case 15:
        propietarios.count = count;
        break;
      case 16:
        notificados.count = count;
        break;
      case 17:
        ubicaciones.count = count;
        break;
      default:
        break;
    }
  }
  return row;
}

void ZPrintDocs::ClearDatas(std::optional<int> nGrid) {
  if (!nGrid) {
    // With no argument, only grids 1 to kGrids are cleared; grids added later keep their rows.
    for (int g = 1; g <= kGrids && g <= gridCount(); ++g) grid(g).rows.clear();
    return;
  }
  grid(*nGrid).rows.clear();
}

int ZPrintDocs::NumDatas(int nGrid) const {
  // A grid number out of range counts as 0 rows instead of throwing.
  if (nGrid < 1 || nGrid > gridCount()) return 0;
  return static_cast<int>(grids_[static_cast<size_t>(nGrid - 1)].rows.size());
}

Decimal ZPrintDocs::SumDatas(std::string_view expression, int nGrid) {
  Decimal sum;
  // Each row is both oSelf and the line while the expression runs, and results that are not
  // numbers are skipped: results 10, "x" and 5 sum to 15. The override goes back to nil even when
  // evaluation throws.
  struct Restore {
    Scope& s;
    ~Restore() { s.selfOverride = Value(); }
  } restore{*scope_};
  for (const auto& row : grid(nGrid).rows) {
    scope_->selfOverride = row;
    const Value v = evaluate(expression, row);
    if (v.isNumber()) sum = sum + v.asNumber();
  }
  return sum;
}

// ---------------------------------------------------------------------------------------------------
// Report variables

void ZPrintDocs::VarDefine(std::string_view name, std::optional<Value> value) {
  // Without a value, an existing variable keeps its value; with one, the value replaces it.
  if (!vars_->has(name)) vars_->set(name, Value());
  if (value) vars_->set(name, *value);
}

void ZPrintDocs::VarSet(std::string_view name, Value value) {
  vars_->set(name, std::move(value));
}

Value ZPrintDocs::VarGet(std::string_view name) const {
  return vars_->get(name, Value());
}

// A variable that is not defined is not created: the call logs it and returns nil. A value that is
// not a number counts as 0.
Value ZPrintDocs::VarAdd(std::string_view name, const Decimal& n) {
  if (!vars_->has(name)) {
    foundation::LOGDEBUG("No existe Variable de Reporte: " + std::string(name));
    return Value();
  }
  const Value old = vars_->get(name);
  const Value now = (old.isNumber() ? old.asNumber() : Decimal(0)) + n;
  vars_->set(name, now);
  return now;
}

Value ZPrintDocs::VarSubstrac(std::string_view name, const Decimal& n) {
  if (!vars_->has(name)) {
    foundation::ZLOGDEBUG({Value("No existe Variable de Reporte: " + std::string(name))});
    return Value();
  }
  const Value old = vars_->get(name);
  return (old.isNumber() ? old.asNumber() : Decimal(0)) - n;
}

// ---------------------------------------------------------------------------------------------------
// Blocks

void ZPrintDocs::RunIf(int k) {
  // Nothing runs while lCompile is set or without a program; k counts from 1.
  if (lCompile || !oProgram || k < 1 || k > static_cast<int>(oProgram->aIfs.size())) return;
  const Block& block = oProgram->aIfs[static_cast<size_t>(k - 1)];
  if (condition(block.condition)) RunList(block.statements);
}

void ZPrintDocs::RunWhile(int k) {
  if (lCompile || !oProgram || k < 1 || k > static_cast<int>(oProgram->aWhiles.size())) return;
  const Block& block = oProgram->aWhiles[static_cast<size_t>(k - 1)];
  // Loops inside loops share the outermost one's turns, so no nesting multiplies the bound.
  if (loopDepth_++ == 0) {
    loopTurns_ = 0;
    loopStopped_ = false;
  }
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{loopDepth_};
  std::string cond = block.condition;
  // loopStopped_ stays set until the next outermost loop starts, so enclosing loops also stop.
  while (!loopStopped_) {
    if (++loopTurns_ > kMaxLoopTurns) {
      loopStopped_ = true;
      aErrors.push_back("El bloque Mientras " + std::to_string(k) + " (" + block.condition +
                        ") se detuvo después de " + std::to_string(kMaxLoopTurns) + " vueltas.");
      return;
    }
    if (!condition(cond)) return;
    // A block without statements checks its condition once, then ends through ".f.", spending one
    // more turn.
    if (block.statements.empty()) {
      cond = ".f.";
      continue;
    }
    // Unlike RunList, the first failing statement ends the whole loop.
    for (const auto& s : block.statements) {
      try {
        runStatement(s);
      } catch (const core::Error&) {
        return;
      }
    }
  }
}

void ZPrintDocs::RunBody(int n) {
  // Block entries run as one list; a single statement runs alone, so its failure does not stop the
  // entries after it.
  if (!oProgram || n < 1 || n > kBodyLists) return;
  for (const auto& entry : oProgram->body(n)) {
    if (entry.isBlock)
      RunList(entry.block);
    else
      RunList({entry.statement});
  }
}

void ZPrintDocs::CallProcedure(std::string_view name) {
  if (!oProgram) return;
  // An exact match is tried first, then a trimmed match that ignores case, so "totales" finds "
  // Totales". A missing procedure throws.
  auto it = oProgram->hProcedures.find(std::string(name));
  if (it == oProgram->hProcedures.end()) {
    const std::string wanted = upper(trimmed(name));
    it = std::find_if(oProgram->hProcedures.begin(), oProgram->hProcedures.end(),
                      [&](const auto& p) { return upper(trimmed(p.first)) == wanted; });
  }
  if (it == oProgram->hProcedures.end())
    throw core::Error("No existe el procedimiento \"" + trimmed(name) + "\" en el formato");
  RunList(it->second);
}

// ---------------------------------------------------------------------------------------------------
// Iterators

Value ZPrintDocs::iteratorRow(int nGrid, int index, const char*) const {
  // An out-of-range grid or row gives nil.
  if (nGrid < 1 || nGrid > gridCount()) return {};
  const auto& rows = grids_[static_cast<size_t>(nGrid - 1)].rows;
  if (index < 1 || index > static_cast<int>(rows.size())) return {};
  return rows[static_cast<size_t>(index - 1)];
}

}  // namespace noravik::printing
