/*
 * Builds the three modal dialogs a data grid opens: the column chooser, the saved-views list and
 * the grid font. Each is a stack-local QDialog with fixed geometry, run to its end through
 * runMsgDialog, so button lambdas may capture locals by reference. Results go back only through
 * the caller's reference arguments, and only on the paths that return true. The two dialogs that
 * take a GridViewFiles still work without one; nothing is then read or stored.
 */
#include "ui/grid_dialogs.h"

#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include "foundation/boxes/answers.h"
#include "foundation/boxes/message_box.h"
#include "foundation/boxes/style.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/loaders.h"
#include "ui/buttons.h"
#include "ui/tree_view.h"

namespace noravik::ui {

namespace {

// The coloured strip across the top of a dialog, 32 pixels high and as wide as the dialog; the
// dialog owns and frees it.
QLabel* banner(QDialog& box, const QString& text, int width) {
  auto* label = new QLabel(text, &box);
  label->setObjectName(QStringLiteral("banner"));
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(foundation::bannerStyle(foundation::msgColours(1)));
  label->setGeometry(0, 0, width, 32);
  return label;
}

QPushButton* button(QDialog& box, const QString& caption, const char* name, QRect geometry) {
  auto* b = new TButton(caption, &box);
  b->setObjectName(QLatin1String(name));
  b->setGeometry(geometry);
  return b;
}

}  // namespace

bool chooseColumns(QWidget* grid, const std::vector<QString>& headers, std::vector<bool>& visible) {
  QDialog box(grid, Qt::Popup | Qt::FramelessWindowHint);
  box.setObjectName(QStringLiteral("SetColumns"));
  const int rows = std::min<int>(static_cast<int>(headers.size()), 30) + 1;
  const int treeHeight = static_cast<int>(rows * 16.8) + 4;
  box.setFixedSize(201, treeHeight + 34);
  box.move(QCursor::pos());
  auto* tree = new TTreeView(&box);
  tree->setObjectName(QStringLiteral("columns"));
  tree->setGeometry(0, 0, 201, treeHeight);
  std::vector<TreeEntry> entries{{"m1Todos", {}, {}, {}}};
  for (const QString& h : headers) entries.push_back({"i2" + h.toStdString(), {}, {}, {}});
  tree->CreateFromArray(entries);
  tree->expandAll();
  QTreeWidgetItem* all = tree->topLevelItem(0);
  std::vector<bool> marks{std::all_of(visible.begin(), visible.end(), [](bool v) { return v; })};
  marks.insert(marks.end(), visible.begin(), visible.end());
  tree->CheckedFromArray(marks);
  for (int i = 0; i < all->childCount(); ++i) {
    QFont font = all->child(i)->font(0);
    font.setBold(visible[i]);
    all->child(i)->setFont(0, font);
  }
  QObject::connect(tree, &QTreeWidget::itemChanged, tree, [tree, all](QTreeWidgetItem* item, int) {
    if (item == all) tree->ItemChecked(all->checkState(0) == Qt::Checked, {all});
  });
  auto* ok = button(box, QStringLiteral("Aceptar"), "bCheck_Ok", QRect(4, treeHeight + 4, 94, 26));
  auto* cancel = button(box, QStringLiteral("Cancelar"), "bCheck_X", QRect(102, treeHeight + 4, 94, 26));
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &box, &QDialog::reject);
  if (foundation::runMsgDialog(box, false) != QDialog::Accepted) return false;
  std::vector<bool> chosen = tree->Checked2Array();
  for (size_t i = 0; i < visible.size() && i + 1 < chosen.size(); ++i) visible[i] = chosen[i + 1];
  return true;
}

bool showViewsDialog(QWidget* grid, const data::GridViewFiles* files, const std::string& module,
                     std::string& visibility) {
  QDialog box(grid);
  box.setObjectName(QStringLiteral("TBrwViews"));
  box.setWindowTitle(QStringLiteral("Vistas"));
  box.setFixedSize(434, 261);
  banner(box, QStringLiteral("Vista de Datos"), 434);
  auto* newLabel = new QLabel(QStringLiteral("Nuevo:"), &box);
  newLabel->setGeometry(10, 42, 80, 22);
  auto* name = new QLineEdit(&box);
  name->setObjectName(QStringLiteral("name"));
  name->setGeometry(90, 42, 200, 24);
  auto* listLabel =
      new QLabel(QStringLiteral("Vistas Grabadas (") + QString::fromStdString(module) + ")", &box);
  listLabel->setGeometry(10, 72, 280, 22);
  auto* list = new QListWidget(&box);
  list->setObjectName(QStringLiteral("views"));
  list->setGeometry(10, 96, 280, 120);
  auto* personal = new QCheckBox(QStringLiteral("Aplicar Cambios a Usuario"), &box);
  personal->setObjectName(QStringLiteral("personal"));
  personal->setToolTip(
      QStringLiteral("Aplica la vista sólo al usuario actual, sin afectar todos los demás. "));
  personal->setGeometry(10, 224, 280, 24);
  auto* apply = button(box, QStringLiteral("&Aplicar"), "apply", QRect(310, 96, 110, 32));
  auto* save = button(box, QStringLiteral("&Grabar"), "save", QRect(310, 136, 110, 32));
  auto* close = button(box, QStringLiteral("&Cerrar"), "close", QRect(310, 176, 110, 32));
  // "&Grabar" stays disabled until "Nuevo" holds text.
  save->setEnabled(false);
  QObject::connect(name, &QLineEdit::textChanged, save,
                   [save](const QString& t) { save->setEnabled(!t.isEmpty()); });
  try {
    // Without a files object the list offers only "General"; a read failure is logged and keeps
    // the names already added.
    for (const std::string& v : files ? files->views(module) : std::vector<std::string>{"General"})
      list->addItem(QString::fromStdString(v));
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Vistas: ") + e.what());
  }
  if (list->count() > 0) list->setCurrentRow(0);
  QObject::connect(list, &QListWidget::itemDoubleClicked, name,
                   [name](QListWidgetItem* item) { name->setText(item->text()); });
  bool applied = false;
  // Saving stores the grid's current `visibility` under the typed name and closes, but `applied`
  // stays false, so the caller leaves its grid unchanged; a failed save is only logged.
  QObject::connect(save, &QPushButton::clicked, &box, [&] {
    if (files) {
      try {
        files->save(module, name->text().toStdString(), visibility, personal->isChecked());
      } catch (const std::exception& e) {
        foundation::LOGDEBUG(std::string("Vistas: ") + e.what());
      }
    }
    box.accept();
  });
  // Reads the selected view, per user when "Aplicar Cambios a Usuario" is ticked. The dialog
  // closes even when nothing was found; only a found view replaces `visibility` and makes the
  // answer true.
  QObject::connect(apply, &QPushButton::clicked, &box, [&] {
    if (files && list->currentItem()) {
      if (auto saved =
              files->load(module, list->currentItem()->text().toStdString(), personal->isChecked())) {
        visibility = *saved;
        applied = true;
      }
    }
    box.accept();
  });
  QObject::connect(close, &QPushButton::clicked, &box, &QDialog::reject);
  foundation::runMsgDialog(box, false);
  return applied;
}

