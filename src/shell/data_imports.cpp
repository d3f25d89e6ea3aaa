/*
 * Imports Excel rows into a table chosen from data::importTables(). Choosing a table opens it and
 * lists its importable fields, each beside a combo of the workbook's header columns. Choosing a
 * workbook reads its row-1 headers into choices_ and refills the combos of the rows already
 * listed, so either choice can come first. Importar reads the workbook again and has
 * import_->check build a plan from mapping(). It lists the refused rows and, when there are any,
 * asks before appending the accepted ones.
 */
#include "shell/data_imports.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <new>

#include "data/dataset_open.h"
#include "foundation/boxes/message_box.h"
#include "foundation/excel/append.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "ui/rights.h"
#include "ui/window_registry.h"

namespace noravik::shell {
namespace {

constexpr const char* kTitle = "Importar Datos";

// The file dialog's choices: the workbooks first, then every file.
QString dialogFilter() {
  return QStringLiteral("Excel con Formato (*.xlsx *.xls);;Todos los archivos (*.*)");
}

// What the user is told of a failure reading or importing a workbook: the program's own errors as
// they are, and any other (memory running out among them) in words.
std::string failureText(const std::exception& e) {
  // The program's own errors are shown with their description; memory exhaustion and any other
  // exception get their own wording.
  if (const auto* error = dynamic_cast<const core::Error*>(&e)) return error->description();
  if (dynamic_cast<const std::bad_alloc*>(&e))
    return "El libro necesita más memoria de la que hay en este equipo: no se importó nada.";
  return std::string("No se pudo leer el libro: ") + e.what();
}

// Raises the busy cursor for the time of a scope.
struct BusyCursor {
  // Restoring in the destructor puts the cursor back even when the guarded call throws.
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

TDataImports::TDataImports(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QString::fromUtf8(kTitle));
  resize(722, 495);
  auto* layout = new QVBoxLayout(this);

  auto* top = new QWidget(this);
  top->setAutoFillBackground(true);
  top->setStyleSheet(QStringLiteral("background-color: rgb(128, 0, 0);"));
  auto* topLayout = new QHBoxLayout(top);
  oComboboxMod1 = new ui::TComboBox(top);
  // Item 0 is a placeholder, so combo index i stands for importTables()[i - 1].
  oComboboxMod1->AddItem(QStringLiteral("Datos de..."));
  for (const data::ImportTable& t : data::importTables())
    oComboboxMod1->AddItem(QString::fromStdString(t.caption));
  oEditMod1 = new ui::TEditBtn(top);
  oEditMod1->setPlaceholderText(QStringLiteral("Archivo de Excel"));
  oEditMod1->OnBtnClickF3 = [this](ui::TEditBtn&, const core::Value&) {
    chooseFile();
    return core::Value();
  };
  topLayout->addWidget(oComboboxMod1);
  topLayout->addWidget(oEditMod1, 1);
  layout->addWidget(top);

  auto* middle = new QHBoxLayout;
  oArrayCampos = new QTableWidget(0, 2, this);
  oArrayCampos->setHorizontalHeaderLabels({QStringLiteral("Campo"), QStringLiteral("Columna Excel")});
  oArrayCampos->horizontalHeader()->setFixedHeight(30);
  oArrayCampos->horizontalHeader()->setStretchLastSection(true);
  oArrayCampos->setSelectionBehavior(QAbstractItemView::SelectRows);
  oBtnImportar = new ui::TButton(QStringLiteral("Importar"), this);
  oBtnImportar->setStyleSheet(
      QStringLiteral("background-color: rgb(0, 128, 0); color: white; font: bold 14pt \"Segoe UI\";"));
  middle->addWidget(oArrayCampos, 1);
  middle->addWidget(oBtnImportar, 0, Qt::AlignTop);
  layout->addLayout(middle, 1);

