/*
 * Turns rows of field, condition, value and Y/O junction into an expression tree that filters a
 * table's records. The zFilter dialog holds one row per grid line, each cell a combo box or edit,
 * and its constructor fills the grid from the conditions saved in QueryConditions.Dbf for the same
 * fields. On Listo, Rows reads the grid, zFilterBuild checks each row through conditionOf and
 * rowCondition and joins the pieces, and the dialog keeps the tree, its source text and a readable
 * text. zFilterAsk runs the dialog over a data set's stored fields.
 */
#include "ui/zfilter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>

#include "foundation/boxes/answers.h"
#include "foundation/boxes/message_box.h"
#include "foundation/files/atomic.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/trimmed.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/letter_case.h"
#include "platform/dbf/table.h"
#include "platform/expr/functions.h"
#include "ui/buttons.h"
#include "ui/edits.h"
#include "ui/lists.h"

namespace noravik::ui {

namespace {

using expr::Op;

constexpr const char* kSavedTable = "QueryConditions.Dbf";
// Longest value a row keeps, both in the edit and when read from the saved table.
constexpr int kValueLength = 25;

enum class Kind { Text, Number, Date, Logical, Other };

// Groups a field's type letter, case ignored, into the kinds the conditions handle; any other
// letter is Other, which rowCondition refuses.
Kind kindOf(char type) {
  switch (std::toupper(static_cast<unsigned char>(type))) {
    case 'C':
    case 'M':
      return Kind::Text;
    case 'N':
    case 'F':
    case 'I':
    case 'Y':
    case 'B':
      return Kind::Number;
    case 'D':
      return Kind::Date;
    case 'L':
      return Kind::Logical;
    default:
      return Kind::Other;
  }
}

using foundation::trimmed;

// An exact match on text or code wins first, then a text that differs only in ASCII case: " mayor
// que " trims to "mayor que" and the second loop finds "Mayor que". Codes match only exactly.
const zFilterCondition* conditionOf(const std::string& textOrCode) {
  const std::string wanted = trimmed(textOrCode);
  for (const auto& c : zFilterConditions())
    if (wanted == c.text || wanted == c.code) return &c;
  for (const auto& c : zFilterConditions())
    if (core::equalsIgnoringAsciiCase(wanted, c.text)) return &c;
  return nullptr;
}

// One accepted row's condition; a message (and null) for a row that cannot be used.
expr::NodePtr rowCondition(const zFilterRow& row, const data::FieldInfo& field,
                           const zFilterCondition& condition, std::string& message) {
  const Kind kind = kindOf(field.type);
  const expr::NodePtr column = expr::field(field.name);
  if (kind == Kind::Other) {
    message = "Error de tipo de dato en búsqueda";
    return nullptr;
  }
  // Vacio, Contenga, Empiece por, Termine en and their negations are for text fields only.
  if (condition.textOnly && kind != Kind::Text) {
    message = std::string("No se puede utilizar '") + condition.family + "' con el campo " + field.name +
              "\r\n\r\nSolo se puede usar en campos cuyo contenido sea texto";
    return nullptr;
  }
  const std::string typed = trimmed(row.value);
  expr::NodePtr side = column;
  expr::NodePtr value;
  switch (kind) {
    case Kind::Text:
      // Text compares the field, upper-cased and stripped of spaces on both sides, against the
      // upper-cased value, so case and padding never decide a match.
      side = expr::call("Alltrim", {expr::call("Upper", {column})});
      value = expr::literal(core::xbaseUpper(typed));
      break;
    case Kind::Number: {
      const auto number = core::Decimal::parse(typed);
      if (!number) {
        message =
            "El valor \"" + typed + "\" no es un número; no se puede comparar con el campo " + field.name;
        return nullptr;
      }
      value = expr::literal(*number);
      break;
    }
    case Kind::Date:
      // The date is only checked here; it enters the expression as text inside a CtoD call, which
      // converts it when the expression is evaluated.
      if (!core::Date::fromText(typed)) {
        message = "El valor \"" + typed +
                  "\" no es una fecha (dd/mm/aaaa); no se puede comparar con el campo " + field.name;
        return nullptr;
      }
      value = expr::call("CtoD", {expr::literal(typed)});
      break;
    case Kind::Logical:
      // Only a value starting with S or s means true; anything else, empty included, means false.
      value = expr::literal(!typed.empty() && (typed[0] == 'S' || typed[0] == 's'));
      break;
    // Not reached: Other returned above.
    case Kind::Other:
      break;
  }

  const std::string code = condition.code;
  // Example: the value "ab" becomes "AB" with 2 characters, so Empiece por tests
  // Left(Alltrim(Upper(field)), 2) == "AB".
  auto textPart = [&](const char* function) {
    // The field's first or last characters, as many as the value has.
    return expr::binary(Op::ExactEqual,
                        expr::call(function, {side, expr::literal(expr::charCount(core::xbaseUpper(typed)))}),
                        value);
  };
  if (code == "==") return expr::binary(Op::ExactEqual, side, value);
  if (code == "!=") return expr::unary(Op::Not, expr::binary(Op::ExactEqual, side, value));
  if (code == ">") return expr::binary(Op::Greater, side, value);
  if (code == "<") return expr::binary(Op::Less, side, value);
  if (code == ">=") return expr::binary(Op::GreaterEqual, side, value);
  if (code == "<=") return expr::binary(Op::LessEqual, side, value);
  // At gives the position of the value inside the field, 0 when absent, so $ means a position
  // above zero and !$ means zero.
  const expr::NodePtr at = expr::call("At", {value, side});
  if (code == "$") return expr::binary(Op::Greater, at, expr::literal(core::Decimal(0)));
  if (code == "!$") return expr::binary(Op::Equal, at, expr::literal(core::Decimal(0)));
  // The two emptiness tests ignore the typed value.
  if (code == "0") return expr::call("Empty", {side});
  if (code == "!0") return expr::unary(Op::Not, expr::call("Empty", {side}));
  if (code == "L") return textPart("Left");
  if (code == "!L") return expr::unary(Op::Not, textPart("Left"));
  if (code == "R") return textPart("Right");
  // !R, the one code of the list left, ends the chain.
  return expr::unary(Op::Not, textPart("Right"));
}

std::filesystem::path systemFolder() {
  // The DIR_Sistema setting, when set, names the folder of the saved conditions; otherwise the
  // program's own folder is used.
  const std::string setting = foundation::appdataGet<std::string>("DIR_Sistema", std::string());
  if (!setting.empty()) return foundation::localPath(setting);
  return QCoreApplication::applicationDirPath().toStdString();
}

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

// Grid column order; InsertRow, Rows and the header labels rely on it.
enum Column { kField, kCondition, kValue, kJunction };

}  // namespace

const std::vector<zFilterCondition>& zFilterConditions() {
  // Each entry is the shown text, the code rowCondition dispatches on, whether it is for text
  // fields only, and the name of its pair used in the refusal message; the order here is the order
  // of the condition combo.
  static const std::vector<zFilterCondition> list = {
      {"Igual a", "==", false, ""},
      {"Distinto de", "!=", false, ""},
      {"Contenga", "$", true, "Contenga/No contenga"},
      {"No Contenga", "!$", true, "Contenga/No contenga"},
      {"Mayor que", ">", false, ""},
      {"Menor que", "<", false, ""},
      {"Mayor o Igual que", ">=", false, ""},
      {"Menor o Igual que", "<=", false, ""},
      {"Vacio", "0", true, "Vacio/No vacio"},
      {"No Vacio", "!0", true, "Vacio/No vacio"},
      {"Empiece por", "L", true, "Empiece por/No empiece por"},
      {"No empiece por", "!L", true, "Empiece por/No empiece por"},
      {"Termine en", "R", true, "Termine por/No termine por"},
      {"No termine en", "!R", true, "Termine por/No termine por"},
  };
  return list;
}

zFilterResult zFilterBuild(const std::vector<zFilterRow>& rows, const std::vector<data::FieldInfo>& fields) {
  zFilterResult result;
  // "Y" binds closer than "O": the rows gather into runs joined by "Y", and the runs are joined by "O".
  expr::NodePtr run;
  bool runOpen = false;
  // Example: rows A Y, B O, C Y, D give (A and B) or (C and D): B's O moves the run A and B into
  // the filter, and the run C and D is added after the loop.
  for (const zFilterRow& row : rows) {
    const data::FieldInfo* field = nullptr;
    // A name that matches several fields, ignoring case, takes the last of them.
    for (const auto& f : fields)
      if (core::equalsIgnoringAsciiCase(f.name, trimmed(row.field))) field = &f;
    const zFilterCondition* condition = conditionOf(row.condition);
    // A rejected row is skipped with its message, and its junction with it, so the rows around it
    // join by their own junctions.
    if (!field || !condition) {
      result.messages.push_back("La condición \"" + trimmed(row.condition) + "\" sobre \"" +
                                trimmed(row.field) + "\" no es válida");
      continue;
    }
    std::string message;
    expr::NodePtr piece = rowCondition(row, *field, *condition, message);
    if (!piece) {
      result.messages.push_back(message);
      continue;
    }
    const bool orNext = core::asciiUpper(trimmed(row.junction)) == "O";
    // Example: NOMBRE, Igual a, ana, Y adds "NOMBRE Igual a ANA Y "; after the loop the last three
    // characters, " Y ", are cut.
    result.textFilter += field->name + " " + condition->text + " " + core::xbaseUpper(trimmed(row.value)) +
                         " " + (orNext ? "O" : "Y") + " ";
    run = runOpen ? expr::allOf(run, piece) : piece;
    runOpen = true;
    if (orNext) {
      result.filter = expr::anyOf(result.filter, run);
      run = nullptr;
      runOpen = false;
    }
  }
  if (runOpen) result.filter = expr::anyOf(result.filter, run);
  // The last row's junction joins nothing.
  if (result.textFilter.size() >= 3) result.textFilter.resize(result.textFilter.size() - 3);
  return result;
}

std::vector<zFilterRow> zFilterSavedRows(const std::filesystem::path& folder,
                                         const std::vector<std::string>& heads) {
  std::vector<zFilterRow> rows;
  const std::filesystem::path file = foundation::findFileIgnoringCase(folder / kSavedTable);
  try {
    std::unique_ptr<dbf::Table> table;
    // With no saved table one is created empty with these columns, and no rows are given.
    if (!std::filesystem::exists(file)) {
      table = dbf::Table::create(file, {{"NAME", 'C', 50, 0},
                                        {"KEY", 'C', 25, 0},
                                        {"FIELD", 'C', 25, 0},
                                        {"OPERATOR", 'C', 20, 0},
                                        {"CONDITION", 'C', 50, 0},
                                        {"JUNCTION", 'C', 1, 0},
                                        {"CREATEDBY", 'C', 30, 0},
                                        {"DATETIME", 'C', 18, 0}});
      table->close();
      return rows;
    }
    table = dbf::Table::open(file, dbf::OpenOptions(dbf::OpenMode::ReadOnly));
    const int fField = table->fieldIndex("FIELD");
    const int fOperator = table->fieldIndex("OPERATOR");
    const int fCondition = table->fieldIndex("CONDITION");
    const int fJunction = table->fieldIndex("JUNCTION");
    // A table lacking any of the four columns read gives no rows.
    if (fField < 0 || fOperator < 0 || fCondition < 0 || fJunction < 0) return rows;
    const uint32_t count = table->recordCount();
    // Records are numbered from 1; deleted ones are skipped.
    for (uint32_t r = 1; r <= count; ++r) {
      table->goTo(r);
      if (table->deleted()) continue;
      zFilterRow row;
      row.field = trimmed(table->value(fField).asText());
      const bool known = std::any_of(heads.begin(), heads.end(), [&](const std::string& h) {
        return core::equalsIgnoringAsciiCase(h, row.field);
      });
      if (!known) continue;  // a condition saved for another table
      const zFilterCondition* condition = conditionOf(table->value(fOperator).asText());
      // An operator that matches no condition is read as Igual a, and further down a junction
      // other than O is read as Y.
      row.condition = condition ? condition->text : "Igual a";
      row.value = trimmed(table->value(fCondition).asText()).substr(0, kValueLength);
      row.junction = trimmed(table->value(fJunction).asText()) == "O" ? "O" : "Y";
      rows.push_back(std::move(row));
    }
  } catch (const std::exception& e) {
    // Without its saved conditions the dialog still builds filters.
    foundation::LOGDEBUG(std::string(kSavedTable) + ": " + e.what());
  }
  return rows;
}

// ---------------------------------------------------------------------------------------------

zFilter::zFilter(const std::vector<data::FieldInfo>& fields, QWidget* parent,
                 const std::filesystem::path& savedFolder)
    : QDialog(parent), fields_(fields) {
  setWindowTitle(QStringLiteral("Creación Avanzada de Filtro de Datos"));
  resize(695, 219);
  // aHead and aType follow fields_ index by index.
  for (const auto& f : fields_) {
    aHead.push_back(f.name);
    aType.push_back(f.type);
  }
  auto* layout = new QVBoxLayout(this);
  grid_ = new QTableWidget(0, 4, this);
  grid_->setObjectName(QStringLiteral("conditions"));
  grid_->setHorizontalHeaderLabels({QStringLiteral("Campo de la tabla"), QStringLiteral("Condición"),
                                    QStringLiteral("Valor"), QStringLiteral("Y/O")});
  grid_->verticalHeader()->hide();
  grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid_->horizontalHeader()->setSectionsMovable(false);
  grid_->horizontalHeader()->setSectionResizeMode(kValue, QHeaderView::Stretch);
  grid_->setColumnWidth(kField, 180);
  grid_->setColumnWidth(kCondition, 160);
  grid_->setColumnWidth(kJunction, 50);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(grid_, 1);

  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* text, const char* name, auto&& act) {
    auto* b = new TButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::fromUtf8(name));
    // None of these buttons can become the default, so Enter in a value edit presses none of them.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, act);
    buttons->addWidget(b);
    return b;
  };
  button("&Insertar", "insert", [this] { InsertRow(); });
  button("&Eliminar", "delete", [this] { DeleteRow(); });
  button("&Modificar", "edit", [this] { EditRow(); });
  buttons->addStretch(1);
  button("&Listo", "done", [this] { DoneClick(); });
  layout->addLayout(buttons);

  // Each saved row whose field is among this table's fields starts as a grid line.
  for (const zFilterRow& row : zFilterSavedRows(savedFolder.empty() ? systemFolder() : savedFolder, aHead))
    InsertRow(row);
}

