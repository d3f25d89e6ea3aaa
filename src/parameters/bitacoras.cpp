/*
 * Shows action logs in three levels inside one grid: users, then one user's logs, then the lines
 * of one log. The free functions read the users folder: usuariosConBitacora lists .ACZ user files,
 * sesionesDe lists a user's .txt logs in the Bitacoras subfolder, and lineasBitacora reads a log
 * as UTF-8 lines. TBitacoras keeps the current level in nNivel and the direction of the next move
 * in nUpDown. It also remembers the chosen user, log and row, so that DblClick can change level
 * and fill can rebuild the grid from that state.
 */
#include "parameters/bitacoras.h"

#include <sys/stat.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include "parameters/herramientas.h"
#include "platform/core/cp1252.h"
#include "platform/core/letter_case.h"
#include "ui/user_rights.h"

namespace noravik::parameters {

namespace fs = std::filesystem;

namespace {

// Matches the folder name without regard to letter case; an unreadable or missing users folder, or
// no such subfolder, gives an empty path.
fs::path logsFolder(const fs::path& usersFolder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(usersFolder, ec))
    if (e.is_directory(ec) && core::asciiUpper(e.path().filename().string()) == "BITACORAS") return e.path();
  return {};
}

// Uses the file's modification time in local time; a failed stat gives a default-constructed Date.
core::Date fileDate(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  struct tm local {};
  ::localtime_r(&st.st_mtime, &local);
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted to calendar values.
  return core::Date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

QString sizeText(uintmax_t n) {
  // Groups the digits with the Mexican Spanish locale's thousands separator.
  return QLocale(QLocale::Spanish, QLocale::Mexico).toString(static_cast<qulonglong>(n));
}

}  // namespace

std::vector<std::string> usuariosConBitacora(const fs::path& usersFolder, const std::string& viewer,
                                             bool supervisor) {
  // A non-supervisor gets only their own name, without reading the folder, and gets nothing when
  // no name is known.
  if (!supervisor) return viewer.empty() ? std::vector<std::string>{} : std::vector<std::string>{viewer};
  std::vector<std::string> users;
  std::error_code ec;
  // User names are the stems of .ACZ files of any letter case.
  for (const auto& e : fs::directory_iterator(usersFolder, ec))
    if (e.is_regular_file(ec) && core::asciiUpper(e.path().extension().string()) == ".ACZ")
      users.push_back(e.path().stem().string());
  // Plain byte order, so upper-case names sort before lower-case ones.
  std::sort(users.begin(), users.end());
  return users;
}

std::vector<SesionBitacora> sesionesDe(const fs::path& usersFolder, const std::string& user) {
  std::vector<SesionBitacora> out;
  const fs::path folder = logsFolder(usersFolder);
  if (folder.empty() || user.empty()) return out;
  // The name is upper-cased and followed by "(", and the file names are upper-cased too, so the
  // match ignores letter case.
  const std::string prefix = core::asciiUpper(user) + "(";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    const std::string upper = core::asciiUpper(name);
    // rfind with position 0 tests only whether the upper-cased name starts with the prefix.
    if (!e.is_regular_file(ec) || upper.rfind(prefix, 0) != 0 ||
        core::asciiUpper(e.path().extension().string()) != ".TXT")
      continue;
    // nombre is the stem, for example "ana(3).txt" gives "ana(3)".
    out.push_back({e.path().stem().string(), fileDate(e.path()), e.file_size(ec), e.path()});
  }
  // Text order, so "ANA(10)" comes before "ANA(2)".
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.nombre < b.nombre; });
  return out;
}