  connect(oComboboxMod1, qOverload<int>(&QComboBox::activated), this,
          [this](int index) { ChooseTable(index); });
  connect(oBtnImportar, &QPushButton::clicked, this, [this] { Importar(); });
}

TDataImports::~TDataImports() = default;

bool TDataImports::ChooseTable(int index) {
  // Reset first, so a failed choice leaves no table and an empty field list.
  import_.reset();
  oArrayCampos->setRowCount(0);
  const auto& tables = data::importTables();
  // The placeholder or an index out of range selects nothing.
  if (index <= 0 || index > static_cast<int>(tables.size())) return false;
  const data::ImportTable& table = tables[static_cast<size_t>(index - 1)];
  auto source = data::registeredDataSource();
  std::shared_ptr<data::TDBFDataSet> target =
      source && source->File(table.table + ".dbf") ? data::ZDBUSE(table.table, true, source) : nullptr;
  if (!target) {
    foundation::ZMSGSTOP("La tabla " + table.table + " (" + table.caption +
                             ") no está instalada en esta empresa o no se pudo abrir.",
                         kTitle);
    // The combo goes back to the placeholder, matching the empty state.
    oComboboxMod1->setCurrentIndex(0);
    return false;
  }
  import_ = std::make_unique<data::TableImport>(std::move(target), table);
  const auto fields = data::importableFields(import_->target(), table);
  oArrayCampos->setRowCount(static_cast<int>(fields.size()));
  for (int r = 0; r < static_cast<int>(fields.size()); ++r) {
    auto* name = new QTableWidgetItem(QString::fromStdString(fields[static_cast<size_t>(r)].name));
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    oArrayCampos->setItem(r, 0, name);
    auto* choice = new ui::TComboBox(oArrayCampos);
    // The empty first choice carries id 0, meaning "no column".
    choice->AddItem(QString(), 0);
    // Columns from a workbook loaded earlier are offered at once; before any workbook, only the
    // empty choice appears.
    for (const auto& [text, column] : choices_) choice->AddItem(QString::fromStdString(text), column);
    oArrayCampos->setCellWidget(r, 1, choice);
  }
  return true;
}

bool TDataImports::LoadWorkbook(const std::filesystem::path& file) {
  std::vector<std::pair<std::string, int>> found;
  try {
    // Only the headers of the active sheet are read.
    const sheet::Workbook book = sheet::readWorkbook(file);
    if (!book.sheets().empty())
      for (const auto& c : foundation::xlsHeaderColumns(book.sheets()[book.activeIndex()]))
        found.emplace_back(c.field, c.column);
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(failureText(e), kTitle);
    return false;
  }
  // The file is recorded before the header check, so a workbook with no named columns still
  // becomes the chosen file while choices_ keeps the previous columns.
  oEditMod1->setText(QString::fromStdString(file.string()));
  workbook_ = file;
  if (found.empty()) {
    foundation::ZMSGSTOP("El renglón 1 de la hoja no nombra ninguna columna.", kTitle);
    return false;
  }
  choices_ = std::move(found);
  for (int r = 0; r < oArrayCampos->rowCount(); ++r) {
    auto* choice = qobject_cast<ui::TComboBox*>(oArrayCampos->cellWidget(r, 1));
    if (!choice) continue;
    choice->clear();
    choice->aId.clear();
    choice->AddItem(QString(), 0);
    for (const auto& [text, column] : choices_) choice->AddItem(QString::fromStdString(text), column);
  }
  return true;
}

bool TDataImports::MapField(const std::string& field, const std::string& column) {
  for (int r = 0; r < oArrayCampos->rowCount(); ++r) {
    // Field names are compared in ASCII upper case, and only the first matching row is tried.
    if (core::asciiUpper(oArrayCampos->item(r, 0)->text().toStdString()) != core::asciiUpper(field)) continue;
    auto* choice = qobject_cast<ui::TComboBox*>(oArrayCampos->cellWidget(r, 1));
    const int index = choice ? choice->findText(QString::fromStdString(column)) : -1;
    // A column that is not offered leaves the row unchanged and reports false.
    if (index < 0) return false;
    choice->setCurrentIndex(index);
    return true;
  }
  return false;
}

std::vector<data::ImportMapping> TDataImports::mapping() const {
  std::vector<data::ImportMapping> out;
  for (int r = 0; r < oArrayCampos->rowCount(); ++r) {
    auto* choice = qobject_cast<ui::TComboBox*>(oArrayCampos->cellWidget(r, 1));
    // Index 0, the empty choice, or no combo leaves the field unmapped.
    if (!choice || choice->currentIndex() <= 0) continue;
    const core::Value id = choice->ItemId();
    // Only a positive numeric id counts as a column, since 0 marks "no column".
    if (!id.isNumber() || id.asNumber().toInt() <= 0) continue;
    out.push_back({oArrayCampos->item(r, 0)->text().toStdString(), id.asNumber().toInt()});
  }
  return out;
}

void TDataImports::chooseFile() {
  std::filesystem::path folder =
      foundation::localPath(foundation::appdataGet<std::string>("DIR_Importados", ""));
  // With no file chosen yet, the dialog starts in the DIR_Importados folder with a pattern from
  // cImport; for example, "XLS" gives "*.xls".
  const QString start = oEditMod1->text().isEmpty()
                            ? QString::fromStdString((folder / ("*." + core::asciiLower(cImport))).string())
                            : oEditMod1->text();
  const QString file =
      QFileDialog::getOpenFileName(this, QStringLiteral("Abrir archivo"), start, dialogFilter());
  if (!file.isEmpty()) LoadWorkbook(file.toStdString());
}

size_t TDataImports::Importar() {
  // Any other cImport imports nothing and shows no message.
  if (cImport != "XLS") return 0;
  if (!import_) {
    foundation::ZMSGSTOP("Elija los datos a importar.", kTitle);
    return 0;
  }
  if (workbook_.empty()) {
    foundation::ZMSGSTOP("Elija el archivo de Excel.", kTitle);
    return 0;
  }
  try {
    data::ImportPlan plan;
    {
      BusyCursor busy;
      // The workbook is read again here, so the import uses the file as it is now, not as it was
      // when chosen.
      const sheet::Workbook book = sheet::readWorkbook(workbook_);
      if (book.sheets().empty()) throw core::Error("El archivo no tiene hojas.", "TDataImports");
      plan = import_->check(book.sheets()[book.activeIndex()], mapping());
    }
    // For example, 8 accepted rows and 2 refused rows ask "Se importarán 8 de 10 renglones".
    const size_t total = plan.rows.size() + plan.refused.size();
    if (!plan.refused.empty()) {
      core::Array rows;
      for (const auto& r : plan.refused)
        rows.emplace_back(
            core::Value::array({core::Value(r.row), core::Value(r.field), core::Value(r.reason)}));
      foundation::MsgArrayOptions options;
      options.headers = {"Renglón", "Campo", "Motivo"};
      options.title = "Renglones que no se importarán";
      options.banner = std::to_string(plan.refused.size()) + " renglones tienen errores";
      foundation::MSGARRAY(core::Value::array(std::move(rows)), options);
    }
    if (plan.rows.empty()) {
      foundation::ZMSGSTOP("Ningún renglón de la hoja se puede importar.", kTitle);
      return 0;
    }
    // The question is asked only when some rows were refused; otherwise the import goes ahead
    // directly.
    if (!plan.refused.empty() &&
        !foundation::ZMSGYESNO("Se importarán " + std::to_string(plan.rows.size()) + " de " +
                                   std::to_string(total) + " renglones.\r\n¿ Desea continuar ?",
                               kTitle))
      return 0;
    std::vector<data::ImportRefusal> late;
    size_t appended = 0;
    {
      BusyCursor busy;
      // `late` collects the rows refused while appending, reported below as keys added at another
      // terminal.
      appended = import_->append(plan, &late);
    }
    std::string text =
        "Se importaron " + std::to_string(appended) + " renglones a " + import_->table().table + ".";
    if (!late.empty())
      text += "\r\n" + std::to_string(late.size()) +
              " claves se dieron de alta en otra terminal y no se importaron.";
    foundation::ZMSGINFO(text, kTitle);
    return appended;
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(failureText(e), kTitle);
    return 0;
  }
}

// The window is registered as modal and is available only with the data-import right.
void registerDataImports(ui::WindowRegistry& registry) {
  registry.Register({"TDataImports",
                     [](QWidget* parent) { return new TDataImports(parent); },
                     ui::WindowKind::Modal,
                     ui::kRightDataImports,
                     {}});
}

}  // namespace noravik::shell