int zFilter::InsertRow(const zFilterRow& row) {
  const int r = grid_->rowCount();
  grid_->insertRow(r);
  auto* field = new TComboBox;
  for (const auto& h : aHead) field->AddItem(qs(h), core::Value(h));
  int fieldAt = 0;
  // The last field matching the saved name, ignoring case, is chosen; no match leaves the first
  // field, and no fields at all leave no choice (-1).
  for (size_t i = 0; i < aHead.size(); ++i)
    if (core::equalsIgnoringAsciiCase(aHead[i], row.field)) fieldAt = static_cast<int>(i);
  field->setCurrentIndex(aHead.empty() ? -1 : fieldAt);
  grid_->setCellWidget(r, kField, field);

  auto* condition = new TComboBox;
  for (const auto& c : zFilterConditions())
    condition->AddItem(QString::fromUtf8(c.text), core::Value(std::string(c.code)));
  const zFilterCondition* chosen = conditionOf(row.condition);
  // An unknown saved condition shows Igual a.
  condition->setCurrentText(QString::fromUtf8(chosen ? chosen->text : "Igual a"));
  grid_->setCellWidget(r, kCondition, condition);

  auto* value = new TEdit;
  value->setMaxLength(kValueLength);
  // Values are upper case whatever the program's setting for edits, as the filter compares them.
  connect(value, &QLineEdit::textEdited, value, [value](const QString& text) {
    const QString upper = qs(core::xbaseUpper(text.toStdString()));
    if (upper == text) return;
    const int pos = value->cursorPosition();
    value->setText(upper);
    value->setCursorPosition(pos);
  });
  value->setText(qs(core::xbaseUpper(row.value)).left(kValueLength));
  grid_->setCellWidget(r, kValue, value);

  auto* junction = new TComboBox;
  junction->AddItem(QStringLiteral("Y"), core::Value(std::string("Y")));
  junction->AddItem(QStringLiteral("O"), core::Value(std::string("O")));
  // Only O selects O; any other text selects Y.
  junction->setCurrentIndex(trimmed(row.junction) == "O" ? 1 : 0);
  grid_->setCellWidget(r, kJunction, junction);
  // The new line becomes current at its value cell, so Eliminar and Modificar act on it.
  grid_->setCurrentCell(r, kValue);
  return r;
}