std::vector<std::string> lineasBitacora(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  // A file that can't be opened leaves the buffer empty, and the function returns no lines.
  ss << in.rdbuf();
  std::string text = ss.str();
  // The whole text is checked at once; only when it isn't valid UTF-8 is all of it converted from
  // Windows-1252.
  if (!core::isValidUtf8(text)) text = core::cp1252ToUtf8(text);
  std::vector<std::string> lines;
  std::string line;
  std::istringstream all(text);
  while (std::getline(all, line)) {
    // Drops the carriage return of CRLF line ends; a final line without a newline is still kept.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TBitacoras::TBitacoras(QWidget* parent, fs::path usersFolder)
    : ui::TForm(parent), folder_(usersFolder.empty() ? carpeta("DIR_Usuarios") : std::move(usersFolder)) {
  setWindowTitle(QStringLiteral("Bitacoras"));
  resize(700, 474);
  auto* main = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  oBtnRegresar = new QPushButton(QStringLiteral("Regresar"), this);
  auto* first = new QPushButton(QStringLiteral("Inicio"), this);
  auto* last = new QPushButton(QStringLiteral("Final"), this);
  oBtnCerrar = new QPushButton(QStringLiteral("&Cerrar"), this);
  for (QPushButton* b : {oBtnRegresar, first, last, oBtnCerrar}) bar->addWidget(b);
  bar->addStretch();
  main->addLayout(bar);
  oBrw = new QTableWidget(this);
  oBrw->setFont(QFont(QStringLiteral("Arial"), 12));
  oBrw->horizontalHeader()->setFixedHeight(30);
  oBrw->verticalHeader()->setVisible(false);
  oBrw->setEditTriggers(QAbstractItemView::NoEditTriggers);
  oBrw->setSelectionBehavior(QAbstractItemView::SelectRows);
  oBrw->setSelectionMode(QAbstractItemView::SingleSelection);
  main->addWidget(oBrw, 1);
  connect(oBrw, &QTableWidget::cellDoubleClicked, this, [this] { DblClick(); });
  connect(oBtnRegresar, &QPushButton::clicked, this, [this] { Regresar(); });
  connect(first, &QPushButton::clicked, this, [this] { oBrw->selectRow(0); });
  connect(last, &QPushButton::clicked, this, [this] { oBrw->selectRow(oBrw->rowCount() - 1); });
  connect(oBtnCerrar, &QPushButton::clicked, this, [this] { Close(); });
  // Starting from 0, the first DblClick computes clamp(0 + 1, 1, 3) = 1 and takes none of the
  // branches guarded by nNivel >= 1, so it simply shows the user list.
  nNivel = 0;
  DblClick();
}

void TBitacoras::Regresar() {
  // A negative step makes DblClick go up one level and ignore the selected row.
  nUpDown = -1;
  DblClick();
}

void TBitacoras::DblClick() {
  const int row = oBrw->currentRow();
  const QTableWidgetItem* item = row >= 0 ? oBrw->item(row, 0) : nullptr;
  const std::string chosen = item ? item->text().toStdString() : std::string();
  // The level stays within 1..3; Regresar at level 1 computes 1 - 1 = 0, which clamps back to 1
  // and just refills the user list.
  const int target = std::clamp(nNivel + nUpDown, 1, 3);
  // Going forward with no row selected changes nothing.
  if (nUpDown > 0 && nNivel >= 1 && chosen.empty()) {
    nUpDown = 1;
    return;
  }
  if (nUpDown > 0 && nNivel == 1) cUsuario = chosen;
  // The row is remembered so that coming back to level 2 reselects the same log.
  if (nUpDown > 0 && nNivel == 2) {
    sesion_ = chosen;
    nSelect = row;
  }
  // Level 3 is the last one; a double click on a line does nothing.
  if (nUpDown > 0 && nNivel == 3) {
    nUpDown = 1;
    return;
  }
  nNivel = target;
  // After every move the step returns to forward, so the next double click goes down again.
  nUpDown = 1;
  fill();
}

void TBitacoras::fill() {
  oBrw->clear();
  oBrw->setRowCount(0);
  // Going back is possible only below the user list.
  oBtnRegresar->setEnabled(nNivel > 1);
  if (nNivel == 1) {
    // Returning to the user list forgets the chosen user.
    cUsuario.clear();
    // With no current user rights the viewer is empty and not a supervisor, so the list comes out
    // empty.
    const auto rights = ui::currentUserRights();
    const auto users = usuariosConBitacora(folder_, rights ? rights->userName() : std::string(),
                                           rights && rights->isSupervisor());
    oBrw->setColumnCount(1);
    oBrw->setHorizontalHeaderLabels({QStringLiteral("Usuarios")});
    oBrw->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    oBrw->setRowCount(static_cast<int>(users.size()));
    for (size_t i = 0; i < users.size(); ++i)
      oBrw->setItem(static_cast<int>(i), 0, new QTableWidgetItem(QString::fromStdString(users[i])));
  } else if (nNivel == 2) {
    const auto logs = sesionesDe(folder_, cUsuario);
    oBrw->setColumnCount(3);
    oBrw->setHorizontalHeaderLabels(
        {QStringLiteral("Sesión"), QStringLiteral("Fecha"), QStringLiteral("Tamaño")});
    oBrw->setRowCount(static_cast<int>(logs.size()));
    for (size_t i = 0; i < logs.size(); ++i) {
      const int r = static_cast<int>(i);
      oBrw->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(logs[i].nombre)));
      oBrw->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(logs[i].fecha.toString())));
      auto* size = new QTableWidgetItem(sizeText(logs[i].tamano));
      size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      oBrw->setItem(r, 2, size);
    }
    oBrw->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Reselects the row stored when the log was opened, if that row still exists after the refill.
    if (nSelect >= 0 && nSelect < oBrw->rowCount()) oBrw->selectRow(nSelect);
  } else {
    const auto logs = sesionesDe(folder_, cUsuario);
    // Only a log of the chosen user's own list is ever opened.
    const auto it =
        std::find_if(logs.begin(), logs.end(), [&](const auto& s) { return s.nombre == sesion_; });
    // A log that is no longer in the list shows an empty grid under its name.
    const auto lines = it != logs.end() ? lineasBitacora(it->archivo) : std::vector<std::string>{};
    oBrw->setColumnCount(1);
    oBrw->setHorizontalHeaderLabels({QString::fromStdString(sesion_)});
    oBrw->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    oBrw->setRowCount(static_cast<int>(lines.size()));
    for (size_t i = 0; i < lines.size(); ++i)
      oBrw->setItem(static_cast<int>(i), 0, new QTableWidgetItem(QString::fromStdString(lines[i])));
  }
  // Levels 1 and 3 start on their first row; level 2 keeps the row chosen above.
  if (nNivel != 2 && oBrw->rowCount() > 0) oBrw->selectRow(0);
}

}  // namespace noravik::parameters
