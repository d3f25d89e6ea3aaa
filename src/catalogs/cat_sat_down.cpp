/*
 * Shows the SAT catalogs and schemas that can be downloaded, in two tabbed grids, and lets the
 * user mark rows and download the marked ones. Each download runs as a background job while the
 * dialog waits in a local event loop. Each tab's rows live in a Value array of mark, description,
 * file and state; the grid shows that array, and it is converted to and from the service's list
 * rows around every run. The download service is built on first use, so the distribution server is
 * looked up only when something is fetched. With lAutoDownload set, exec marks and downloads both
 * tabs unattended and gathers every failure into one warning.
 */
#include "catalogs/cat_sat_down.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "data/catsat_readers.h"
#include "data/catsat_shipped.h"
#include "foundation/boxes/message_box.h"
#include "foundation/ftp/signed_list.h"
#include "foundation/jobs/background_job.h"
#include "foundation/logs/debug.h"
#include "ui/array_browse.h"
#include "ui/buttons.h"
#include "ui/panels.h"

namespace noravik::catalogs {

namespace {

using core::Value;

// The "D" column as a check box, marked when the row is.
class MarkDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Draws the cell's background and selection with its text cleared, then a check box centred in
  // the cell, checked only when the cell reads "Sí".
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    cell.text.clear();
    QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
    QStyleOptionButton box;
    box.rect = style->subElementRect(QStyle::SE_CheckBoxIndicator, &box, cell.widget);
    box.rect.moveCenter(option.rect.center());
    box.state = QStyle::State_Enabled |
                (index.data(Qt::DisplayRole).toString() == QStringLiteral("Sí") ? QStyle::State_On
                                                                                : QStyle::State_Off);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, cell.widget);
  }
};

// Column numbers in the array are 1-based (nIndex 1 to 4), while the delegate goes on view column
// 0, which is the same first column; only that column is logical ('L').
ui::TArrayBrowse* makeGrid(QWidget* parent) {
  auto* grid = new ui::TArrayBrowse(parent);
  int index = 0;
  for (const char* header : {"D", "Descripción", "Archivo", "Estado"}) {
    ui::TArrayBrwColumn c;
    c.cHeader = QString::fromUtf8(header);
    c.nIndex = ++index;
    c.cType = index == 1 ? 'L' : 'C';
    grid->AddColumn(c);
  }
  grid->setItemDelegateForColumn(0, new MarkDelegate(grid));
  return grid;
}

// The mark as wide as its check box, the texts as wide as the longest of each, the state to the end.
void fitColumns(ui::TArrayBrowse& grid) {
  // Twice the font's line height leaves room for the check box that MarkDelegate draws.
  grid.setColumnWidth(0, grid.fontMetrics().height() * 2);
  for (int c = 1; c < 4; ++c) grid.resizeColumnToContents(c);
  grid.horizontalHeader()->setStretchLastSection(true);
}

Value rowsOf(const std::vector<data::CatalogListRow>& rows) {
  Value out = Value::array();
  for (const auto& r : rows)
    out.asArray().push_back(
        Value::array({Value(r.selected), Value(r.description), Value(r.file), Value(r.state)}));
  return out;
}

// A mark that is not logical reads as unmarked, and a row with fewer than four cells or a non-text
// state gets an empty state.
std::vector<data::CatalogListRow> listOf(const Value& rows) {
  std::vector<data::CatalogListRow> out;
  for (const auto& r : rows.asArray()) {
    const auto& a = r.asArray();
    out.push_back({a[0].isLogical() && a[0].asLogical(), a[1].asText(), a[2].asText(),
                   a.size() > 3 && a[3].isText() ? a[3].asText() : std::string()});
  }
  return out;
}

}  // namespace

