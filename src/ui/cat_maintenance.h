#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/maintenance.h"

namespace noravik::ui {

// Messages of the catalogs' add, edit, delete and purge.
inline constexpr const char* kLeaveRecycleBin = "Salga de la Papelera, para usar esta opción.";
inline constexpr const char* kAddFailed = "Error en alta, proceso abortado.\r\n";
inline constexpr const char* kEditFailed = "Error de actualización, proceso abortado.";
inline constexpr const char* kAskSaveChanges = "¿ Desea guardar los cambios ?";
inline constexpr const char* kAskDeleteSelected = "Desea Eliminar los Registros Seleccionados?";
inline constexpr const char* kAskDeleteCurrent = "Desea Eliminar el Registro Actual?";
inline constexpr const char* kAskPurge = "¿ Desea Eliminar la Información de Forma Permanente ?";
inline constexpr const char* kPurged = "Se ha Eliminado la Información.";
inline constexpr const char* kPurgeFailed =
    "No se pudo Depurar la Información.\r\nAsegurese de Ser el Único Usuario en Línea. y el Único Catálogo "
    "que esté usando.";

// The base of every catalog window: a maintenance window over one catalog table whose rows are added
// and edited in the catalog's modal editor (each save one transaction, with the extra data sets of
// aDataSetZ), deleted into the recycle bin, recalled from it or purged for good, and given a status.
class ZCatMaintenance : public ZMaintenance {
  Q_OBJECT
 public:
  explicit ZCatMaintenance(QWidget* parent = nullptr);

  bool lOnAppend = false;
  bool lDocEdit = true;
  bool lDocNew = true;
  TOptionItem* oMnntoNewItem = nullptr;
  TOptionItem* oMnntoEditItem = nullptr;
  TOptionItem* oMnntoDeleteItem = nullptr;

  std::function<void(ZCatMaintenance&, TForm& editor)> OnPreAppend;
  std::function<void(ZCatMaintenance&, TForm& editor)> OnPostAppend;
  // Answers false to keep the current row.
  std::function<bool(ZCatMaintenance&)> OnPreDelete;
  std::function<void(ZCatMaintenance&, TForm& editor)> OnPostUpdate;
  std::function<void(ZCatMaintenance&, data::TDBFDataSet&)> OnDelete;
  // Asked first about every grid key; 0 ends its handling.
  std::function<int(ZCatMaintenance&, int key, Qt::KeyboardModifiers)> OnBrowseKeyDown;

  // The catalog's editor, not yet shown; the base has none (and then nothing happens).
  virtual std::unique_ptr<TForm> CreateEditor() { return nullptr; }

  void Initialize(QWidget* parent) override;
  void BrowseCreate(TDBBrowse& grid) override;
  bool BrowseKeyDown(TDBBrowse& grid, int key, Qt::KeyboardModifiers mods) override;
  QMenu* BrowseContextMenu(TDBBrowse& grid, const QPoint& pos) override;

  // Add and edit through an editor; true when the row was saved.
  bool AddNew(std::unique_ptr<TForm> editor);
  bool Edit(std::unique_ptr<TForm> editor);
  // Deletes the current row, or the selected rows; answers how many were deleted.
  int Delete();

  // The recycle bin's items (supervisors only, checked when they run).
  bool Recall();
  bool Purge();
  // The list's items (supervisors only).
  void SelectAll();
  void SelectNone();
  bool CopyRecord();
  // Writes the status letter ("A", "B", "S") into STATUS of the current or selected rows.
  bool SetStatus(char letter);

  // The windows other than this one that hold a data set of this window's table.
  std::vector<std::string> OtherHolders() const;

 private:
  bool refusedInRecycleBin();
  bool saveAll(const char* failure, bool withDetail);
};

}  // namespace noravik::ui
