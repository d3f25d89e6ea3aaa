#pragma once

#include <QDialog>
#include <memory>
#include <optional>

#include "data/catsat_download.h"
#include "foundation/jobs/background_job.h"
#include "platform/core/value.h"

class QLabel;
class QProgressBar;

namespace noravik::ui {
class TArrayBrowse;
class TButton;
class TTabCtrl;
}  // namespace noravik::ui

namespace noravik::catalogs {

// "Catálogos y Esquemas": lists the catalogs and SAT stylesheets of the server's catalog list and
// downloads the marked ones. The transfers run off the window's thread with their progress shown in
// the window and a button to stop them. A file that fails its checks (the maker's signed list, its
// form) is not installed and the window says which and why: at the end of a download from the menu,
// once at the end of the unattended run (lAutoDownload), which otherwise fetches every row of both
// tabs and closes by itself, saying nothing.
class zCatSATDown : public QDialog {
  Q_OBJECT
 public:
  // `server` empty: the distribution server of the settings; `makerKey` empty: the maker's key the
  // program carries.
  explicit zCatSATDown(QWidget* owner = nullptr,
                       std::optional<foundation::DistributionServer> server = std::nullopt,
                       std::optional<data::CatalogFolders> folders = std::nullopt,
                       std::optional<data::StylesheetManifest> manifest = std::nullopt,
                       std::optional<std::string> makerKey = std::nullopt);
  ~zCatSATDown() override;

  bool lAutoDownload = false;
  // Rows {selected, description, file} of each tab.
  core::Value aCatSAT = core::Value::array();
  core::Value aSchemasSAT = core::Value::array();

  int exec() override;

  // Reads the catalog list, downloading it first when asked; rebuilds both grids.
  void ActualizaCatalogo(bool download);
  // Downloads the marked rows of the current tab.
  void BtnCatSatClick();
  // Marks or clears every row of the current tab; toggles one row.
  void MarkAll(bool on);
  void Toggle(int row);

  ui::TTabCtrl& tabs() const { return *tabs_; }
  ui::TArrayBrowse& catalogGrid() const { return *catalogGrid_; }
  ui::TArrayBrowse& schemaGrid() const { return *schemaGrid_; }
  // Asks a running download to stop.
  void CancelDownload();

 private:
  data::CatalogDownloadService& service();
  bool runInBackground(
      const std::function<core::Value(data::CatalogDownloadService&, foundation::JobControl&)>& work,
      int steps, const QString& title);
  core::Value& currentRows();
  // Shows the failures of the last run (from the menu) or keeps them for the end of the unattended
  // run; `done` opens the box of a download from the menu.
  void report(const std::string& done);
  ui::TArrayBrowse& currentGrid() const;

  std::optional<foundation::DistributionServer> server_;
  data::CatalogFolders folders_;
  data::StylesheetManifest manifest_;
  std::string makerKey_;
  std::vector<std::string> pending_;  // failures of the unattended run, shown once at its end
  std::unique_ptr<data::CatalogDownloadService> service_;
  bool initialised_ = false;
  bool running_ = false;
  ui::TTabCtrl* tabs_ = nullptr;
  ui::TArrayBrowse* catalogGrid_ = nullptr;
  ui::TArrayBrowse* schemaGrid_ = nullptr;
  ui::TButton* download_ = nullptr;
  ui::TButton* close_ = nullptr;
  ui::TButton* stop_ = nullptr;
  QLabel* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  foundation::BackgroundJob* job_ = nullptr;
};

}  // namespace noravik::catalogs