// Each optional left empty takes the shipped folders, manifest and maker key here; only the server
// stays empty until service() needs it.
zCatSATDown::zCatSATDown(QWidget* owner, std::optional<foundation::DistributionServer> server,
                         std::optional<data::CatalogFolders> folders,
                         std::optional<data::StylesheetManifest> manifest,
                         std::optional<std::string> makerKey)
    : QDialog(owner),
      server_(std::move(server)),
      folders_(folders
                   ? *folders
                   : data::CatalogFolders{data::driversFolder(), data::catalogFolder(), data::xsltFolder()}),
      manifest_(manifest ? *manifest : data::shippedStylesheetManifest()),
      makerKey_(makerKey ? *makerKey : foundation::makerPublicKey()) {
  setWindowTitle(QStringLiteral("Catálogos y Esquemas"));
  auto* layout = new QVBoxLayout(this);
  auto* banner = new QLabel(QStringLiteral("Actualización de Catálogos y Esquemas"), this);
  QFont f = banner->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.4);
  banner->setFont(f);
  layout->addWidget(banner);

  auto* toolbar = new ui::TToolBar(this);
  connect(toolbar->addAction(QStringLiteral("Todos")), &QAction::triggered, this, [this] { MarkAll(true); });
  connect(toolbar->addAction(QStringLiteral("Ninguno")), &QAction::triggered, this,
          [this] { MarkAll(false); });
  connect(toolbar->addAction(QStringLiteral("Actualizar")), &QAction::triggered, this,
          [this] { ActualizaCatalogo(true); });
  layout->addWidget(toolbar);

  tabs_ = new ui::TTabCtrl(this);
  catalogGrid_ = makeGrid(tabs_);
  schemaGrid_ = makeGrid(tabs_);
  tabs_->addTab(catalogGrid_, QStringLiteral("Catálogos"));
  tabs_->addTab(schemaGrid_, QStringLiteral("Esquemas"));
  layout->addWidget(tabs_, 1);
  for (auto* grid : {catalogGrid_, schemaGrid_}) {
    grid->SetArray(grid == catalogGrid_ ? aCatSAT : aSchemasSAT);
    connect(grid, &QTableView::doubleClicked, this, [this, grid](const QModelIndex& index) {
      if (index.column() == 0 && grid == &currentGrid()) Toggle(grid->CurrentRow());
    });
  }

  status_ = new QLabel(this);
  progress_ = new QProgressBar(this);
  status_->hide();
  progress_->hide();
  layout->addWidget(status_);
  layout->addWidget(progress_);

  auto* buttons = new QHBoxLayout;
  stop_ = new ui::TButton(QStringLiteral("Detener"), this);
  stop_->hide();
  buttons->addWidget(stop_);
  buttons->addStretch(1);
  download_ = new ui::TButton(QStringLiteral("&Descargar"), this);
  close_ = new ui::TButton(QStringLiteral("&Cerrar"), this);
  buttons->addWidget(download_);
  buttons->addWidget(close_);
  layout->addLayout(buttons);
  resize(820, 540);

  connect(download_, &QPushButton::clicked, this, [this] { BtnCatSatClick(); });
  // Result 2 is the same value exec returns for the unattended run; the click does nothing while a
  // job runs.
  connect(close_, &QPushButton::clicked, this, [this] {
    if (!running_) done(2);
  });
  connect(stop_, &QPushButton::clicked, this, [this] { CancelDownload(); });
}

zCatSATDown::~zCatSATDown() = default;

// If distributionServer() or the service's constructor throws, service_ stays null and the next
// call tries again; runInBackground catches the exception and returns false.
data::CatalogDownloadService& zCatSATDown::service() {
  if (!service_) {
    if (!server_) server_ = foundation::distributionServer();
    service_ = std::make_unique<data::CatalogDownloadService>(*server_, folders_, manifest_, makerKey_);
  }
  return *service_;
}

core::Value& zCatSATDown::currentRows() {
  return tabs_->currentIndex() == 1 ? aSchemasSAT : aCatSAT;
}
ui::TArrayBrowse& zCatSATDown::currentGrid() const {
  return tabs_->currentIndex() == 1 ? *schemaGrid_ : *catalogGrid_;
}

// The list is refreshed once per dialog. It is downloaded again when the run is unattended or when
// catalogos.txt is missing from the drivers folder; otherwise it is only read.
int zCatSATDown::exec() {
  if (!initialised_) {
    initialised_ = true;
    std::error_code ec;
    ActualizaCatalogo(lAutoDownload || !std::filesystem::exists(folders_.drivers / "catalogos.txt", ec));
  }
  if (!lAutoDownload) return QDialog::exec();
  show();
  // Each tab is made current in turn, because MarkAll and BtnCatSatClick work on the current tab.
  for (int tab : {0, 1}) {
    tabs_->setCurrentIndex(tab);
    MarkAll(true);
    BtnCatSatClick();
  }
  hide();
  if (!pending_.empty()) {
    std::string text = "Actualización de Catálogos y Esquemas: no se instaló todo lo publicado:";
    for (const std::string& line : pending_) text += "\r\n- " + line;
    pending_.clear();
    foundation::ZMSGWARNING(text);
  }
  // The unattended run never enters the dialog's own event loop, so the result is set by hand.
  setResult(2);
  return 2;
}

// Unattended, failures are gathered into pending_ for the single warning exec shows. Otherwise a
// run with no failures shows `done`, or nothing when it is empty, as after a list refresh.
// Failures are listed under `done`, or under a note that the previous list is kept when `done` is
// empty.
void zCatSATDown::report(const std::string& done) {
  const std::vector<std::string> failures = service_ ? service_->failures() : std::vector<std::string>{};
  if (lAutoDownload) {
    data::addFailuresOnce(pending_, failures);
    return;
  }
  if (failures.empty()) {
    if (!done.empty()) foundation::ZMSGINFO(done);
    return;
  }
  std::string text =
      done.empty() ? std::string("No se pudo actualizar la lista de catálogos; se conserva la anterior:")
                   : done + "\r\n\r\nNo se instaló todo lo marcado:";
  for (const std::string& line : failures) text += "\r\n- " + line;
  foundation::ZMSGWARNING(text);
}

