#pragma once

#include <memory>
#include <string>

#include "ui/cat_maintenance.h"
#include "ui/window_registry.h"

namespace noravik::catalogs {

// The right to open the customer catalog, and those of its actions, checked when each runs.
inline constexpr int kRightCustomers = 108;
inline constexpr int kRightCustomerNew = 186;
inline constexpr int kRightCustomerEdit = 187;
inline constexpr int kRightCustomerDelete = 188;

// Window classes the customer catalog opens through the registry (registered by the folders that
// own them); while one is not registered its item stays disabled. The window is passed as parent.
inline constexpr const char* kStatementClass = "CxCEstadoCuenta";
inline constexpr const char* kCollectionsClass = "CxCCobranzas";
inline constexpr const char* kSalesRelationClass = "CxCRelacionVentas";
inline constexpr const char* kAdjustBalancesClass = "Ajustar Saldos";

// The customer catalog: the customers under status tabs in one of two views, key search zero-filled
// in the "Clave" order, new / edit / delete through the customer editor, and the process list.
class TClientes : public ui::ZCatMaintenance {
  Q_OBJECT
 public:
  explicit TClientes(QWidget* parent = nullptr);
  ~TClientes() override;

  // The registry the process list opens its windows through (none: those items stay disabled).
  ui::WindowRegistry* oRegistry = nullptr;
  // A clone of the invoices, where the customers' purchases of the month and the year are read (none:
  // the customers' own accumulators are shown).
  std::shared_ptr<data::TDBFDataSet> oFacturas;

  std::unique_ptr<ui::TForm> CreateEditor() override;
  void Initialize(QWidget* parent) override;
  void BrowseCreate(ui::TDBBrowse& grid) override;
  void BrwSeek(ui::TDBBrowse& grid, const QString& text) override;

  // Seeks a typed key (zero-filled when the order is "Clave"); true when found.
  bool ClienteSeek(const QString& text);
  // The selected customer's key, trimmed.
  std::string SelectedKey() const;
  // "Importar de Excel": the import dialog over a clone of this window's data set.
  void ImportFromExcel();

 private:
  void addColumns(ui::TDBBrowse& grid);
  void launch(const char* windowClass);
  bool registered(const char* windowClass) const;
  void tabChanged(int index);
};

// Registers "TClientes" (a clone of the company's customer table) with the registry.
void registerCustomerWindows(ui::WindowRegistry& registry);

}  // namespace noravik::catalogs
