#include "printing/engine/zprint_docs.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>

#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/picture.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "printing/engine/print_language.h"
#include "printing/picture_fit.h"

namespace noravik::printing {

namespace {

using core::Decimal;
using core::Value;
using Args = std::span<const Value>;

// Problems listed in the one message of a print; the rest are counted.
constexpr size_t kShownErrors = 20;

std::string upper(std::string_view s) {
  return core::asciiUpper(s);
}

std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

Value number(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", d);
  return Decimal::parse(buf).value_or(Decimal(0)).normalized();
}

bool has(Args a, size_t i) {
  return i < a.size() && !a[i].isNil();
}
double num(Args a, size_t i, double fallback = 0) {
  return i < a.size() && a[i].isNumber() ? a[i].asNumber().toDouble() : fallback;
}
std::optional<double> optNum(Args a, size_t i) {
  if (i < a.size() && a[i].isNumber()) return a[i].asNumber().toDouble();
  return std::nullopt;
}
int integer(Args a, size_t i, int fallback) {
  return i < a.size() && a[i].isNumber() ? a[i].asNumber().toInt() : fallback;
}
std::string text(Args a, size_t i, std::string fallback = {}) {
  if (!has(a, i)) return fallback;
  return a[i].isText() ? a[i].asText() : a[i].toDisplay();
}
bool logical(Args a, size_t i, bool fallback) {
  return i < a.size() && a[i].isLogical() ? a[i].asLogical() : fallback;
}
Value arg(Args a, size_t i) {
  return i < a.size() ? a[i] : Value();
}

// The number that follows `token` in a picture, and the picture without both.
int takeFunction(std::string& picture, std::string_view token) {
  const size_t p = picture.find(token);
  if (p == std::string::npos) return -1;
  size_t e = p + token.size();
  int n = 0;
  while (e < picture.size() && std::isdigit(static_cast<unsigned char>(picture[e])) && n < 100000)
    n = n * 10 + (picture[e++] - '0');
  picture.erase(p, e - p);
  return n;
}

bool takeToken(std::string& picture, std::string_view token) {
  const size_t p = picture.find(token);
  if (p == std::string::npos) return false;
  picture.erase(p, token.size());
  return true;
}

// Where a cell of `width` starts: a right-aligned column ends at its position.
double cellStart(double column, double width, int align) {
  return align == 2 ? column - width : column;
}

// Characters of a picture's template (its function part, "@..." up to the first blank, left out).
long templateLength(std::string_view picture) {
  if (!picture.empty() && picture[0] == '@') {
    const size_t blank = picture.find(' ');
    picture = blank == std::string_view::npos ? std::string_view() : picture.substr(blank + 1);
  }
  return expr::charCount(picture);
}

std::string formatted(const Value& v, const std::string& picture) {
  if (trimmed(picture).empty() || trimmed(picture) == "@") {
    const Value t = foundation::ZTRANSFORM(v);
    return t.isText() ? t.asText() : t.toDisplay();
  }
  return formatToFit(v, picture);
}

// A formatted number whose decimal zeros past `keep` decimals are dropped ("@m" followed by the
// decimals to keep): 0.125 stays "0.125", 2.500000 shows "2.50".
std::string keepDecimals(std::string shown, int keep) {
  const size_t end = shown.find_last_not_of(' ') + 1;
  const size_t point = shown.rfind('.', end);
  if (end == 0 || point == std::string::npos) return shown;
  size_t last = end;
  while (last > point + 1 + static_cast<size_t>(keep) && shown[last - 1] == '0') --last;
  if (last == point + 1) last = point;
  shown.erase(last, end - last);
  return shown;
}

// Thrown inside an evaluation that already passed the nesting bound: it unwinds without a report of
// its own.
struct NestingStop : core::Error {
  NestingStop() : core::Error("") {}
};

Value cloneRecord(const Value& v) {
  if (!v.isObject()) return Value::object();
  auto copy = std::make_shared<core::Object>(v.asObject());
  return Value(copy);
}

// The grid whose rows are clones of a record of the print object when the format gives it no columns.
const char* templateRecord(int nGrid) {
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

// What the expressions of a print see: oSelf (this object), oLine (the row a body prints) and the
// messages of the print object's listed operations.
class ZPrintDocs::Scope : public expr::Schema, public expr::Record {
 public:
  explicit Scope(ZPrintDocs& docs) : docs_(docs) {}

  std::string_view alias() const override { return "FORMATO"; }
  int fieldSlot(std::string_view name) const override { return upper(name) == "OLINE" ? 0 : -1; }
  Value field(int) const override { return line; }
  bool deleted() const override { return false; }
  Value self() const override { return selfOverride.isNil() ? docs_.selfValue_ : selfOverride; }

  Value send(const Value& target, std::string_view name, Args args, bool message) const override {
    if (target.isObject() && target.objectPtr() == docs_.selfValue_.objectPtr()) {
      const std::string op = upper(trimmed(name));
      if (auto result = docs_.operation(op, args, message)) return *result;
      if (!message && docs_.self_->has(trimmed(name))) return docs_.self_->get(trimmed(name));
      throw core::Error("El formato no puede usar \"" + trimmed(name) +
                        "\": no es una operación de impresión");
    }
    return expr::sendToRecord(target, trimmed(name), args, message);
  }

  Value line;
  Value selfOverride;  // SumDatas: ":n" reads the row being summed

 private:
  ZPrintDocs& docs_;
};

ZPrintDocs::ZPrintDocs()
    : self_(std::make_shared<core::Object>()),
      selfValue_(self_),
      vars_(std::make_shared<core::Object>()),
      varsValue_(vars_),
      scope_(std::make_unique<Scope>(*this)) {
  const std::string images = foundation::appdataGet<std::string>("DIR_IMAGENES", "");
  if (!images.empty()) imagesFolder = foundation::localPath(images);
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
  if (tooDeep_) throw NestingStop();
  if (nesting_ >= kMaxNesting) {
    tooDeep_ = true;
    throw core::Error("El formato anida más de " + std::to_string(kMaxNesting) +
                      " bloques o procedimientos y se detuvo en: " + std::string(text));
  }
  ++nesting_;
  struct Depth {
    ZPrintDocs& d;
    ~Depth() {
      if (--d.nesting_ == 0) d.tooDeep_ = false;
    }
  } depth{*this};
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

void ZPrintDocs::RunList(const Statements& statements) {
  for (const auto& s : statements) {
    try {
      runStatement(s);
    } catch (const core::Error&) {
    }
  }
}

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

GridColumn& ZPrintDocs::AddCol(int nGrid) {
  Grid& g = grid(nGrid);
  g.columns.emplace_back();
  g.columns.back().nPos = static_cast<int>(g.columns.size());
  return g.columns.back();
}

void ZPrintDocs::DelCol(std::string_view field) {
  auto& cols = grid(1).columns;
  for (auto it = cols.begin(); it != cols.end(); ++it) {
    if (it->cField != field) continue;
    if (it->lFix) cols.erase(it);
    return;
  }
}

Value ZPrintDocs::newRow(int nGrid) const {
  const Grid& g = grids_[static_cast<size_t>(nGrid - 1)];
  if (g.columns.empty()) {
    const char* member = templateRecord(nGrid);
    return cloneRecord(member && self_->has(member) ? self_->get(member) : Value());
  }
  Value row = Value::object();
  for (const auto& c : g.columns)
    if (!c.cField.empty() && !row.asObject().has(c.cField)) row.asObject().set(c.cField, Value());
  row.asObject().set("lBold", Value());
  return row;
}

Value ZPrintDocs::AddData(int nGrid, std::optional<int> target) {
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
    for (int g = 1; g <= kGrids && g <= gridCount(); ++g) grid(g).rows.clear();
    return;
  }
  grid(*nGrid).rows.clear();
}

int ZPrintDocs::NumDatas(int nGrid) const {
  if (nGrid < 1 || nGrid > gridCount()) return 0;
  return static_cast<int>(grids_[static_cast<size_t>(nGrid - 1)].rows.size());
}

Decimal ZPrintDocs::SumDatas(std::string_view expression, int nGrid) {
  Decimal sum;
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

void ZPrintDocs::applyGridFont(int nGrid) {
  const Grid& g = grid(nGrid);
  const std::string& font = nGrid == 1 && !cFontPartidas.empty() ? cFontPartidas : g.font;
  const std::string& style = nGrid == 1 && !cStylePartidas.empty() ? cStylePartidas : g.style;
  const double size = nGrid == 1 && nSizePartidas > 0 ? nSizePartidas : g.size;
  if (font.empty() && size <= 0 && style.empty()) return;
  DeviceFont f = currentFont();
  if (!font.empty()) f.name = font;
  if (size > 0) f = f.resized(size);
  SetFont(f);
  if (!style.empty()) SetStyle(Value(style));
}

void ZPrintDocs::Adjust(int nGrid) {
  Grid& g = grid(nGrid);
  if (g.rows.empty() || g.columns.empty()) return;
  SetFont("Normal");
  applyGridFont(1);
  bool anyTotal = false;
  bool everyRow = false;
  for (const auto& row : g.rows) {
    double running = g.columns.front().nLeft;
    bool stopped = false;
    for (auto& c : g.columns) {
      if (c.lFix || c.cType == "T" || c.cField == "CR") continue;
      const Value v = row.isObject() ? row.asObject().get(c.cField, Value()) : Value();
      // A member the row lacks leaves this column to a later row; the columns after it are still
      // laid out on this one (a figure column must never be left without a width).
      if (v.isNil()) {
        stopped = true;
        continue;
      }
      anyTotal = anyTotal || c.lTotal;
      const double start = c.nLeft != 0 ? c.nLeft : running;
      if (v.isNumber() && c.nAlign == 0 && !c.cPicture.starts_with("@I")) c.nAlign = 2;
      if (c.cType == "R" || c.cField == "OffSet" || c.cPicture.empty()) continue;
      std::string picture = c.cPicture;
      int cut = takeFunction(picture, "@s");
      // A text wrapped within its width keeps the width the format gave it.
      if (cut == 0 && c.nWidth > 0) continue;
      if (cut < 0) cut = takeFunction(picture, "@S");
      for (const char* f : {"@I", "@D", "@C", "@p"}) takeToken(picture, f);
      takeFunction(picture, "@m");
      std::string shown;
      if (c.lBlankZero && v.isNumber() && v.asNumber().isZero()) {
        shown.assign(static_cast<size_t>(expr::charCount(picture)), ' ');
      } else {
        std::string noBlank = picture;
        takeToken(noBlank, "@z");
        shown = formatted(v, noBlank);
      }
      if (cut >= 0) {
        c.nSize = cut;
        shown = expr::leftChars(shown, cut);
      }
      if (c.nLeft == 0) c.nLeft = start;
      const double chars = std::max({c.nSize, static_cast<double>(expr::charCount(shown)),
                                     static_cast<double>(templateLength(picture))});
      c.nWidth = chars * nWidthCol;
      running = start + c.nWidth + 1;
    }
    everyRow = everyRow || stopped;
    if (!everyRow) break;
  }
  g.printTotals = anyTotal;
}

void ZPrintDocs::AdjustData(int nGrid) {
  Grid& g = grid(nGrid);
  if (g.rows.empty() || g.columns.empty()) return;
  g.lines = 1 + static_cast<int>(std::count_if(g.columns.begin(), g.columns.end(), [](const GridColumn& c) {
              return !c.lFix && c.cField == "CR";
            }));
}

// ---------------------------------------------------------------------------------------------------
// Report variables

void ZPrintDocs::VarDefine(std::string_view name, std::optional<Value> value) {
  if (!vars_->has(name)) vars_->set(name, Value());
  if (value) vars_->set(name, *value);
}

void ZPrintDocs::VarSet(std::string_view name, Value value) {
  vars_->set(name, std::move(value));
}

Value ZPrintDocs::VarGet(std::string_view name) const {
  return vars_->get(name, Value());
}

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
  while (!loopStopped_) {
    if (++loopTurns_ > kMaxLoopTurns) {
      loopStopped_ = true;
      aErrors.push_back("El bloque Mientras " + std::to_string(k) + " (" + block.condition +
                        ") se detuvo después de " + std::to_string(kMaxLoopTurns) + " vueltas.");
      return;
    }
    if (!condition(cond)) return;
    if (block.statements.empty()) {
      cond = ".f.";
      continue;
    }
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
// Print run

void ZPrintDocs::Print(int nGrid) {
  if (lValDocument && NumDatas(nGrid) == 0)
    foundation::showSystemWarning("El Documento no contiene partidas.");
  for (int g = 1; g <= gridCount(); ++g) Adjust(g);
  if (nOrderDatas == 1 || nOrderDatas == 2) {
    const char* key = nOrderDatas == 1 ? "cCategoria" : "cDescrip";
    auto& rows = grid(nGrid).rows;
    auto keyOf = [&](const Value& r) {
      const Value v = r.isObject() ? r.asObject().get(key, Value()) : Value();
      return v.isText() ? v.asText() : v.toDisplay();
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Value& a, const Value& b) { return keyOf(a) < keyOf(b); });
  }
  StartPage();
  PrintTemplates();
  PrintHeader();
  PrintBody(1);
  // The footer's room is kept on its own page only: when the last line ends below where the footer
  // starts, the footer goes to a page of its own with the templates and the header.
  if (nPaperSizeType != kPaperTicket && nBottomDeparts > 0 && nYPos > nBottomDeparts) NextPage(true, true);
  PrintFooter();
  EndPage();
  ShowErrors();
}

void ZPrintDocs::PrintTemplates() {
  if (OnPrintTemplates) OnPrintTemplates(*this);
}

void ZPrintDocs::PrintHeader() {
  const bool companyName = foundation::appdataGet<bool>("EMPRESA_RepNombre", true);
  SetFont("Titulo");
  nYPos = nCompanyRow;
  if (companyName && lCompanyHeading)
    DevOut(nXOffSet, Value(foundation::appdataGet<std::string>("EMPRESA_Nombre", "")), {}, true, 6, false,
           nWidth);
  Skip(1);
  SetFont("Normal");
  if (OnPrintHeader) OnPrintHeader(*this);
}

void ZPrintDocs::PrintFooter() {
  if (OnPrintFooter) OnPrintFooter(*this);
}

void ZPrintDocs::PrintHeaders(int nGrid) {
  Grid& g = grid(nGrid);
  if (g.headerText.empty()) return;
  if (!g.headerFont.empty()) {
    DeviceFont f = currentFont();
    f.name = g.headerFont;
    SetFont(f);
  }
  std::string t = g.headerText;
  int align = 6;
  if (t.starts_with("@I") || t.starts_with("@C") || t.starts_with("@D")) {
    align = t[1] == 'I' ? 0 : t[1] == 'D' ? 2 : 6;
    t.erase(0, 2);
  }
  DevOut(g.headerPos, Value(t), {}, true, align, false, nWidth);
  Skip(1.2);
  if (!g.headerFont.empty()) SetFont("Normal");
}

void ZPrintDocs::PrintTitles(int nGrid) {
  Grid& g = grid(nGrid);
  if (g.columns.empty()) return;
  if (g.titlesRow > 0) nYPos = g.titlesRow;
  // Outside the lines (grid 1), a column that none of the grid's rows fills has no title either: a
  // paid document's equivalence shows only in the tables whose documents carry one.
  const auto filled = [&g](const GridColumn& c) {
    if (c.cType == "T" || c.cType == "TX" || g.rows.empty()) return true;
    return std::any_of(g.rows.begin(), g.rows.end(), [&c](const Value& row) {
      return !row.isObject() || !row.asObject().get(c.cField, Value()).isNil();
    });
  };
  bool any = false;
  for (const auto& c : g.columns) {
    if (c.lFix || c.cHeader.empty()) continue;
    if (nGrid != 1 && !filled(c)) continue;
    any = true;
    double width = c.nWidth;
    if (width == 0)
      width = std::max({c.nSize, static_cast<double>(expr::charCount(c.cHeader)),
                        static_cast<double>(expr::charCount(c.cPicture))}) *
              nWidthCol;
    std::string t = c.cHeader;
    int align = 6;
    // A right-aligned column ends at its position: so does the box of its title.
    const double col = c.nAlign == 2 ? c.nLeft - width : c.nLeft;
    if (t[0] == '@') {
      const std::string f = t.substr(0, 2);
      align = f == "@I" ? 0 : f == "@D" ? 2 : 6;
      t.erase(0, std::min<size_t>(2, t.size()));
    }
    // A title wider than its column prints whole in a smaller size, inside the column.
    cellOut(col, t, align, width);
  }
  if (g.titlesRuled) {
    Line(g.ruleFrom, nYPos - 5, g.ruleTo, nYPos - 5);
    Line(g.ruleFrom, nYPos + nHeightRow + 2, g.ruleTo, nYPos + nHeightRow + 2);
  }
  if (any || g.titlesRuled) Skip(1.4);
}

void ZPrintDocs::PrintBody(int nGrid, bool skipEmpty) {
  Grid& g = grid(nGrid);
  if (g.rows.empty() || g.columns.empty()) {
    if (!skipEmpty)
      foundation::LOGDEBUG("La tabla de datos " + std::to_string(nGrid) + " no tiene renglones o columnas");
    return;
  }
  // A grid printed inside a row of grid 1 (the line's taxes) goes on with grid 1's page flow: the
  // bottom limit, the row a new page starts at and the line its cells read stay grid 1's.
  const bool nested = lDepart && nGrid != 1;
  const Value outerLine = scope_->line;
  const double outerInitRow = nInitDataRow;
  PrintHeaders(nGrid);
  PrintTitles(nGrid);
  if (g.firstDataRow > 0) nYPos = g.firstDataRow;
  if (!nested) nInitDataRow = g.firstDataRow;
  const int rowsPerPage = nPaperSizeType == kPaperTicket ? 0 : g.rowsPerPage;
  if (nGrid == 1) {
    SetFont("Normal");
  }
  applyGridFont(nGrid);
  lDepart = nGrid == 1 || nested;
  for (auto& c : g.columns) c.nTotal = Decimal();
  int linesOnPage = 1;
  int pagesSeen = bodyPages_;
  // Grid 1 on sheets places each row whole: a row with its taxes that does not fit above the page's
  // bottom goes to the next page, where it starts.
  const bool placeRows = nGrid == 1 && !nested && nPaperSizeType != kPaperTicket;
  // Any other grid on sheets (a receipt's paid documents, the goods of a Carta Porte) flows the same
  // way: a row that would pass the lines' bottom starts a page of its own, with the templates, the
  // header and the grid's titles, and never runs over the frame or the page number.
  const bool flowRows = nGrid != 1 && !nested && nPaperSizeType != kPaperTicket;
  bool pageHasRows = false;
  const DeviceFont bodyFont = currentFont();
  // A new page for the grid: grid 1's with its titles; any other's with the templates, the header and
  // this grid's titles, in the grid's font.
  const auto turnPage = [&] {
    if (nGrid == 1) {
      NewBodyPage();
    } else {
      NextPage(true, true);
      PrintTitles(nGrid);
      SetFont(bodyFont);
      ++bodyPages_;
    }
    if (g.firstDataRow > 0) nYPos = g.firstDataRow;
  };
  try {
    for (size_t r = 0; r < g.rows.size(); ++r) {
      const Value row = g.rows[r];
      const size_t mark = pageMark();
      const double top = nYPos;
      std::vector<Decimal> totals;
      for (const auto& c : g.columns) totals.push_back(c.nTotal);
      const DeviceFont rowFont = currentFont();
      const bool keep = lKeepRow;
      lKeepRow = placeRows || flowRows || keep;
      printRow(nGrid, row);
      lKeepRow = keep;
      if (flowRows && pageHasRows && nYPos > linesPageBottom()) {
        rollBack(mark);
        for (size_t i = 0; i < totals.size(); ++i) g.columns[i].nTotal = totals[i];
        turnPage();
        SetFont(rowFont);
        lKeepRow = true;
        printRow(nGrid, row);
        lKeepRow = keep;
      }
      // The last line goes with the totals: when it ends where the footer begins, it moves to the
      // footer's page rather than leaving the footer a page of its own.
      const bool last = r + 1 == g.rows.size();
      const bool intoFooter = last && nBottomDeparts > 0 && nYPos > nBottomDeparts;
      if (placeRows && pageHasRows && (nYPos > linesPageBottom() || intoFooter)) {
        rollBack(mark);
        for (size_t i = 0; i < totals.size(); ++i) g.columns[i].nTotal = totals[i];
        nYPos = top;
        NewBodyPage();
        if (g.firstDataRow > 0) nYPos = g.firstDataRow;
        SetFont(rowFont);
        lKeepRow = true;
        printRow(nGrid, row);
        lKeepRow = keep;
      }
      pageHasRows = true;
      if (bodyPages_ != pagesSeen) {
        // The row went past the page or the grid's bottom: the count starts again on the new page.
        pagesSeen = bodyPages_;
        linesOnPage = 1;
      } else {
        ++linesOnPage;
      }
      if (!nested && rowsPerPage > 0 && linesOnPage > rowsPerPage && r + 1 < g.rows.size()) {
        turnPage();
        pagesSeen = bodyPages_;
        linesOnPage = 1;
        pageHasRows = false;
        if (nGrid == 1) applyGridFont(1);
      }
    }
  } catch (const core::Error& e) {
    lKeepRow = false;
    foundation::LOGDEBUG(e.description());
    aErrors.push_back(e.description() + "\n" + lastField_ + " no Existe.");
  }
  scope_->line = outerLine;
  lDepart = nested;
  if (nested) nInitDataRow = outerInitRow;
  PrintTotals(nGrid);
}

void ZPrintDocs::cellOut(double col, const std::string& shown, int align, double width) {
  // A figure (digits and their signs, no letter) no wider than as many "B" as it has characters fits
  // without measuring it; any other text is measured.
  const std::string figure = trimmed(shown);
  const bool digits = figure.find_first_not_of("0123456789.,-+$% ()") == std::string::npos;
  const bool surely = digits && static_cast<double>(expr::charCount(figure)) * nWidthCol <= width;
  const double needed = width > 0 && !surely ? TextWidth(figure) : 0;
  if (needed <= width) {
    DevOut(col, Value(shown), {}, true, align, false, width);
    return;
  }
  // Too wide for its cell: the whole figure in a smaller size.
  const DeviceFont font = currentFont();
  const DeviceFont smaller = font.resized(std::max(4.0, font.size * width / needed * 0.98));
  const double row = nHeightRow;
  SetFont(smaller);
  DevOut(col, Value(figure), {}, true, align, false, width);
  SetFont(font);
  nHeightRow = row;
}

double ZPrintDocs::linesPageBottom() const {
  const double bottom = nPageBottom > 0 ? nPageBottom : nPageHeight;
  return std::max(bottom, nBottomDeparts);
}

// Where a row being printed stands: how far it advances, its tallest wrapped text, and what it printed.
struct ZPrintDocs::RowPrint {
  double rowTop = 0;
  double advance = 1;
  double offset = 0;
  int wrapped = 1;  // rows of the row's tallest wrapped text
  bool nestedGrid = false;
  bool printed = false;
  bool emptyWrap = false;
};

void ZPrintDocs::printRow(int nGrid, const Value& row) {
  Grid& g = grid(nGrid);
  RowPrint r;
  r.rowTop = nYPos;
  scope_->line = row;
  for (auto& c : g.columns) {
    lastField_ = c.cField;
    const bool code =
        c.cField == "CR" || c.cField == "FN" || c.cField == "ST" || c.cField == "SZ" || c.cField == "LN";
    Value v;
    if (c.cType == "T") {
      v = c.cField;
    } else if (c.cType == "TX") {
      v = row.isObject() ? row.asObject().get("nImpuestos", Value()) : Value();
    } else if (!code) {
      v = row.isObject() ? row.asObject().get(c.cField, Value()) : Value();
    }
    if (!code && v.isNil()) continue;
    if (c.lFix) continue;
    const DeviceFont font = currentFont();
    const Value bold = row.isObject() ? row.asObject().get("lBold", Value()) : Value();
    if (bold.isLogical()) {
      DeviceFont f = font;
      f.bold = bold.asLogical();
      SetFont(f);
    }
    if (condition(c.bWhen)) printCell(c, v, r);
    if (bold.isLogical()) SetFont(font);
  }
  if (r.emptyWrap && !r.printed) r.advance = 0;
  const double rowEnd = r.rowTop + r.advance * nHeightRow;
  if (r.nestedGrid && nYPos > r.rowTop && nPaperSizeType != kPaperTicket) {
    // The nested grid already went below the row: the row ends where the taller of the two ends.
    if (nYPos < rowEnd) Skip((rowEnd - nYPos) / nHeightRow);
    nCurrCol = nXOffSet;
  } else {
    Skip(r.advance);
  }
}

// One column of a row: by its type or its code, a nested grid, a font change, a memo, an image, a
// framed text, a row break, a rule, a figure or a text.
void ZPrintDocs::printCell(GridColumn& c, const Value& v, RowPrint& r) {
  const double col = c.nLeft + r.offset;
  if (c.cType == "TX") {
    if (v.isNumber()) {
      // The nested grid starts under the row's last text line (a wrapped text makes it taller).
      if (r.wrapped > 1) nYPos = std::max(nYPos, r.rowTop + (r.wrapped - 1) * nHeightRow);
      PrintTaxs(v.asNumber().toInt());
      r.nestedGrid = true;
    }
  } else if (c.cField == "FN" || c.cField == "ST" || c.cField == "SZ") {
    DeviceFont f = currentFont();
    if (c.cField == "FN") f.name = c.cPicture;
    if (c.cField == "SZ") f = f.resized(Decimal::parsePrefix(c.cPicture).toDouble());
    SetFont(f);
    if (c.cField == "ST") SetStyle(Value(c.cPicture));
  } else if (c.cType == "M") {
    const std::string memo = v.isText() ? v.asText() : v.toDisplay();
    if (!trimmed(memo).empty()) {
      Skip(r.advance);
      std::string picture = c.cPicture;
      int wrap = takeFunction(picture, "@s");
      if (wrap < 0) wrap = takeFunction(picture, "@S");
      r.advance = MemoOut(col, memo, 0, 0, std::max(wrap, 1), true, true, false);
      r.printed = true;
    }
  } else if (c.cType == "I") {
    const std::string name = trimmed(v.isText() ? v.asText() : v.toDisplay());
    const auto file = fileInFolder(imagesFolder, name);
    if (!file) {
      aErrors.push_back("La imagen \"" + name + "\" no está en la carpeta de imágenes.");
    } else {
      Skip(1);
      ImgPaint(file->string(), col, nYPos, c.nAlign, c.nSize);
      nYPos -= nHeightRow;
    }
  } else if (c.cType == "R") {
    TextOut(col, v.isText() ? v.asText() : v.toDisplay(), c.nSize, nHeightRow * c.nRows, 0, true, true,
            false);
    r.printed = true;
  } else if (c.cField == "CR") {
    Skip(r.advance);
    r.advance = 1;
  } else if (c.cField == "LN") {
    Line(nXOffSet, nYPos, nWidth, nYPos);
  } else if (c.cField == "OffSet") {
    r.offset = v.isNumber() ? v.asNumber().toDouble() : 0;
  } else if (v.isNumber()) {
    printFigureCell(c, v, col, r);
  } else if (!c.cPicture.empty()) {
    printPictureCell(c, v, col, r);
  } else {
    const std::string shown = formatted(v, {});
    if (c.nRows <= 1 && c.nWidth > 0 && shown.find_first_of("\r\n") == std::string::npos) {
      // One row: a key or a name wider than its cell goes on in more lines inside it, never cut and
      // never over the next column.
      textCell(col, shown, c.nWidth, 0, r);
      nCurrCol = col + c.nWidth;
    } else {
      TextOut(col, shown, c.nWidth, nHeightRow * c.nRows, 0, false, true, false);
    }
    r.advance = std::max(r.advance, 1.3);
    r.printed = true;
  }
}

// A figure in its column's picture and alignment, added to the column's total.
void ZPrintDocs::printFigureCell(GridColumn& c, const Value& v, double col, RowPrint& r) {
  std::string picture = c.cPicture;
  int align = c.nAlign;
  if (takeToken(picture, "@I")) align = 0;
  if (takeToken(picture, "@D")) align = 2;
  if (takeToken(picture, "@C")) align = 6;
  const int decimals = takeFunction(picture, "@m");
  if (c.lTotal) c.nTotal = c.nTotal + v.asNumber();
  std::string shown = c.lBlankZero && v.asNumber().isZero()
                          ? std::string(static_cast<size_t>(templateLength(picture)), ' ')
                          : formatted(v, picture);
  if (decimals >= 0) shown = keepDecimals(shown, decimals);
  cellOut(cellStart(col, c.nWidth, align), shown, align, c.nWidth);
  nCurrCol = col + c.nWidth;
  r.advance = std::max(r.advance, 1.0);
  r.printed = true;
}

// A text in its column's picture: cut, wrapped within the column or in lines of a length, or on one
// line; a wrapped text makes the row as tall as its lines unless the picture keeps the row.
void ZPrintDocs::printPictureCell(const GridColumn& c, const Value& v, double col, RowPrint& r) {
  std::string picture = c.cPicture;
  int align = c.nAlign;
  const int wrap = takeFunction(picture, "@s");
  const int cut = takeFunction(picture, "@S");
  if (takeToken(picture, "@D")) align = 2;
  const bool keepRow = trimmed(picture) == "@p";
  if (keepRow) picture.clear();
  std::string shown = formatted(v, picture);
  if (cut >= 0) shown = expr::leftChars(shown, cut);
  if ((wrap == 0 && c.nWidth > 0) || wrap > 0) {
    if (trimmed(shown).empty()) {
      r.emptyWrap = true;
      return;
    }
    // "@s" without a number: lines within the column's width; the row grows with them.
    const int lines = wrap == 0 ? WrapOut(cellStart(col, c.nWidth, align), shown, c.nWidth, align)
                                : MemoOut(col, shown, 0, 0, wrap, true, true, false);
    if (!keepRow) r.advance = std::max(r.advance, static_cast<double>(lines));
    r.wrapped = std::max(r.wrapped, lines);
    r.printed = true;
    return;
  }
  textCell(col, shown, c.nWidth, align, r);
  nCurrCol = col + c.nWidth;
  r.advance = std::max(r.advance, 1.0);
  r.printed = true;
}

// A text in its cell: on one line when it fits; wider than the cell, in as many lines as it needs
// within the cell's width, and the row grows with them.
void ZPrintDocs::textCell(double col, const std::string& shown, double width, int align, RowPrint& r) {
  const std::string text = trimmed(shown);
  if (width <= 0 || TextWidth(text) <= width) {
    DevOut(cellStart(col, width, align), Value(shown), {}, true, align, false, width);
    return;
  }
  const int lines = WrapOut(cellStart(col, width, align), text, width, align);
  r.advance = std::max(r.advance, static_cast<double>(lines));
  r.wrapped = std::max(r.wrapped, lines);
}

int ZPrintDocs::BlockOut(double col, std::string_view text, double width, double bottom) {
  if (text.empty() || width <= 0) return 0;
  const size_t mark = pageMark();
  const int page = nPage;
  const double top = nYPos;
  const bool keep = lKeepRow;
  lKeepRow = true;
  int lines = FitOut(col, text, width, 0, "Divide");
  lKeepRow = keep;
  if (bottom > 0 && nYPos > bottom && nPage == page) {
    // It does not fit above the bottom: the whole block on a page of its own, under its header.
    rollBack(mark);
    nYPos = top;
    NextPage(true, true);
    lines = FitOut(col, text, width, 0, "Divide");
  }
  return lines;
}

void ZPrintDocs::NewBodyPage() {
  // The header and titles of the new page print outside the grid, then the grid goes on in the font
  // it had.
  const DeviceFont font = currentFont();
  const bool depart = lDepart;
  lDepart = false;
  NextPageBody();
  lDepart = depart;
  SetFont(font);
  ++bodyPages_;
}

void ZPrintDocs::PrintTotals(int nGrid) {
  Grid& g = grid(nGrid);
  if (!g.printTotals) return;
  Line(nXOffSet, nYPos, nWidth, nYPos);
  Skip(1);
  for (const auto& c : g.columns) {
    if (c.lFix || !c.lTotal) continue;
    std::string picture = c.cPicture;
    for (const char* f : {"@I", "@D", "@C"}) takeToken(picture, f);
    const int decimals = takeFunction(picture, "@m");
    std::string shown =
        c.lBlankZero && c.nTotal.isZero() ? std::string() : formatted(Value(c.nTotal), picture);
    if (decimals >= 0) shown = keepDecimals(shown, decimals);
    cellOut(cellStart(c.nLeft, c.nWidth, c.nAlign), shown, 2, c.nWidth);
  }
  Skip(1);
}

int ZPrintDocs::ticketLines() const {
  const Grid& g = grids_.front();
  return static_cast<int>(g.rows.size()) * g.lines;
}

void ZPrintDocs::onTicketPaper() {}

// ---------------------------------------------------------------------------------------------------
// Iterators

Value ZPrintDocs::iteratorRow(int nGrid, int index, const char*) const {
  if (nGrid < 1 || nGrid > gridCount()) return {};
  const auto& rows = grids_[static_cast<size_t>(nGrid - 1)].rows;
  if (index < 1 || index > static_cast<int>(rows.size())) return {};
  return rows[static_cast<size_t>(index - 1)];
}

// ---------------------------------------------------------------------------------------------------
// The operations a format may name

// The operations that read a property of the print object.
const ZPrintDocs::Operations& ZPrintDocs::propertyOperations() {
  static const Operations properties = {
      {"NYPOS", [](ZPrintDocs& d, Args) { return number(d.nYPos); }},
      {"NHEIGHTROW", [](ZPrintDocs& d, Args) { return number(d.nHeightRow); }},
      {"NWIDTHCOL", [](ZPrintDocs& d, Args) { return number(d.nWidthCol); }},
      {"NWIDTH", [](ZPrintDocs& d, Args) { return number(d.nWidth); }},
      {"NXOFFSET", [](ZPrintDocs& d, Args) { return number(d.nXOffSet); }},
      {"NPAGEHEIGHT", [](ZPrintDocs& d, Args) { return number(d.nPageHeight); }},
      {"NCURRCOL", [](ZPrintDocs& d, Args) { return number(d.nCurrCol); }},
      {"NINITDATAROW", [](ZPrintDocs& d, Args) { return number(d.nInitDataRow); }},
      {"NBOTTOMDEPARTS", [](ZPrintDocs& d, Args) { return number(d.nBottomDeparts); }},
      {"NPAGEBOTTOM", [](ZPrintDocs& d, Args) { return number(d.nPageBottom); }},
      {"NPAGE", [](ZPrintDocs& d, Args) { return Value(d.nPage); }},
      {"NPAPERSIZETYPE", [](ZPrintDocs& d, Args) { return Value(d.nPaperSizeType); }},
      {"NCOPIES", [](ZPrintDocs& d, Args) { return Value(d.nCopies); }},
      {"LDEPART", [](ZPrintDocs& d, Args) { return Value(d.lDepart); }},
      {"LTOPDF", [](ZPrintDocs& d, Args) { return Value(d.lToPDF); }},
      {"LISPRINTING", [](ZPrintDocs& d, Args) { return Value(d.lIsPrinting); }},
      {"LCOMPILE", [](ZPrintDocs& d, Args) { return Value(d.lCompile); }},
      {"CJOBTITLE", [](ZPrintDocs& d, Args) { return Value(d.cJobTitle); }},
      {"OVARS", [](ZPrintDocs& d, Args) { return d.varsValue_; }},
      {"APAGOS", [](ZPrintDocs& d, Args) { return Value::array(d.aPagos); }},
      {"NPAGOACTUAL", [](ZPrintDocs& d, Args) { return Value(d.pagos.current); }},
      // As many payments as were added: none for a receipt without them, whose loop then prints nothing.
      {"NPAGOSNUM", [](ZPrintDocs& d, Args) { return Value(static_cast<int>(d.aPagos.size())); }},
      {"NPARTIDAACTUAL", [](ZPrintDocs& d, Args) { return Value(d.partidas.current); }},
      {"NPARTIDASNUM", [](ZPrintDocs& d, Args) { return Value(d.partidas.count); }},
      {"NUBICACIONACTUAL", [](ZPrintDocs& d, Args) { return Value(d.ubicaciones.current); }},
      {"NUBICACIONESNUM", [](ZPrintDocs& d, Args) { return Value(d.ubicaciones.count); }},
      {"NOPERADORACTUAL", [](ZPrintDocs& d, Args) { return Value(d.operadores.current); }},
      {"NOPERADORESNUM", [](ZPrintDocs& d, Args) { return Value(d.operadores.count); }},
      {"NARRENDADORACTUAL", [](ZPrintDocs& d, Args) { return Value(d.arrendadores.current); }},
      {"NARRENDADORESNUM", [](ZPrintDocs& d, Args) { return Value(d.arrendadores.count); }},
      {"NARRENDADORNUM", [](ZPrintDocs& d, Args) { return Value(d.arrendadores.count); }},
      {"NPROPIETARIOACTUAL", [](ZPrintDocs& d, Args) { return Value(d.propietarios.current); }},
      {"NPROPIETARIOSNUM", [](ZPrintDocs& d, Args) { return Value(d.propietarios.count); }},
      {"NPROPIETARIONUM", [](ZPrintDocs& d, Args) { return Value(d.propietarios.count); }},
      {"NNOTIFICADOACTUAL", [](ZPrintDocs& d, Args) { return Value(d.notificados.current); }},
      {"NNOTIFICADOSNUM", [](ZPrintDocs& d, Args) { return Value(d.notificados.count); }},
  };
  return properties;
}

// Grids: their structure, rows, fonts and place on the page.
void ZPrintDocs::addGridOperations(Operations& ops) {
  ops.insert({
      {"ADDSTRU", [](ZPrintDocs& d, Args) { return Value(d.AddStru()); }},
      {"ADDCOL", [](ZPrintDocs& d, Args a) { return Value(d.AddCol(integer(a, 0, 1)).nPos); }},
      {"DELCOL", [](ZPrintDocs& d, Args a) { d.DelCol(text(a, 0)); return Value(); }},
      {"ADDDATA",
       [](ZPrintDocs& d, Args a) {
         return d.AddData(integer(a, 0, 1), has(a, 1) ? std::optional<int>(integer(a, 1, 1)) : std::nullopt);
       }},
      {"CLEARDATAS",
       [](ZPrintDocs& d, Args a) {
         d.ClearDatas(has(a, 0) ? std::optional<int>(integer(a, 0, 1)) : std::nullopt);
         return Value();
       }},
      {"NUMDATAS", [](ZPrintDocs& d, Args a) { return Value(d.NumDatas(integer(a, 0, 1))); }},
      {"SUMDATAS", [](ZPrintDocs& d, Args a) { return Value(d.SumDatas(text(a, 0), integer(a, 1, 1))); }},
      {"ADJUST", [](ZPrintDocs& d, Args a) { d.Adjust(integer(a, 0, 1)); return Value(); }},
      {"ADJUSTDATA", [](ZPrintDocs& d, Args a) { d.AdjustData(integer(a, 0, 1)); return Value(); }},
      {"PUSHROW", [](ZPrintDocs& d, Args) { d.pushedRow_ = d.nYPos; return Value(); }},
      {"POPROW",
       [](ZPrintDocs& d, Args) {
         if (d.pushedRow_ >= 0) d.nYPos = d.pushedRow_;
         d.pushedRow_ = -1;
         return Value();
       }},
      {"COLHEIGHT", [](ZPrintDocs& d, Args) { d.remembered_.push_back(d.nYPos); return Value(); }},
      {"MAXCOLHEIGHT",
       [](ZPrintDocs& d, Args) {
         if (!d.remembered_.empty()) d.nYPos = *std::max_element(d.remembered_.begin(), d.remembered_.end());
         d.remembered_.clear();
         return number(d.nYPos);
       }},
      {"DEPARTSROWS", [](ZPrintDocs& d, Args a) { d.grid(integer(a, 0, 1)).rowsPerPage = integer(a, 1, 50); return Value(); }},
      {"DEPARTSFONTS", [](ZPrintDocs& d, Args a) { d.grid(integer(a, 0, 1)).font = text(a, 1); return Value(); }},
      {"DEPARTSSTYLES", [](ZPrintDocs& d, Args a) { d.grid(integer(a, 0, 1)).style = text(a, 1); return Value(); }},
      {"DEPARTSFSIZES", [](ZPrintDocs& d, Args a) { d.grid(integer(a, 0, 1)).size = num(a, 1); return Value(); }},
      {"DEPARTSFONT", [](ZPrintDocs& d, Args a) { d.cFontPartidas = text(a, 0); return Value(); }},
      {"DEPARTSSTYLE", [](ZPrintDocs& d, Args a) { d.cStylePartidas = text(a, 0); return Value(); }},
      {"DEPARTSFSIZE", [](ZPrintDocs& d, Args a) { d.nSizePartidas = num(a, 0); return Value(); }},
      {"LINESBOTTOM", [](ZPrintDocs& d, Args a) { d.nBottomDeparts = num(a, 0); return Value(); }},
      {"LINESPAGEBOTTOM", [](ZPrintDocs& d, Args a) { d.nPageBottom = num(a, 0); return Value(); }},
      {"COMPANYNAMEROW", [](ZPrintDocs& d, Args a) { d.nCompanyRow = num(a, 0, 10); return Value(); }},
      {"COMPANYNAMEOFF", [](ZPrintDocs& d, Args) { d.lCompanyHeading = false; return Value(); }},
      {"PAGETEXT",
       [](ZPrintDocs& d, Args a) {
         d.PageText(text(a, 0), num(a, 1), optNum(a, 2), integer(a, 3, 0));
         return Value();
       }},
      {"LINESXDOCTO", [](ZPrintDocs& d, Args a) { d.nRowsxDeparts = integer(a, 0, 50); return Value(); }},
      {"SETPAGENHEIGHT", [](ZPrintDocs& d, Args a) { d.nPageHeight = num(a, 0); return Value(); }},
      {"TITLINEACTIVATE",
       [](ZPrintDocs& d, Args a) {
         Grid& g = d.grid(integer(a, 0, 1));
         g.titlesRuled = true;
         g.ruleFrom = num(a, 1, d.nXOffSet);
         g.ruleTo = num(a, 2, d.nWidth);
         return Value();
       }},
      {"HEADERSROW",
       [](ZPrintDocs& d, Args a) {
         Grid& g = d.grid(integer(a, 0, 1));
         g.headerText = text(a, 1);
         g.headerPos = num(a, 2, 1);
         g.headerFont = text(a, 3);
         return Value();
       }},
      {"TITLESROW", [](ZPrintDocs& d, Args a) { d.grid(integer(a, 0, 1)).titlesRow = num(a, 1); return Value(); }},
      {"INIDATAROW", [](ZPrintDocs& d, Args a) { d.grid(integer(a, 0, 1)).firstDataRow = num(a, 1); return Value(); }},
      {"ENDDATAROW", [](ZPrintDocs& d, Args a) { d.grid(integer(a, 0, 1)).lastDataRow = num(a, 1); return Value(); }},
  });
}

// The receipt's payments and the taxes of a line.
void ZPrintDocs::addPaymentOperations(Operations& ops) {
  ops.insert({
      {"ADDPAGO",
       [](ZPrintDocs& d, Args a) {
         Value copy = cloneRecord(arg(a, 0));
         d.aPagos.push_back(copy);
         d.pagos.count = static_cast<int>(d.aPagos.size());
         return copy;
       }},
      {"NEXTPAGO",
       [](ZPrintDocs& d, Args) {
         ++d.pagos.current;
         return d.pagos.current <= static_cast<int>(d.aPagos.size()) ? d.aPagos[d.pagos.current - 1] : Value();
       }},
      {"GETPAGO",
       [](ZPrintDocs& d, Args) {
         return d.pagos.current >= 1 && d.pagos.current <= static_cast<int>(d.aPagos.size())
                    ? d.aPagos[d.pagos.current - 1]
                    : Value();
       }},
      {"CURRPAGO", [](ZPrintDocs& d, Args) { return Value(d.pagos.current); }},
      {"ADDIMPUESTO",
       [](ZPrintDocs& d, Args a) {
         const int n = d.AddStru();
         d.grid(n).columns = d.grid(18).columns;
         Value row = d.AddData(n);
         if (has(a, 0) && a[0].isArray()) a[0].asArray().push_back(row);
         return row;
       }},
      {"NEXTIMPUESTO",
       [](ZPrintDocs& d, Args a) {
         ++d.impuestos_;
         if (!has(a, 0) || !a[0].isArray()) return Value();
         const auto& list = a[0].asArray();
         return d.impuestos_ >= 1 && d.impuestos_ <= static_cast<int>(list.size()) ? list[d.impuestos_ - 1]
                                                                                     : Value();
       }},
      {"INITNUMDATA", [](ZPrintDocs&, Args) { return Value(1); }},
      {"INCNUMDATA", [](ZPrintDocs&, Args a) { return Value(Decimal(integer(a, 0, 0)) + Decimal(1)); }},
  });
}

// The format's own variables.
void ZPrintDocs::addVariableOperations(Operations& ops) {
  ops.insert({
      {"VARDEFINE",
       [](ZPrintDocs& d, Args a) {
         d.VarDefine(text(a, 0), a.size() > 1 ? std::optional<Value>(a[1]) : std::nullopt);
         return Value();
       }},
      {"VARSET", [](ZPrintDocs& d, Args a) { d.VarSet(text(a, 0), arg(a, 1)); return Value(); }},
      {"VARGET", [](ZPrintDocs& d, Args a) { return d.VarGet(text(a, 0)); }},
      {"VARADD",
       [](ZPrintDocs& d, Args a) { return d.VarAdd(text(a, 0), has(a, 1) && a[1].isNumber() ? a[1].asNumber() : Decimal()); }},
      {"VARSUBSTRAC",
       [](ZPrintDocs& d, Args a) {
         return d.VarSubstrac(text(a, 0), has(a, 1) && a[1].isNumber() ? a[1].asNumber() : Decimal());
       }},
  });
}

// The format's blocks and the parts of the print run.
void ZPrintDocs::addBlockOperations(Operations& ops) {
  ops.insert({
      {"RUNIF", [](ZPrintDocs& d, Args a) { d.RunIf(integer(a, 0, 0)); return Value(); }},
      {"RUNWHILE", [](ZPrintDocs& d, Args a) { d.RunWhile(integer(a, 0, 0)); return Value(); }},
      {"CALLPROCEDURE",
       [](ZPrintDocs& d, Args a) {
         d.CallProcedure(text(a, 0));
         return Value();
       }},
      {"RUNBODY", [](ZPrintDocs& d, Args a) { d.RunBody(integer(a, 0, 0)); return Value(); }},
      {"PRINTHEADERS", [](ZPrintDocs& d, Args a) { d.PrintHeaders(integer(a, 0, 1)); return Value(); }},
      {"PRINTTITLES", [](ZPrintDocs& d, Args a) { d.PrintTitles(integer(a, 0, 1)); return Value(); }},
      {"PRINTBODY",
       [](ZPrintDocs& d, Args a) { d.PrintBody(integer(a, 0, 1), logical(a, 1, false)); return Value(); }},
      {"PRINTTAXS", [](ZPrintDocs& d, Args a) { d.PrintTaxs(integer(a, 0, 1)); return Value(); }},
      {"PRINTTOTALS", [](ZPrintDocs& d, Args a) { d.PrintTotals(integer(a, 0, 1)); return Value(); }},
  });
}

// Texts, lines, images and bar codes on the page.
void ZPrintDocs::addDrawingOperations(Operations& ops) {
  ops.insert({
      {"TEXTOUT",
       [](ZPrintDocs& d, Args a) {
         return Value(d.TextOut(optNum(a, 0), text(a, 1), num(a, 2), num(a, 3), num(a, 4), logical(a, 5, false),
                                logical(a, 6, true), logical(a, 7, true), logical(a, 8, true), logical(a, 9, false)));
       }},
      {"BLOCKOUT",
       [](ZPrintDocs& d, Args a) { return Value(d.BlockOut(num(a, 0), text(a, 1), num(a, 2), num(a, 3))); }},
      {"FITOUT",
       [](ZPrintDocs& d, Args a) {
         return Value(d.FitOut(optNum(a, 0), text(a, 1), num(a, 2), num(a, 3), text(a, 4), num(a, 5)));
       }},
      {"DEVOUT",
       [](ZPrintDocs& d, Args a) {
         return Value(d.DevOut(optNum(a, 0), arg(a, 1), text(a, 2), logical(a, 3, true), integer(a, 4, 0),
                               logical(a, 5, false), num(a, 6), logical(a, 7, false), arg(a, 8), arg(a, 9),
                               text(a, 10)));
       }},
      {"DEVCENTER", [](ZPrintDocs& d, Args a) { d.DevCenter(optNum(a, 0), arg(a, 1), optNum(a, 2)); return Value(); }},
      {"MEMOOUT",
       [](ZPrintDocs& d, Args a) {
         return Value(d.MemoOut(optNum(a, 0), text(a, 1), num(a, 2), num(a, 3), integer(a, 4, 1),
                                logical(a, 5, false), logical(a, 6, true), logical(a, 7, true), logical(a, 8, true),
                                logical(a, 9, false)));
       }},
      {"DOCOUT",
       [](ZPrintDocs& d, Args a) { d.DocOut(num(a, 0), text(a, 1), num(a, 2), logical(a, 3, true)); return Value(); }},
      {"PRINTLINE",
       [](ZPrintDocs& d, Args a) { d.PrintLine(num(a, 0, 1), optNum(a, 1), integer(a, 2, 80)); return Value(); }},
      {"LINE",
       [](ZPrintDocs& d, Args a) {
         d.Line(optNum(a, 0), optNum(a, 1), optNum(a, 2), optNum(a, 3), num(a, 4, 1));
         return Value();
       }},
      {"RECTANGLE",
       [](ZPrintDocs& d, Args a) {
         d.Rectangle(num(a, 0), num(a, 1), num(a, 2), num(a, 3), num(a, 4, 1), text(a, 5));
         return Value();
       }},
      {"IMGPAINT",
       [](ZPrintDocs& d, Args a) {
         const std::string name = trimmed(text(a, 0));
         const auto file = fileInFolder(d.imagesFolder, name);
         if (!file) throw core::Error("La imagen \"" + name + "\" no está en la carpeta de imágenes.");
         d.ImgPaint(file->string(), num(a, 1), optNum(a, 2), optNum(a, 3), optNum(a, 4), logical(a, 5, false),
                    logical(a, 6, true), logical(a, 7, false));
         return Value();
       }},
      {"SHEETSTAMP",
       [](ZPrintDocs& d, Args a) {
         const std::string name = trimmed(text(a, 0));
         const auto file = fileInFolder(d.imagesFolder, name);
         if (!file) throw core::Error("La imagen \"" + name + "\" no está en la carpeta de imágenes.");
         d.SheetStamp(file->string());
         return Value();
       }},
      {"PRINTBARCODE",
       [](ZPrintDocs& d, Args a) {
         return Value(d.PrintBarCode(text(a, 0), num(a, 1), optNum(a, 2), num(a, 3), num(a, 4), num(a, 5),
                                     integer(a, 6, 7)));
       }},
  });
}

// Fonts, colours, rows and the page itself.
void ZPrintDocs::addFontAndPageOperations(Operations& ops) {
  ops.insert({
      {"SETFONT", [](ZPrintDocs& d, Args a) { d.SetFont(text(a, 0, "Normal")); return Value(); }},
      {"SETSTYLE", [](ZPrintDocs& d, Args a) { return Value(d.SetStyle(arg(a, 0))); }},
      {"SETFONTSIZE", [](ZPrintDocs& d, Args a) { d.SetFontSize(optNum(a, 0)); return Value(); }},
      {"DEFINEFONT",
       [](ZPrintDocs& d, Args a) {
         d.DefineFont(text(a, 0, "Arial"), num(a, 1, 12), logical(a, 2, false), logical(a, 3, false));
         return Value();
       }},
      {"DEFINEFONTTITLE", [](ZPrintDocs& d, Args a) { d.DefineFontTitle(text(a, 0, "Arial"), num(a, 1, 12)); return Value(); }},
      {"DEFINEFONTBOLD", [](ZPrintDocs& d, Args a) { d.DefineFontBold(text(a, 0, "Arial"), num(a, 1, 10)); return Value(); }},
      {"DEFINEFONTSTD",
       [](ZPrintDocs& d, Args a) { d.DefineFontStd(text(a, 0, "Arial"), num(a, 1, 10), num(a, 2)); return Value(); }},
      {"DEFINEFONTPARTS", [](ZPrintDocs& d, Args) { d.DefineFontParts(); return Value(); }},
      {"SETTEXTCOLOR", [](ZPrintDocs& d, Args a) { return Value(d.SetTextColor(arg(a, 0))); }},
      {"SETLINECOLOR", [](ZPrintDocs& d, Args a) { d.SetLineColor(arg(a, 0)); return Value(); }},
      {"SKIP",
       [](ZPrintDocs& d, Args a) {
         d.Skip(num(a, 0, 1), logical(a, 1, true), logical(a, 2, true));
         return Value();
       }},
      {"SKIPLINE", [](ZPrintDocs& d, Args a) { d.SkipLine(num(a, 0)); return Value(); }},
      {"GETROW", [](ZPrintDocs& d, Args) { return number(d.GetRow()); }},
      {"SETROW", [](ZPrintDocs& d, Args a) { d.SetRow(num(a, 0, d.nYPos)); return Value(); }},
      {"NEXTPAGE",
       [](ZPrintDocs& d, Args a) { d.NextPage(logical(a, 0, false), logical(a, 1, false)); return Value(); }},
      {"NEXTPAGEBODY", [](ZPrintDocs& d, Args) { d.NextPageBody(); return Value(); }},
      {"SETCOPIES", [](ZPrintDocs& d, Args a) { d.SetCopies(integer(a, 0, 1)); return Value(); }},
      {"SETINTERLINE", [](ZPrintDocs& d, Args a) { d.SetInterline(num(a, 0, d.nHeightRow)); return Value(); }},
      {"SETPAGEWIDTH", [](ZPrintDocs& d, Args a) { d.SetPageWidth(num(a, 0, d.nWidth)); return Value(); }},
      {"SETPAGEORIENT", [](ZPrintDocs& d, Args a) { d.SetPageOrient(integer(a, 0, 1)); return Value(); }},
      {"SETPAPERSIZE", [](ZPrintDocs& d, Args a) { d.SetPaperSize(text(a, 0)); return Value(); }},
      {"SETTEXTO", [](ZPrintDocs& d, Args) { d.lSoloTexto = true; return Value(); }},
      {"POSCUTTER", [](ZPrintDocs& d, Args) { return Value(d.POSCutter()); }},
      {"CASHDRAWER", [](ZPrintDocs& d, Args) { return Value(d.CashDrawer()); }},
  });
}

const ZPrintDocs::Operations& ZPrintDocs::methodOperations() {
  static const Operations methods = [] {
    Operations ops;
    addGridOperations(ops);
    addPaymentOperations(ops);
    addVariableOperations(ops);
    addBlockOperations(ops);
    addDrawingOperations(ops);
    addFontAndPageOperations(ops);
    return ops;
  }();
  return methods;
}

std::optional<Value> ZPrintDocs::operation(const std::string& op, Args a, bool message) {
  // Iterators over grids: Next advances, Get reads, Curr tells the index.
  struct Walk {
    Iterator ZPrintDocs::*it;
    int grid;
  };
  static const std::map<std::string, Walk, std::less<>> walks = {
      {"PARTIDA", {&ZPrintDocs::partidas, 1}},          {"UBICACION", {&ZPrintDocs::ubicaciones, 17}},
      {"OPERADOR", {&ZPrintDocs::operadores, 13}},      {"ARRENDADOR", {&ZPrintDocs::arrendadores, 14}},
      {"PROPIETARIO", {&ZPrintDocs::propietarios, 15}}, {"NOTIFICADO", {&ZPrintDocs::notificados, 16}},
  };
  static const Operations& properties = propertyOperations();
  static const Operations& methods = methodOperations();
  if (!message) {
    if (auto it = properties.find(op); it != properties.end()) return it->second(*this, a);
  }
  if (auto it = methods.find(op); it != methods.end()) return it->second(*this, a);
  for (const auto& [what, walk] : walks) {
    Iterator& it = this->*walk.it;
    if (op == "NEXT" + what) return iteratorRow(walk.grid, ++it.current, nullptr);
    if (op == "GET" + what) return iteratorRow(walk.grid, it.current, nullptr);
    if (op == "CURR" + what) return Value(it.current);
  }
  return std::nullopt;
}

}  // namespace noravik::printing