// Blocks the caller while `work` runs on a background job, with the buttons disabled and the
// progress shown. Returns whether the job succeeded, or false when the service cannot be built.
bool zCatSATDown::runInBackground(
    const std::function<Value(data::CatalogDownloadService&, foundation::JobControl&)>& work, int steps,
    const QString& title) {
  data::CatalogDownloadService* svc = nullptr;
  try {
    svc = &service();
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Error ") + e.what());
    return false;
  }
  running_ = true;
  download_->setEnabled(false);
  close_->setEnabled(false);
  stop_->show();
  status_->setText(title);
  status_->show();
  progress_->setRange(0, steps);
  progress_->setValue(0);
  progress_->show();
  // The job and the loop are locals. job_ points at the job only for this run, so Detener can
  // cancel it, and it is cleared before returning.
  foundation::BackgroundJob job;
  job_ = &job;
  QEventLoop loop;
  connect(&job, &foundation::BackgroundJob::progressed, this,
          [this](qint64 done, qint64 total, const QString& text) {
            // A total of zero keeps the range the caller set; ActualizaCatalogo passes 0 steps,
            // which a QProgressBar shows as busy.
            if (total > 0) progress_->setRange(0, static_cast<int>(total));
            progress_->setValue(static_cast<int>(done));
            if (!text.isEmpty()) status_->setText(text);
          });
  connect(&job, &foundation::BackgroundJob::finished, &loop, &QEventLoop::quit);
  job.start([&](foundation::JobControl& control) { return work(*svc, control); }, [svc] { svc->cancel(); });
  // The loop is entered only while the job is still running; wait() then collects the result in
  // either case.
  if (job.isRunning()) loop.exec();
  Value result = job.wait();
  job_ = nullptr;
  stop_->hide();
  status_->hide();
  progress_->hide();
  download_->setEnabled(true);
  close_->setEnabled(true);
  running_ = false;
  return foundation::BackgroundJob::succeeded(result);
}

void zCatSATDown::CancelDownload() {
  if (job_) job_->cancel();
}

void zCatSATDown::ActualizaCatalogo(bool download) {
  if (download) {
    runInBackground(
        [](data::CatalogDownloadService& s, foundation::JobControl&) { return Value(s.downloadList()); }, 0,
        QStringLiteral("Armando  Catálogos: \n\nEspere..."));
    report({});
  }
  std::vector<data::CatalogListRow> catalogs, schemas;
  // A separate reader with a default server reads the list, so the grids still fill when service()
  // could not be built.
  data::CatalogDownloadService reader(foundation::DistributionServer{}, folders_, manifest_);
  reader.readList(catalogs, schemas);
  aCatSAT = rowsOf(catalogs);
  aSchemasSAT = rowsOf(schemas);
  catalogGrid_->SetArray(aCatSAT);
  schemaGrid_->SetArray(aSchemasSAT);
  fitColumns(*catalogGrid_);
  fitColumns(*schemaGrid_);
}

void zCatSATDown::BtnCatSatClick() {
  bool stylesheets = tabs_->currentIndex() == 1;
  Value& rows = currentRows();
  // The rows are copied into a shared list that the worker owns for the run; the tab's array is
  // not touched until the job ends.
  auto list = std::make_shared<std::vector<data::CatalogListRow>>(listOf(rows));
  const std::string prefix = stylesheets ? "Descargando Esquema: \n" : "Descargando Catálogos: \n";
  // Steps is one more than the number of rows. With three rows it is 4, and the callback reports
  // step + 1, so the service's step 0 shows as 1 of 4.
  int steps = 1 + static_cast<int>(list->size());
  runInBackground(
      [list, stylesheets, prefix, steps](data::CatalogDownloadService& s, foundation::JobControl& control) {
        // Returning false tells the service to stop once Detener has cancelled the job.
        auto progress = [&](int step, const std::string& text) {
          control.progress(step + 1, steps, prefix + text + "\n\nEspere...");
          return !control.cancelled();
        };
        int placed =
            stylesheets ? s.downloadStylesheets(*list, progress) : s.downloadCatalogs(*list, progress);
        return Value(placed);
      },
      steps, QStringLiteral("Descargando Catálogos: \n\n\nEspere..."));
  // States are read again from the files in the folder whether or not the run succeeded, so a
  // cancelled or failed download shows what is actually there.
  for (auto& r : *list)
    r.state = data::satFileState(stylesheets ? folders_.xslt : folders_.catalogs, r.file, stylesheets);
  rows = rowsOf(*list);
  currentGrid().SetArray(rows);
  report("Descargas Finalizadas");
}

void zCatSATDown::MarkAll(bool on) {
  Value& rows = currentRows();
  for (auto& r : rows.asArray()) r.asArray()[0] = Value(on);
  currentGrid().Refresh();
}

// `row` is 1-based, as CurrentRow gives it. Out-of-range rows are ignored, and a mark that is not
// logical toggles to true.
void zCatSATDown::Toggle(int row) {
  Value& rows = currentRows();
  if (row < 1 || row > static_cast<int>(rows.asArray().size())) return;
  auto& flag = rows.asArray()[static_cast<size_t>(row - 1)].asArray()[0];
  flag = Value(!(flag.isLogical() && flag.asLogical()));
  currentGrid().Refresh();
}

}  // namespace noravik::catalogs
