#pragma once

#include <QDialog>
#include <QLabel>
#include <memory>
#include <string>
#include <vector>

#include "shell/rights_tree.h"
#include "shell/user_session.h"
#include "ui/buttons.h"
#include "ui/edits.h"
#include "ui/lists.h"
#include "ui/panels.h"
#include "ui/tree_view.h"

namespace noravik::shell {

// "Control de Accesos": creates, edits, duplicates and deletes users for the logged-in user of the
// session, under the rules of UserAdmin. The rights tree is built from the rows the main window gives
// (menu, toolbar and extra rights); row k is tree item k.
class ZUserControl : public QDialog {
  Q_OBJECT
 public:
  ZUserControl(UserSession& session, std::vector<RightsRow> rows, QWidget* parent = nullptr);
  ~ZUserControl() override;

  std::vector<RightsRow> aOptions;
  bool lChanged = false;
  bool lKeyChanged = false;
  bool lUserOpen = false;
  std::unique_ptr<ZUser> oUser;

  ui::TComboBox* oUsuario;
  ui::TEdit* oClave;
  ui::TComboBox* oCBxLevel;
  ui::TGlassBtn* oBtnCambiar;
  ui::TGlassBtn* oBtnBorrar;
  ui::TGlassBtn* oBtnDuplicar;
  ui::TGlassBtn* oBtnGrabar;
  ui::TGlassBtn* oBtnCerrar;
  ui::TGlassBtn* oBtnExportaLlave;
  ui::TGlassBtn* oBtnImportaLlave;
  ui::TGlassBtn* oBtnTodos;
  ui::TGlassBtn* oBtnNinguno;
  ui::TTreeView* oTree;
  ui::TTabCtrl* oFolder;
  ui::TComboBox* oAlmacen;
  ui::TComboBox* oVendedor;
  ui::TComboBox* oCajero;
  QLabel* oLblAlmacen;

  // The items of the seller and cashier lists ("CLAVE: NOMBRE"); the first item, empty, is added.
  void SetSellers(const std::vector<std::string>& items);
  void SetCashiers(const std::vector<std::string>& items);

  void DataInitialize();
  void Combobox2Change(int index);
  void Combobox2Exit();
  void UserOCheckState();
  void BtnGrabarCheckState();
  void CBxLevelChange(int index);
  void TreeCheckStateChanged(QTreeWidgetItem* item, bool checked);
  // Rows without a right of their own (a menu, or an action its menu governs) show the box of the
  // nearest row above them with a right, or ticked when there is none (the menu gives them to
  // everyone): they are not ticked apart.
  void followNodes();
  void BtnSelecAllClick();
  void BtnSelecNoneClick();
  void BtnCambiarClick();
  bool BtnGrabarClick();
  bool GBtnDuplicarClick();
  bool GBtnBorrarClick();

  // The tree item of row k (0-based).
  QTreeWidgetItem* itemOfRow(size_t k) const;

 private:
  void fillList(ui::TComboBox* list, const std::vector<std::string>& items);
  static void selectCode(ui::TComboBox* list, const std::string& code);
  std::string chosenName() const;
  // Shows why an action was refused, or what it created, and starts the window over.
  bool finishAction(const std::string& error, const std::string& created);
  UserSession& session_;
  std::vector<QTreeWidgetItem*> items_;
  int status_ = 0;
};

// The name "Duplicar Usuario" proposes: trailing digits removed, then "1".
std::string duplicateProposal(const std::string& name);

}  // namespace noravik::shell