void zFilter::DeleteRow() {
  const int r = grid_->currentRow();
  // With no current row (-1) nothing is removed.
  if (r >= 0) grid_->removeRow(r);
}

void zFilter::EditRow() {
  const int r = grid_->currentRow();
  if (r < 0) return;
  // Modificar only moves the focus into the value edit of the current line.
  if (QWidget* value = grid_->cellWidget(r, kValue)) value->setFocus();
}

std::vector<zFilterRow> zFilter::Rows() const {
  std::vector<zFilterRow> rows;
  for (int r = 0; r < grid_->rowCount(); ++r) {
    // The casts rely on each line holding the widgets InsertRow put in each column.
    auto* field = static_cast<QComboBox*>(grid_->cellWidget(r, kField));
    auto* condition = static_cast<QComboBox*>(grid_->cellWidget(r, kCondition));
    auto* value = static_cast<QLineEdit*>(grid_->cellWidget(r, kValue));
    auto* junction = static_cast<QComboBox*>(grid_->cellWidget(r, kJunction));
    // The condition is read as its shown text, which conditionOf resolves back to a condition.
    rows.push_back({field->currentText().toStdString(), condition->currentText().toStdString(),
                    value->text().toStdString(), junction->currentText().toStdString()});
  }
  return rows;
}