bool showFontDialog(QWidget* grid, const data::GridViewFiles* files, QFont& font) {
  QDialog box(grid);
  box.setObjectName(QStringLiteral("TBrwConfig"));
  box.setWindowTitle(QStringLiteral("Vistas"));
  box.setFixedSize(552, 313);
  banner(box, QStringLiteral("Configuración de Vistas"), 552);
  (new QLabel(QStringLiteral("Fuente:"), &box))->setGeometry(10, 50, 100, 22);
  auto* face = new QFontComboBox(&box);
  face->setObjectName(QStringLiteral("face"));
  face->setGeometry(120, 50, 260, 26);
  (new QLabel(QStringLiteral("Tamaño Letra:"), &box))->setGeometry(10, 90, 100, 22);
  auto* size = new QSpinBox(&box);
  size->setObjectName(QStringLiteral("size"));
  // Sizes start at 6; a stored size above zero replaces that, and the spin box clamps it to 6
  // through 20.
  size->setRange(6, 20);
  size->setValue(6);
  size->setAlignment(Qt::AlignRight);
  size->setGeometry(120, 90, 80, 26);
  auto* details = new QCheckBox(QStringLiteral("Mostrar desgloses"), &box);
  details->setGeometry(10, 130, 200, 24);
  if (files) {
    if (auto current = files->font()) {
      face->setCurrentFont(QFont(QString::fromStdString(current->face)));
      if (current->size > 0) size->setValue(current->size);
    }
  }
  auto* normal = button(box, QStringLiteral("&Normal"), "normal", QRect(10, 260, 120, 36));
  auto* session = button(box, QStringLiteral("&Esta Sesión"), "session", QRect(140, 260, 120, 36));
  auto* save = button(box, QStringLiteral("&Grabar"), "save", QRect(270, 260, 120, 36));
  auto* close = button(box, QStringLiteral("&Cerrar"), "close", QRect(420, 260, 120, 36));
  // The cached BROWSES_FontName and BROWSES_FontSize values are dropped before the "BROWSES"
  // section is loaded again; without files only the erase happens.
  auto reload = [files] {
    // The user's file is read again so that new grids follow it.
    foundation::APPDATA().erase("BROWSES_FontName");
    foundation::APPDATA().erase("BROWSES_FontSize");
    if (files) foundation::DATAFROMINI(files->userCfg(), std::string("BROWSES"));
  };
  // A failed store is shown to the user, yet the settings are reloaded and the dialog accepts, so
  // the grid still gets the font for this session.
  QObject::connect(save, &QPushButton::clicked, &box, [&] {
    if (files) {
      try {
        files->saveFont({face->currentFont().family().toStdString(), size->value()});
      } catch (const std::exception& e) {
        foundation::ZMSGSTOP(std::string("No se pudo guardar la fuente: ") + e.what());
      }
    }
    reload();
    box.accept();
  });
  // Drops the stored font and reloads as "&Grabar" does; the returned font is still the one on
  // screen.
  QObject::connect(normal, &QPushButton::clicked, &box, [&] {
    if (files) {
      try {
        files->clearFont();
      } catch (const std::exception& e) {
        foundation::ZMSGSTOP(std::string("No se pudo guardar la fuente: ") + e.what());
      }
    }
    reload();
    box.accept();
  });
  // Accepts without storing anything: only the caller's grid gets the font.
  QObject::connect(session, &QPushButton::clicked, &box, &QDialog::accept);
  QObject::connect(close, &QPushButton::clicked, &box, &QDialog::reject);
  if (foundation::runMsgDialog(box, false) != QDialog::Accepted) return false;
  // Every accepted path answers the face and size on screen with normal weight, whatever the
  // face's own weight.
  font = face->currentFont();
  font.setPointSize(size->value());
  font.setWeight(QFont::Normal);
  return true;
}

}  // namespace noravik::ui
