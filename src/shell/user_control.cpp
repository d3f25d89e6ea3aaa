/*
 * The user-control window lists the user files in oUsuario, with item 0 standing for a new user.
 * It loads the chosen user into oUser and mirrors that user's rights in a tree built from
 * aOptions, where row k is items_[k]. The level and the seller and cashier codes are shown in
 * combo boxes. Edits change only oUser and the flags lChanged and lKeyChanged. Grabar, Duplicar
 * and Eliminar hand the work to UserAdmin, acting as the session's current user, and on success
 * reload the whole window through DataInitialize. A user logged in at another terminal is shown,
 * but the editing controls and Grabar stay disabled. Tree signals are blocked whenever the code
 * sets ticks itself, so only a click by the user reaches TreeCheckStateChanged.
 */
#include "shell/user_control.h"

#include <set>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/boxes/answers.h"
#include "foundation/boxes/fonts.h"
#include "foundation/boxes/message_box.h"
#include "platform/core/letter_case.h"
#include "platform/crypto/secret_store.h"
#include "shell/company_key_dialogs.h"
#include "shell/user_admin.h"
#include "shell/user_password.h"

namespace noravik::shell {

namespace {

// Index 0 of oUsuario always holds this entry; the code tests the index (<= 0), and chosenName
// trims the padding.
const QString kNew = QStringLiteral("Nuevo          ");
// Entry i stands for level i + 1, so the five entries cover levels 1 to 5, the range ZUser::Save
// accepts.
const char* const kLevels[] = {"General", "Gerencia", "Administrador", "Propietario", "Supervisor"};
// What the password field shows for a user who has one: the password itself is never known here.
const QString kMasked = QStringLiteral("********");

std::string askName(const std::string& title, const std::string& proposal) {
  // The box edits as many characters as the value has: a name has up to 20.
  std::string padded = proposal;
  // For example, the proposal "ANA1" becomes "ANA1" followed by 16 spaces; a longer proposal keeps
  // its length.
  padded.resize(std::max<size_t>(padded.size(), 20), ' ');
  core::Value value{padded};
  foundation::MsgEditOptions options;
  options.picture = "@!";
  options.title = title;
  options.prompt = "Ingrese el Nombre del Nuevo Usuario:";
  // A cancelled box answers empty text, which every caller treats as giving up.
  if (!foundation::MSGEDIT(value, options)) return {};
  // The text is turned to capitals and trimmed at both ends: "  ana " gives "ANA". An entry of
  // blanks gives empty text, the same as a cancel.
  std::string name = core::upperLetters(value.toDisplay());
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(name.begin());
  return name;
}

ui::TGlassBtn* glass(const QString& text, const QColor& pane, QWidget* parent) {
  auto* button = new ui::TGlassBtn(text, parent);
  button->SetPane(pane, Qt::white);
  return button;
}

}  // namespace

// "CAJA12" gives "CAJA1", "ANA" gives "ANA1" and "123" gives "1".
std::string duplicateProposal(const std::string& name) {
  std::string stem = name;
  while (!stem.empty() && stem.back() >= '0' && stem.back() <= '9') stem.pop_back();
  return stem + "1";
}

ZUserControl::ZUserControl(UserSession& session, std::vector<RightsRow> rows, QWidget* parent)
    : QDialog(parent), aOptions(std::move(rows)), session_(session) {
  setWindowTitle(QStringLiteral("Control de Accesos"));
  setFixedSize(784, 561);

  auto* banner = new QLabel(QStringLiteral("Control de Usuarios"), this);
  banner->setFont(foundation::programFont("Times New Roman", 24, 700));
  banner->setStyleSheet(
      QStringLiteral("color: white; background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #4060c0, "
                     "stop:1 #000080);"));

  auto* group = new ui::TGroupBox(QStringLiteral("Usuario:"), this);
  oUsuario = new ui::TComboBox(group);
  oClave = new ui::TEdit(group);
  oClave->setReadOnly(true);
  oClave->setEchoMode(QLineEdit::Password);
  oClave->setPlaceholderText(QStringLiteral("Contraseña"));
  oClave->setFont(foundation::programFont("Arial", 14));
  oCBxLevel = new ui::TComboBox(group);
  oCBxLevel->setStyleSheet(QStringLiteral("color: yellow; background: blue;"));
  for (const char* level : kLevels) oCBxLevel->addItem(QString::fromUtf8(level));
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(oUsuario);
  groupLayout->addWidget(oClave);
  groupLayout->addWidget(new QLabel(QStringLiteral("Nivel:"), group));
  groupLayout->addWidget(oCBxLevel);

  oBtnCambiar = glass(QStringLiteral("Cambiar Contraseña"), QColor(0, 64, 160), this);
  oBtnBorrar = glass(QStringLiteral("Eliminar Usuario"), QColor(0, 64, 160), this);
  oBtnDuplicar = glass(QStringLiteral("Duplicar Usuario"), QColor(0, 64, 160), this);
  oBtnGrabar = glass(QStringLiteral("&Grabar"), QColor(0, 128, 0), this);
  oBtnCerrar = glass(QStringLiteral("&Cerrar"), QColor(192, 0, 0), this);
  auto* left = new QVBoxLayout;
  left->addWidget(group);
  left->addWidget(oBtnCambiar);
  left->addWidget(oBtnBorrar);
  left->addWidget(oBtnDuplicar);
  // The company's key moves between workstations only wrapped, by a supervisor.
  oBtnExportaLlave = glass(QStringLiteral("Exportar Llave"), QColor(96, 0, 128), this);
  oBtnImportaLlave = glass(QStringLiteral("Importar Llave"), QColor(96, 0, 128), this);
  // The check is made once, when the window is built, against the session's current user; with no
  // current user both buttons stay disabled.
  const bool supervisor = session_.current() && session_.current()->UsrSupervisor();
  oBtnExportaLlave->setEnabled(supervisor);
  oBtnImportaLlave->setEnabled(supervisor);
  left->addWidget(oBtnExportaLlave);
  left->addWidget(oBtnImportaLlave);
  left->addStretch(1);
  left->addWidget(oBtnGrabar);
  left->addWidget(oBtnCerrar);

  oFolder = new ui::TTabCtrl(this);
  auto* processes = new QWidget(oFolder);
  auto* select = new ui::TGroupBox(QStringLiteral("Seleccionar:"), processes);
  oBtnTodos = glass(QStringLiteral("&Todos"), QColor(0, 64, 160), select);
  oBtnNinguno = glass(QStringLiteral("&Ninguno"), QColor(0, 64, 160), select);
  auto* selectLayout = new QHBoxLayout(select);
  selectLayout->addWidget(oBtnTodos);
  selectLayout->addWidget(oBtnNinguno);
  oTree = new ui::TTreeView(processes);
  oTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  auto* processesLayout = new QVBoxLayout(processes);
  processesLayout->addWidget(select);
  processesLayout->addWidget(oTree, 1);
  oFolder->addTab(processes, QStringLiteral("Control de Procesos"));

  auto* data = new QWidget(oFolder);
  oAlmacen = new ui::TComboBox(data);
  oVendedor = new ui::TComboBox(data);
  oCajero = new ui::TComboBox(data);
  oLblAlmacen = new QLabel(QStringLiteral("Almacén Asignado:"), data);
  auto* dataLayout = new QGridLayout(data);
  dataLayout->addWidget(oLblAlmacen, 0, 0);
  dataLayout->addWidget(oAlmacen, 0, 1);
  dataLayout->addWidget(new QLabel(QStringLiteral("Vendedor Asignado:"), data), 1, 0);
  dataLayout->addWidget(oVendedor, 1, 1);
  dataLayout->addWidget(new QLabel(QStringLiteral("Cajero Asignada:"), data), 2, 0);
  dataLayout->addWidget(oCajero, 2, 1);
  dataLayout->setRowStretch(3, 1);
  oFolder->addTab(data, QStringLiteral("Relacion de Datos"));

  auto* body = new QHBoxLayout;
  body->addLayout(left);
  body->addWidget(oFolder, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(banner);
  layout->addLayout(body, 1);

  // The tree: row k of aOptions is item k, parents before their children.
  for (const RightsRow& row : aOptions) oTree->aItems.push_back(ui::TreeEntry{row.code, {}, {}, {}});
  oTree->CreateFromArray();
  // The loops below pair aOptions[k] with items_[k] and stop at the shorter of the two lists.
  items_ = oTree->allItems();
  // A row without a right of its own is no tick of its own: it shows the one that governs it.
  for (size_t k = 0; k < aOptions.size() && k < items_.size(); ++k)
    if (aOptions[k].id == 0) items_[k]->setFlags(items_[k]->flags() & ~Qt::ItemIsUserCheckable);
  oTree->OnCheckStateChanged = [this](QTreeWidgetItem* item, bool checked) {
    TreeCheckStateChanged(item, checked);
  };
  // Each list gets its empty first item before SetSellers or SetCashiers fill it, so selectCode
  // always has an index 0 to fall back on.
  fillList(oVendedor, {});
  fillList(oCajero, {});
  fillList(oAlmacen, {});

  // activated is emitted only by the user's choice, so the setCurrentIndex calls elsewhere do not
  // reload. The in-use notice comes after the load, because the load is what sets status_.
  connect(oUsuario, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    Combobox2Change(index);
    Combobox2Exit();
  });
  connect(oCBxLevel, qOverload<int>(&QComboBox::activated), this,
          [this](int index) { CBxLevelChange(index); });
  connect(oBtnTodos, &QPushButton::clicked, this, [this] { BtnSelecAllClick(); });
  connect(oBtnNinguno, &QPushButton::clicked, this, [this] { BtnSelecNoneClick(); });
  connect(oBtnCambiar, &QPushButton::clicked, this, [this] { BtnCambiarClick(); });
  connect(oBtnGrabar, &QPushButton::clicked, this, [this] { BtnGrabarClick(); });
  connect(oBtnDuplicar, &QPushButton::clicked, this, [this] { GBtnDuplicarClick(); });
  connect(oBtnBorrar, &QPushButton::clicked, this, [this] { GBtnBorrarClick(); });
  connect(oBtnCerrar, &QPushButton::clicked, this, [this] { done(2); });
  connect(oBtnExportaLlave, &QPushButton::clicked, this, [this] { exportarLlave(session_, this); });
  connect(oBtnImportaLlave, &QPushButton::clicked, this,
          [this] { importarLlave(session_.files(), session_.files().secrets->keyFile(), this); });
  for (ui::TComboBox* list : {oVendedor, oCajero, oAlmacen}) {
    connect(list, qOverload<int>(&QComboBox::activated), this, [this, list](int) {
      // A seller or cashier keeps the first three characters of the item as its code: "007: PEDRO"
      // gives "007". A warehouse keeps the whole text. The empty item gives empty text, which
      // clears the assignment.
      const std::string item = list->currentText().trimmed().toStdString();
      const std::string code = item.substr(0, std::min<size_t>(3, item.size()));
      if (list == oVendedor) oUser->cVendedor = code;
      if (list == oCajero) oUser->cCajero = code;
      if (list == oAlmacen) oUser->cAlmacen = item;
      lChanged = true;
      BtnGrabarCheckState();
    });
  }
  // It runs last, after every connection and list is in place, because it loads the first entry
  // through the same handlers.
  DataInitialize();
}

ZUserControl::~ZUserControl() = default;

QTreeWidgetItem* ZUserControl::itemOfRow(size_t k) const {
  return k < items_.size() ? items_[k] : nullptr;
}

void ZUserControl::fillList(ui::TComboBox* list, const std::vector<std::string>& items) {
  list->clear();
  list->addItem(QString());
  for (const std::string& item : items) list->addItem(QString::fromStdString(item));
}

void ZUserControl::SetSellers(const std::vector<std::string>& items) {
  fillList(oVendedor, items);
}

void ZUserControl::SetCashiers(const std::vector<std::string>& items) {
  fillList(oCajero, items);
}

void ZUserControl::selectCode(ui::TComboBox* list, const std::string& code) {
  // The empty item is the answer both for an empty code and for a code that no item matches.
  list->setCurrentIndex(0);
  if (code.empty()) return;
  for (int i = 1; i < list->count(); ++i) {
    // The first item whose text begins with the code is chosen.
    if (list->itemText(i).startsWith(QString::fromStdString(code))) {
      list->setCurrentIndex(i);
      return;
    }
  }
}

std::string ZUserControl::chosenName() const {
  return oUsuario->currentText().trimmed().toStdString();
}

void ZUserControl::DataInitialize() {
  // The warehouse assignment is not offered: the program keeps one warehouse.
  oLblAlmacen->hide();
  oAlmacen->hide();
  // The names come from the user files in the folder, whether or not each one opens.
  std::vector<std::string> names = session_.files().names();
  std::sort(names.begin(), names.end());
  {
    // While the list is refilled, none of its signals reaches a listener. The selection is then
    // loaded explicitly through Combobox2Change(0).
    QSignalBlocker quiet(oUsuario);
    oUsuario->clear();
    oUsuario->addItem(kNew);
    for (const std::string& name : names) oUsuario->addItem(QString::fromStdString(name));
    oUsuario->setCurrentIndex(0);
  }
  if (oTree->topLevelItemCount() > 0) oTree->setCurrentItem(oTree->topLevelItem(0));
  oFolder->setCurrentIndex(0);
  // The window always starts on the new-user entry, including after every successful save,
  // duplicate or delete.
  Combobox2Change(0);
  oUsuario->setFocus();
}

void ZUserControl::Combobox2Change(int index) {
  // A fresh ZUser for each selection, so nothing of the previous user (rights, password, codes)
  // carries over.
  oUser = std::make_unique<ZUser>(session_.files());
  lUserOpen = false;
  status_ = 0;
  // Every tick is cleared before loading; an entry that fails to open is left with none.
  oTree->ItemChecked(false);
  oClave->clear();
  if (index <= 0) {
    oBtnCambiar->setText(QStringLiteral("Crear Contraseña"));
    oBtnBorrar->setEnabled(false);
    oBtnDuplicar->setEnabled(false);
    oCBxLevel->setCurrentIndex(0);
    selectCode(oVendedor, {});
    selectCode(oCajero, {});
    selectCode(oAlmacen, {});
  } else {
    oUsuario->setCurrentIndex(index);
    oBtnCambiar->setText(QStringLiteral("Cambiar Contraseña"));
    oBtnBorrar->setEnabled(true);
    oBtnDuplicar->setEnabled(true);
    const std::string name = chosenName();
    // status_ is set before Open: a user in use is still read and shown, only not editable.
    if (userLoggedIn(session_.files(), name)) status_ = kStatusInUse;
    lUserOpen = oUser->Open(name);
    // When the user is in use, the failure of Open is not reported here; Combobox2Exit gives the
    // in-use notice instead.
    if (!lUserOpen && status_ == 0) foundation::ZMSGSTOP(oUser->cError);
    if (lUserOpen) {
      for (size_t k = 0; k < aOptions.size() && k < items_.size(); ++k) {
        if (aOptions[k].id == 0) continue;
        // The blocker lives for one row only; while it does, setCheckState does not run the
        // propagation in TreeCheckStateChanged.
        QSignalBlocker quiet(oTree);
        items_[k]->setCheckState(0, oUser->ItemEnabled(aOptions[k].id) ? Qt::Checked : Qt::Unchecked);
      }
      // Open accepts only levels 1 to 5, so the index stays within 0 to 4.
      oCBxLevel->setCurrentIndex(oUser->nLevel - 1);
      // The mask is shown for any stored password, legacy kinds included; a user without one shows
      // the placeholder.
      if (oUser->passwordKind() != ZUser::Password::None) oClave->setText(kMasked);
      selectCode(oVendedor, oUser->cVendedor);
      selectCode(oCajero, oUser->cCajero);
      selectCode(oAlmacen, oUser->cAlmacen);
    }
  }
  followNodes();
  // Loading is not an edit, so the flags are cleared after the widgets have been set from the
  // file.
  lChanged = false;
  lKeyChanged = false;
  UserOCheckState();
  // An opened user can be saved unchanged; the new-user entry needs a change first, and a user in
  // use never can.
  BtnGrabarCheckState();
}

void ZUserControl::Combobox2Exit() {
  if (status_ == kStatusInUse)
    foundation::ZMSGINFO("El usuario está siendo usado en una terminal.\r\nVerifique y Reintente");
}

void ZUserControl::UserOCheckState() {
  const bool editable = status_ != kStatusInUse;
  // oBtnBorrar and oBtnDuplicar are not in this list; they stay as Combobox2Change left them, and
  // UserAdmin refuses a logged-in user.
  for (QWidget* w : std::initializer_list<QWidget*>{oCBxLevel, oTree, oBtnTodos, oBtnNinguno, oVendedor,
                                                    oCajero, oAlmacen, oBtnCambiar})
    w->setEnabled(editable);
}

void ZUserControl::BtnGrabarCheckState() {
  oBtnGrabar->setEnabled(status_ != kStatusInUse && (lChanged || lUserOpen));
}

void ZUserControl::CBxLevelChange(int index) {
  // The entry at index i is level i + 1: "Supervisor", at index 4, is level 5.
  oUser->nLevel = index + 1;
  lChanged = true;
  BtnGrabarCheckState();
}

void ZUserControl::TreeCheckStateChanged(QTreeWidgetItem* item, bool checked) {
  QSignalBlocker quiet(oTree);
  auto idOf = [this](QTreeWidgetItem* node) {
    const auto row = std::find(items_.begin(), items_.end(), node);
    // A node that is not among items_ gives 0, which shares with no row.
    return row == items_.end() ? 0 : aOptions[static_cast<size_t>(row - items_.begin())].id;
  };
  // What the tree shows is what is saved and read back: rows sharing a right are one box; an item
  // needs the menus that lead to it; a menu taken away takes away everything under it.
  const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
  // A worklist with a done set, so rows that lead to each other through a shared id or a parent
  // are each handled once. Ticking a row ticks every row with the same id and, for each of those,
  // its ancestors up to the root. Unticking a row unticks every row with the same id and all of
  // their descendants. Children are never ticked and parents never unticked.
  std::vector<QTreeWidgetItem*> pending = {item};
  std::set<QTreeWidgetItem*> done;
  while (!pending.empty()) {
    QTreeWidgetItem* node = pending.back();
    pending.pop_back();
    if (!done.insert(node).second) continue;
    node->setCheckState(0, state);
    if (const int id = idOf(node); id != 0)
      for (size_t k = 0; k < aOptions.size() && k < items_.size(); ++k)
        if (aOptions[k].id == id) pending.push_back(items_[k]);
    if (checked) {
      if (node->parent()) pending.push_back(node->parent());
    } else {
      for (int i = 0; i < node->childCount(); ++i) pending.push_back(node->child(i));
    }
  }
  // Rows without an id then take their parent's state, whatever the walk set on them.
  followNodes();
  lChanged = true;
  BtnGrabarCheckState();
}

void ZUserControl::followNodes() {
  QSignalBlocker quiet(oTree);
  // Parents come before their children, so a row without a right reads a settled box above it.
  for (size_t k = 0; k < aOptions.size() && k < items_.size(); ++k) {
    if (aOptions[k].id != 0) continue;
    QTreeWidgetItem* parent = items_[k]->parent();
    // A top-level menu row with id 0 is always shown ticked; one under an unticked row shows
    // unticked.
    items_[k]->setCheckState(0, parent ? parent->checkState(0) : Qt::Checked);
  }
}

void ZUserControl::BtnSelecAllClick() {
  // ItemChecked ticks every item, including the rows made uncheckable; followNodes then settles
  // those from their parents.
  oTree->ItemChecked(true);
  followNodes();
  lChanged = true;
  BtnGrabarCheckState();
}

void ZUserControl::BtnSelecNoneClick() {
  // After "Ninguno", top-level rows without an id are ticked again by followNodes, since they have
  // no right to take away.
  oTree->ItemChecked(false);
  followNodes();
  lChanged = true;
  BtnGrabarCheckState();
}

void ZUserControl::BtnCambiarClick() {
  const bool isNew = oUsuario->currentIndex() <= 0;
  const ZUser* actor = session_.current();
  // A new user never asks for a current password. For an existing user it is asked unless
  // UserAdmin says otherwise, and always when there is no current user.
  const bool asksOthers = !isNew && (!actor || UserAdmin(*actor).needsCurrentPassword(chosenName()));
  const ZUser::Password kind = oUser->passwordKind();
  if (asksOthers && (kind == ZUser::Password::None || kind == ZUser::Password::LegacyCipher)) {
    // Nothing to check the current password against: only a supervisor gives this user a password.
    foundation::ZMSGSTOP("Sólo un supervisor puede asignar la contraseña de este usuario.");
    return;
  }
  const bool askCurrent = asksOthers;
  TUserPassw window(*oUser, askCurrent, isNew ? QString() : QString::fromStdString(chosenName()), this);
  // Only an accepted password window (result 1) changes anything. The new password is hashed into
  // oUser and is written only by Grabar.
  if (foundation::runMsgDialog(window, false) != 1) return;
  std::string fresh = window.newPassword();
  oUser->SetPassword(fresh);
  crypto::cleanse(fresh);
  oClave->setText(kMasked);
  lKeyChanged = true;
  lChanged = true;
  BtnGrabarCheckState();
}

bool ZUserControl::BtnGrabarClick() {
  const ZUser* actor = session_.current();
  // Without a logged-in user nothing is saved and false is the answer.
  if (!actor) return false;
  const bool isNew = oUsuario->currentIndex() <= 0;
  std::string name;
  if (isNew) {
    // A new user needs a password set in this window through Cambiar (a Hashed one) before a name
    // is asked. This way a user file is never created without a password.
    if (oUser->passwordKind() != ZUser::Password::Hashed) {
      foundation::ZMSGSTOP("Ingrese la Contraseña no ha sido Ingresada.\r\nUse la opción Cambiar Contraseña");
      return false;
    }
    // A cancelled name box leaves oUser as edited, so the user can try Grabar again.
    name = askName("Usuario Nuevo:", {});
    if (name.empty()) return false;
  } else {
    name = chosenName();
  }
  oUser->cName = name;
  // The level is taken from the combo box as it stands, not from what CBxLevelChange last stored.
  oUser->nLevel = oCBxLevel->currentIndex() + 1;
  // Rights no row of the tree carries are stored refused; rows sharing an id show one box.
  oUser->OptionsDisable();
  for (size_t k = 0; k < aOptions.size() && k < items_.size(); ++k)
    if (aOptions[k].id != 0) oUser->ItemSet(aOptions[k].id, items_[k]->checkState(0) == Qt::Checked);
  // The name is passed on every save, so the message naming the user appears after an edit as well
  // as after a creation.
  return finishAction(UserAdmin(*actor).saveUser(*oUser, isNew), name);
}

bool ZUserControl::finishAction(const std::string& error, const std::string& created) {
  if (!error.empty()) {
    foundation::ZMSGSTOP(error);
    return false;
  }
  if (!created.empty()) foundation::ZMSGINFO("Se crearon accesos al usuario: " + created);
  // Reloading shows a new or removed name in the list and puts the window back on the new-user
  // entry.
  DataInitialize();
  return true;
}

bool ZUserControl::GBtnDuplicarClick() {
  const ZUser* actor = session_.current();
  // The new-user entry has no file to duplicate or delete.
  if (!actor || oUsuario->currentIndex() <= 0) return false;
  const std::string name = askName("Duplicar Usuario:", duplicateProposal(chosenName()));
  if (name.empty()) return false;
  return finishAction(UserAdmin(*actor).duplicateUser(chosenName(), name), name);
}

bool ZUserControl::GBtnBorrarClick() {
  const ZUser* actor = session_.current();
  if (!actor || oUsuario->currentIndex() <= 0) return false;
  const std::string name = chosenName();
  // The question comes before UserAdmin is asked. An empty second argument means no message
  // follows a successful delete.
  if (!foundation::ZMSGYESNO(" ¿ Desea Eliminar el Usuario: \r\n" + name + " ? ")) return false;
  return finishAction(UserAdmin(*actor).deleteUser(name), {});
}

}  // namespace noravik::shell