void zFilter::DoneClick() {
  const zFilterResult built = zFilterBuild(Rows(), fields_);
  // Each refused row is told in its own message box, and the dialog still accepts with the rows
  // that were usable.
  for (const std::string& message : built.messages) foundation::ZMSGSTOP(message);
  oFilter = built.filter;
  // cFilter is empty when no row gave a condition.
  cFilter = oFilter ? expr::toSource(*oFilter) : std::string();
  cTextFilter = built.textFilter;
  // Holding Shift on Listo also shows the filter's source text.
  if (QApplication::keyboardModifiers() & Qt::ShiftModifier) foundation::ZMSGINFO(cFilter);
  accept();
}

std::optional<expr::NodePtr> zFilterAsk(data::TDBFDataSet& dataSet, QWidget* parent) {
  std::vector<data::FieldInfo> stored;
  // Calculated fields are left out of the dialog's field list.
  for (const auto& f : dataSet.Fields())
    if (!f.calculated) stored.push_back(f);
  zFilter dialog(stored, parent);
  // A dialog not accepted answers nothing; an accepted one answers its tree, empty when no row was
  // usable.
  if (foundation::runMsgDialog(dialog, false) != QDialog::Accepted) return std::nullopt;
  return dialog.oFilter;
}

}  // namespace noravik::ui
