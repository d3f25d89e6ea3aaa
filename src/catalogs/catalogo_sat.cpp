/*
 * Builds the SAT catalog pick window and runs its search. exec refuses a catalog file that is
 * missing from the folder before the window ever opens. prepare runs once and turns cFields into
 * the searchable columns; when cFields gives none, it uses the file's own columns. Search reopens
 * the page model on the chosen column and the typed value. Select copies the current row into a
 * record for OnGetData and closes the window.
 */
#include "catalogs/catalogo_sat.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include "catalogs/catalog_page_model.h"
#include "data/catsat_readers.h"
#include "data/catsat_shipped.h"
#include "data/catsat_store.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "platform/core/letter_case.h"
#include "ui/buttons.h"
#include "ui/edits.h"
#include "ui/lists.h"
#include "ui/panels.h"

namespace noravik::catalogs {

TQCatalogoSAT::TQCatalogoSAT(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Catálogo del SAT"));
  auto* layout = new QVBoxLayout(this);
  banner_ = new QLabel(QStringLiteral("Catálogo de SAT"), this);
  QFont f = banner_->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.4);
  banner_->setFont(f);
  layout->addWidget(banner_);

  auto* group = new ui::TGroupBox(QStringLiteral("Buscar:"), this);
  auto* row = new QHBoxLayout(group);
  row->addWidget(new QLabel(QStringLiteral("Buscar Por:"), group));
  column_ = new ui::TComboBox(group);
  row->addWidget(column_);
  row->addWidget(new QLabel(QStringLiteral("Valor:"), group));
  value_ = new ui::TEdit(group);
  row->addWidget(value_, 1);
  search_ = new ui::TButton(QStringLiteral("Buscar"), group);
  row->addWidget(search_);
  layout->addWidget(group);

  grid_ = new QTableView(this);
  // The model is parented to the grid, so it is freed with the grid.
  model_ = new CatalogPageModel(grid_);
  grid_->setModel(model_);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->horizontalHeader()->setSectionsMovable(false);
  grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid_->verticalHeader()->hide();
  // Clicking a heading calls the model's sort. Before any search the model has no store, so
  // sorting does nothing.
  grid_->setSortingEnabled(true);
  grid_->horizontalHeader()->setSortIndicatorShown(false);
  layout->addWidget(grid_, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* select = new ui::TButton(QStringLiteral("&Seleccionar"), this);
  auto* cancel = new ui::TButton(QStringLiteral("Cancelar"), this);
  buttons->addWidget(select);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  resize(760, 480);

  connect(search_, &QPushButton::clicked, this, [this] { Search(); });
  connect(value_, &QLineEdit::returnPressed, this, [this] { Search(); });
  connect(select, &QPushButton::clicked, this, [this] { Select(); });
  // 2 is the same code that exec returns for a missing catalog.
  connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
  connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex&) { Select(); });
}

TQCatalogoSAT::~TQCatalogoSAT() = default;

void TQCatalogoSAT::SetBanner(const QString& text) {
  banner_->setText(text);
}

void TQCatalogoSAT::prepare() {
  // cFields is read only on the first call, so changing it later has no effect.
  if (prepared_) return;
  prepared_ = true;
  fields_.clear();
  column_->clear();
  std::string all = cFields;
  size_t pos = 0;
  // Pieces are split on commas, their spaces are trimmed, and empty pieces and "*" are dropped.
  // For example, "Clave, Nombre," gives "Clave" and "Nombre", and the empty piece after the
  // trailing comma ends the loop. The default "*" leaves fields_ empty.
  while (pos <= all.size()) {
    size_t comma = all.find(',', pos);
    std::string name = all.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    // A piece made only of spaces becomes empty here, because erase(0, npos) removes it all.
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty() && name != "*") fields_.push_back(name);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  // If the columns cannot be read, the failure is only logged and "Buscar Por:" stays empty;
  // Search then returns without doing anything.
  if (fields_.empty()) {
    try {
      for (const auto& c : data::catalogStoreFor(data::catalogFolder())->columns(cTableName))
        fields_.push_back(c.name);
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(std::string("Error ") + e.what());
    }
  }
  for (const auto& f : fields_) column_->addItem(QString::fromStdString(f));
}

int TQCatalogoSAT::exec() {
  if (!data::catalogStoreFor(data::catalogFolder())->exists(cTableName)) {
    // The large catalogs do not come with the program: their keys are typed, and only their form is
    // checked until the catalog is downloaded.
    const data::UnshippedCatalog* large = data::unshippedCatalog(cTableName);
    foundation::ZMSGSTOP("No Existe el Catálogo requerido: \n(" + cTableName + ")\n" +
                         (large ? "El catálogo de " + std::string(large->what) +
                                      " del SAT no se incluye con el programa.\nEscriba la clave (" +
                                      std::to_string(large->digits) +
                                      " dígitos) o use la opción Descargar Catálogos del SAT"
                                : std::string("Use la opción Descargar Catálogos del SAT")));
    // setResult keeps result() equal to the returned code, even though the window was never shown.
    setResult(2);
    return 2;
  }
  // Called only after the existence check, so the store's columns are read only for a file that
  // exists.
  prepare();
  return QDialog::exec();
}

void TQCatalogoSAT::Search() {
  prepare();
  int chosen = column_->currentIndex();
  if (chosen < 0 || chosen >= static_cast<int>(fields_.size())) return;
  // The typed value is trimmed and upper-cased before it becomes a filter on the chosen column.
  std::string typed = core::xbaseUpper(value_->text().trimmed().toStdString());
  try {
    model_->open(data::catalogStoreFor(data::catalogFolder()), cTableName, fields_,
                 data::catalogSearchFilters(fields_[static_cast<size_t>(chosen)], typed));
  } catch (const std::exception& e) {
    // On a read error the grid is emptied and the error is logged, with no message to the user.
    model_->clear();
    foundation::LOGDEBUG(std::string("Error ") + e.what());
    return;
  }
  grid_->resizeColumnsToContents();
  // Selecting the first row lets "&Seleccionar" or Enter take the top match at once.
  if (model_->rowCount() > 0) grid_->selectRow(0);
}

void TQCatalogoSAT::Select() {
  QModelIndex current = grid_->currentIndex();
  // With no current row or no OnGetData, the window still closes with 1, but nothing is handed
  // over. The record's members are named after the model's columns.
  if (OnGetData && current.isValid()) {
    core::Value record = core::Value::object();
    const auto& values = model_->row(current.row());
    for (size_t c = 0; c < model_->columns().size(); ++c)
      record.asObject().set(model_->columns()[c], values[c]);
    OnGetData(*this, record);
  }
  done(1);
}

}  // namespace noravik::catalogs
