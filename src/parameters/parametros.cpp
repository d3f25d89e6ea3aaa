/*
 * Builds each parameters page from its row table and writes it back to the INI files. TSysPagina
 * makes one control per row in row order, fills it from the settings in APPDATA through loaded,
 * keeps it in controls_ at the same index as its row, and routes every edit to changed(), which
 * enables Aplicar once loading has ended. Save reads each control back through shown, turns it
 * into its written form, splits the entries between the main INI and SAT.VQ, and writes them with
 * escribirIni. zParametros is the dialog with one button per page; Pagina builds the page class
 * the table names, and mayLeave asks before unsaved edits are dropped.
 */
#include "parameters/parametros.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "foundation/boxes/message_box.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/loaders.h"
#include "foundation/text/chars.h"
#include "parameters/folios.h"
#include "parameters/herramientas.h"
#include "parameters/pantalla.h"
#include "parameters/precios.h"
#include "parameters/sucursal.h"
#include "platform/core/decimal.h"
#include "platform/core/error.h"
#include "shell/company_identity.h"
#include "shell/company_page.h"
#include "shell/startup_defaults.h"
#include "ui/rights.h"
#include "ui/unsaved_work.h"
#include "ui/user_rights.h"

namespace noravik::parameters {

namespace fs = std::filesystem;
using core::Value;

namespace {

using foundation::replaceAll;

// Text forms taken as true when a logical setting was stored as text; anything else, lowercase
// "si" included, reads as false.
bool logicalText(const std::string& t) {
  return t == ".T." || t == "T" || t == ".t." || t == "Si" || t == "SI" || t == "1";
}

}  // namespace

TSysPagina::TSysPagina(const PaginaParametros& page, fs::path mainIni, fs::path satIni, QWidget* parent)
    : ui::ZForm(parent), page_(page), mainIni_(std::move(mainIni)), satIni_(std::move(satIni)) {
  setObjectName(QString::fromStdString(page.clase));
  auto* main = new QVBoxLayout(this);
  main->addWidget(new QLabel(QString::fromStdString(page.banner), this));
  // One group box per distinct grupo, created where its first row falls; later rows of that group
  // join it even when other rows come between.
  std::map<std::string, QVBoxLayout*> groups;
  const auto rights = ui::currentUserRights();
  // With no current user the level is 0, so every row with nivel above 0 starts disabled.
  const int level = rights ? rights->level() : 0;
  for (const FilaParametro& row : page_.filas) {
    QVBoxLayout* into = main;
    if (!row.grupo.empty()) {
      auto it = groups.find(row.grupo);
      if (it == groups.end()) {
        auto* box = new QGroupBox(QString::fromStdString(row.grupo), this);
        main->addWidget(box);
        it = groups.emplace(row.grupo, new QVBoxLayout(box)).first;
      }
      into = it->second;
    }
    // controls_ must get exactly one entry per row, in order, because control(), followEnablers
    // and Save pair controls and rows by index.
    QWidget* w = rowControl(row, into);
    w->setObjectName(QString::fromStdString(row.caption));
    if (!row.visible) w->setVisible(false);
    // Example: nivel 3 with a user at level 2 disables the control; Save still writes the value it
    // shows.
    if (row.nivel > 0 && level < row.nivel) w->setEnabled(false);
    controls_.push_back(w);
  }
  // Both look controls up by caption, so they run only after every row exists.
  exclusiveBoxes();
  followEnablers();
  main->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  oAplicar = new QPushButton(QStringLiteral("Aplicar"), this);
  oAplicar->setEnabled(false);
  connect(oAplicar, &QPushButton::clicked, this, [this] { Save(); });
  buttons->addWidget(oAplicar);
  main->addLayout(buttons);
  // changed() does nothing while loading_ is set; clearing it here lets edits from now on mark the
  // page and enable Aplicar.
  loading_ = false;
}

// The row's control in `into`, showing the value stored for it.
QWidget* TSysPagina::rowControl(const FilaParametro& row, QVBoxLayout* into) {
  QWidget* host = into->parentWidget() ? into->parentWidget() : this;
  const QString caption = QString::fromStdString(row.caption);
  const Value v = loaded(row);
  QWidget* w = nullptr;
  switch (row.control()) {
    case Control::Casilla: {
      auto* c = new QCheckBox(caption, host);
      // A loaded value that isn't logical shows unchecked; invertido then flips it and
      // limpiarAlAbrir finally forces it off.
      bool on = v.isLogical() && v.asLogical();
      if (row.invertido) on = !on;
      if (row.limpiarAlAbrir) on = false;
      c->setChecked(on);
      connect(c, &QCheckBox::toggled, this, [this] { changed(); });
      into->addWidget(c);
      w = c;
      break;
    }
    case Control::Campo: {
      auto* line = new QHBoxLayout;
      line->addWidget(new QLabel(caption, host));
      auto* e = new QLineEdit(host);
      e->setText(QString::fromStdString(v.isNumber() ? v.asNumber().toString()
                                        : v.isText() ? v.asText()
                                                     : ""));
      connect(e, &QLineEdit::textEdited, this, [this] { changed(); });
      if (!row.permitidos.empty())
        connect(e, &QLineEdit::editingFinished, this, [this, e, &row] {
          const std::string t = e->text().trimmed().toStdString();
          // Example: with permitidos {"1", "2"}, the text " 3 " trims to "3", so mensaje is shown
          // and the field is reset to reinicio.
          if (std::find(row.permitidos.begin(), row.permitidos.end(), t) != row.permitidos.end()) return;
          foundation::ZMSGSTOP(row.mensaje);
          e->setText(QString::fromStdString(row.reinicio));
        });
      line->addWidget(e);
      into->addLayout(line);
      w = e;
      break;
    }
    case Control::Memo: {
      into->addWidget(new QLabel(caption, host));
      auto* m = new QPlainTextEdit(host);
      // Stored CR LF pairs become single line breaks for the editor; shown turns them back into CR
      // LF.
      m->setPlainText(QString::fromStdString(replaceAll(v.isText() ? v.asText() : "", "\r\n", "\n")));
      connect(m, &QPlainTextEdit::textChanged, this, [this] { changed(); });
      into->addWidget(m);
      w = m;
      break;
    }
    case Control::Lista: {
      auto* line = new QHBoxLayout;
      line->addWidget(new QLabel(caption, host));
      auto* l = new QComboBox(host);
      for (const auto& o : row.opciones) l->addItem(QString::fromStdString(o));
      int at = 0;
      if (row.forma == Forma::Lista) {
        const std::string t = v.isText() ? v.asText() : "";
        for (size_t i = 0; i < row.opciones.size(); ++i)
          if (row.opciones[i] == t) at = static_cast<int>(i);
      } else if (v.isNumber()) {
        // Positions are stored from 1, so a stored 3 selects index 2; a position outside the list
        // falls back to the first item.
        at = std::stoi(v.asNumber().round(0).toString()) - 1;
        if (at < 0 || at >= l->count()) at = 0;
      }
      l->setCurrentIndex(at);
      connect(l, &QComboBox::currentIndexChanged, this, [this] { changed(); });
      line->addWidget(l);
      into->addLayout(line);
      w = l;
      break;
    }
  }
  return w;
}

// Two boxes that exclude each other: ticking one clears the other.
void TSysPagina::exclusiveBoxes() {
  for (const auto& [a, b] : page_.excluyentes) {
    auto* first = qobject_cast<QCheckBox*>(control(a));
    auto* second = qobject_cast<QCheckBox*>(control(b));
    // Pairs whose captions aren't both check boxes on this page are skipped.
    if (!first || !second) continue;
    connect(first, &QCheckBox::toggled, second, [second](bool on) {
      // Only a tick clears the partner, so both may be unchecked, and the partner's own untick
      // doesn't bounce back.
      if (on) second->setChecked(false);
    });
    connect(second, &QCheckBox::toggled, first, [first](bool on) {
      if (on) first->setChecked(false);
    });
  }
}

void TSysPagina::followEnablers() {
  // A control enabled by a box follows it (in row order, so chains follow too); the level's rule
  // still holds.
  std::vector<size_t> dependent;
  // Rows already disabled by the level rule are left out, so a box can never enable them.
  for (size_t i = 0; i < page_.filas.size(); ++i)
    if (!page_.filas[i].habilitadaPor.empty() && controls_[i]->isEnabled()) dependent.push_back(i);
  auto follow = [this, dependent] {
    for (size_t i : dependent) {
      auto* by = qobject_cast<QCheckBox*>(control(page_.filas[i].habilitadaPor));
      // Requiring the enabler to be enabled itself is what makes chains work: an enabler updated
      // earlier in this row-order loop passes its state on to the rows after it.
      controls_[i]->setEnabled(by && by->isChecked() && by->isEnabled());
    }
  };
  for (size_t i : dependent)
    if (auto* by = qobject_cast<QCheckBox*>(control(page_.filas[i].habilitadaPor)))
      connect(by, &QCheckBox::toggled, this, follow);
  // Run once so that each control starts matching its box's loaded state.
  follow();
}

QWidget* TSysPagina::control(const std::string& caption) const {
  for (size_t i = 0; i < page_.filas.size(); ++i)
    if (page_.filas[i].caption == caption) return controls_[i];
  return nullptr;
}

void TSysPagina::changed() {
  if (loading_) return;
  lAnyChanged = true;
  oAplicar->setEnabled(true);
}

Value TSysPagina::loaded(const FilaParametro& row) const {
  // Each {section, key} is read with the row's forma and the first true one is returned; when none
  // is true the row's default is used, not the last value read.
  if (!row.lecturas.empty()) {
    for (const auto& [section, key] : row.lecturas) {
      FilaParametro one = row;
      one.lecturas.clear();
      one.seccion = section;
      one.clave = key;
      const Value v = loaded(one);
      if (v.isLogical() && v.asLogical()) return v;
    }
    return row.omision;
  }
  // Settings are looked up in APPDATA as "<section>_<key>"; a missing one gives the row's default.
  const Value v = foundation::APPDATA().get(row.seccion + "_" + row.clave, Value());
  if (v.isNil()) return row.omision;
  switch (row.forma) {
    case Forma::Logico:
      // Example: stored text ".T." or "1" reads as true, "No" as false.
      return Value(v.isLogical() ? v.asLogical() : v.isText() && logicalText(v.asText()));
    case Forma::SiNo:
      return Value(v.isText() ? v.asText() == "Si" : v.isLogical() && v.asLogical());
    case Forma::Memo:
      return Value(decodificarEscapes(v.isText() ? v.asText() : ""));
    case Forma::Texto:
    case Forma::Lista:
      return v.isText() ? v : row.omision;
    default: {
      if (v.isNumber()) return v;
      if (v.isText()) {
        std::string t = v.asText();
        // A "0#" prefix is dropped before parsing, so "0#2" gives 2; text that doesn't parse gives
        // the default.
        if (t.rfind("0#", 0) == 0) t = t.substr(2);
        if (auto n = core::Decimal::parse(t)) return Value(*n);
      }
      return row.omision;
    }
  }
}

Value TSysPagina::shown(const FilaParametro& row, QWidget* w) const {
  if (auto* c = qobject_cast<QCheckBox*>(w)) return Value(c->isChecked());
  if (auto* e = qobject_cast<QLineEdit*>(w)) return Value(e->text().toStdString());
  if (auto* m = qobject_cast<QPlainTextEdit*>(w))
    return Value(replaceAll(m->toPlainText().toStdString(), "\n", "\r\n"));
  // A list is always read as its position from 1, whatever its forma; formaEscrita turns that
  // position into what is written.
  if (auto* l = qobject_cast<QComboBox*>(w)) return Value(core::Decimal(l->currentIndex() + 1));
  return row.omision;
}

bool TSysPagina::Save() {
  // With nothing changed Save succeeds without touching either file.
  if (!lAnyChanged) return true;
  std::vector<CambioIni> main, sat;
  for (size_t i = 0; i < page_.filas.size(); ++i) {
    const FilaParametro& row = page_.filas[i];
    const auto written = formaEscrita(row, shown(row, controls_[i]));
    // One value that can't be written stops the whole save before any file is touched.
    if (!written) {
      foundation::ZMSGSTOP("El valor de \"" + row.caption + "\" no es válido; no se grabó nada.");
      return false;
    }
    // Any non-empty archivo sends the row to satIni_; the name it holds isn't consulted.
    auto& into = row.archivo.empty() ? main : sat;
    into.push_back({row.seccion, row.clave, *written});
    for (const auto& [section, key] : row.tambien) into.push_back({section, key, *written});
  }
  // The entries always written and those always deleted go only to the main INI.
  for (const auto& [entry, value] : page_.siempre) main.push_back({entry.first, entry.second, value});
  for (const auto& [section, key] : page_.borrar) main.push_back({section, key, std::nullopt});
  try {
    // Both files are checked before either is written.
    for (const auto* list : {&main, &sat})
      for (const auto& c : *list)
        if (c.valor && c.valor->find_first_of("\r\n") != std::string::npos)
          throw core::Error("El valor de " + c.clave + " no puede tener saltos de línea; no se grabó nada.");
    // The main file is written first; if SAT.VQ then fails, the main file keeps its new entries,
    // false is returned and lAnyChanged stays set.
    escribirIni(mainIni_, main);
    if (!sat.empty()) {
      escribirIni(satIni_, sat);
      // Electronic invoicing on or off reaches the provider's menu and dialog at once.
      foundation::DATAFROMINI(satIni_, std::string("CFD"));
    }
  } catch (const core::Error& e) {
    foundation::ZMSGSTOP(e.description());
    return false;
  }
  lAnyChanged = false;
  oAplicar->setEnabled(false);
  return true;
}

zParametros::zParametros(std::function<void(const std::string&)> launch, QWidget* parent,
                         std::function<int()> usersOnLine)
    : shell::zSysConfig(std::shared_ptr<shell::CompanyCatalogs>(shell::satCompanyCatalogs()),
                        std::move(usersOnLine), parent),
      launch_(std::move(launch)) {
  setWindowTitle(QStringLiteral("Parámetros"));
  // The certificate page is a window of the CFDI tools, opened by its class name.
  NewGlassButton(QStringLiteral("Cert. Sello Digital"), [this] {
    if (launch_) launch_("TSysCertificado");
  });
  for (const PaginaParametros& p : paginasParametros()) {
    const std::string clase = p.clase;
    NewGlassButton(QString::fromStdString(p.boton), [this, clase] { Pagina(clase); });
    // Folios follows the branch button and opens TSysFolios on the data folder and the main INI
    // instead of a table page.
    if (clase == "TSysSucursal")
      NewGlassButton(QStringLiteral("Folios"), [this] {
        Launch(new TSysFolios(
            carpeta("DIR_Datos"),
            carpeta("Dir_Sistema") / foundation::appdataGet<std::string>("cFileIni", shell::kMainIni)));
      });
  }
  NewGlassButton(QStringLiteral("Cerrar"), [this] { Close(); });
}

bool zParametros::Autorizado() {
  return puedeIngresar(ui::kRightParameters, false);
}

TSysPagina* zParametros::Pagina(const std::string& clase) {
  for (const PaginaParametros& p : paginasParametros()) {
    if (p.clase != clase) continue;
    const fs::path system = carpeta("Dir_Sistema");
    // The paths are rebuilt on each call from the current folder settings; cFileIni falls back to
    // shell::kMainIni.
    const fs::path mainIni = system / foundation::appdataGet<std::string>("cFileIni", shell::kMainIni);
    const fs::path sat = carpeta("DIR_SAT") / "SAT.VQ";
    TSysPagina* page = nullptr;
    if (clase == "TSysPrecios")
      page = new TSysPrecios(p, mainIni, sat, carpeta("DIR_Datos"));
    else if (clase == "TSysPantalla")
      page = new TSysPantalla(p, mainIni, sat);
    else if (clase == "TSysSucursal")
      page = new TSysSucursal(p, mainIni, sat);
    else
      page = new TSysPagina(p, mainIni, sat);
    Launch(page);
    return qobject_cast<TSysPagina*>(this->page());
  }
  // A class name not in the table launches nothing and returns nullptr.
  return nullptr;
}

bool zParametros::mayLeave() {
  const QObject* shown = page();
  bool changed = false;
  // Only the page type actually shown counts; any other page is treated as unchanged.
  if (const auto* p = qobject_cast<const TSysPagina*>(shown)) changed = p->lAnyChanged;
  if (const auto* p = qobject_cast<const TSysFolios*>(shown)) changed = p->lAnyChanged;
  if (const auto* p = qobject_cast<const shell::TSysRegister*>(shown)) changed = p->lAnyChanged;
  // abandonarDocumento is asked only when there are unsaved edits.
  return !changed || ui::abandonarDocumento();
}

void zParametros::closeEvent(QCloseEvent* event) {
  // leaving_ is set around the base call so that a reject or close reached from inside it skips
  // the prompt already answered.
  if (!leaving_ && !mayLeave()) {
    event->ignore();
    return;
  }
  leaving_ = true;
  shell::zSysConfig::closeEvent(event);
  leaving_ = false;
}

void zParametros::reject() {
  if (!leaving_ && !mayLeave()) return;
  shell::zSysConfig::reject();
}

void zParametros::showEvent(QShowEvent* event) {
  if (!Autorizado()) {
    // Closing is queued so it runs after the show event has finished rather than inside it.
    QMetaObject::invokeMethod(
        this, [this] { Close(); }, Qt::QueuedConnection);
    return;
  }
  shell::zSysConfig::showEvent(event);
}

}  // namespace noravik::parameters
