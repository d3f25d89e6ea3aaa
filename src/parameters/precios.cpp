/*
 * Reads the price captions, margins and sale price from the first record of the Params table,
 * shows them as six caption and margin edits plus a sale-price list on the Precios page, and
 * writes them back. On Save the values typed are compared with the snapshot `opened_` taken when
 * the page was built. aplicarPrecios writes only the differences under a file lock. Then the
 * snapshot takes the new values, and the base page writes its INI entries.
 */
#include "parameters/precios.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "data/structure_tables.h"
#include "foundation/boxes/message_box.h"
#include "foundation/text/chars.h"
#include "foundation/text/trimmed.h"
#include "platform/core/decimal.h"
#include "platform/core/error.h"
#include "platform/dbf/table.h"
#include "ui/user_rights.h"

namespace noravik::parameters {

namespace fs = std::filesystem;

namespace {

// A user who is not a supervisor and whose rights level is at most this sees the Params controls
// disabled.
constexpr int kNivelGeneral = 2;

using foundation::trimmed;

// Drops trailing fractional zeros: "30.5000" gives "30.5" and "30.0000" gives "30", while "300"
// keeps its zeros because it has no point. A non-number gives empty text.
std::string numberText(const core::Value& v) {
  if (!v.isNumber()) return {};
  std::string t = v.asNumber().toString();
  if (t.find('.') != std::string::npos) {
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
  }
  return t;
}

// Two margins are the same when they are the same number ("30" and "30.0000").
bool sameMargin(const std::string& a, const std::string& b) {
  const auto x = core::Decimal::parse(trimmed(a)), y = core::Decimal::parse(trimmed(b));
  if (x && y) return *x == *y;
  return trimmed(a) == trimmed(b);
}

}  // namespace

// An empty PRECIO3 shows "Precio 3"; a stored caption shows trimmed.
std::string PreciosParams::mostrado(size_t i) const {
  const Precio& p = precios[i];
  return trimmed(p.caption).empty() ? p.omision : trimmed(p.caption);
}

// Only record 1 is read. A missing or empty table returns the defaults, with every `existe` false
// and precioVta 1. An error from opening the table propagates to the caller.
PreciosParams leerPrecios(const fs::path& dataFolder) {
  PreciosParams out;
  const auto file = data::findTableFile(dataFolder, "Params");
  if (!file) return out;
  auto t = dbf::Table::open(*file, dbf::OpenMode::ReadOnly);
  if (t->recordCount() < 1) return out;
  t->goTo(1);
  for (auto& p : out.precios) {
    const int caption = t->fieldIndex(p.captionField), margin = t->fieldIndex(p.marginField);
    // A price needs both its caption and its margin field; otherwise it keeps its default caption
    // and is skipped when writing.
    p.existe = caption >= 0 && margin >= 0;
    if (!p.existe) continue;
    p.caption = trimmed(t->value(caption).asText());
    p.margen = numberText(t->value(margin));
  }
  if (const int vta = t->fieldIndex("PRECIOVTA"); vta >= 0) {
    out.vtaExiste = true;
    const std::string n = numberText(t->value(vta));
    // An empty value means price 1; others are clamped, so 9 becomes 6 and 0 becomes 1.
    out.precioVta = n.empty() ? 1 : std::clamp(std::stoi(n), 1, 6);
  }
  return out;
}

std::string aplicarPrecios(const fs::path& dataFolder, const PreciosParams& opened,
                           const PreciosParams& edited) {
  // The values are checked before the table is touched.
  for (size_t i = 0; i < edited.precios.size(); ++i) {
    const auto& p = edited.precios[i];
    if (p.existe && !trimmed(p.margen).empty() && !core::Decimal::parse(trimmed(p.margen)))
      return "El % de utilidad de " + edited.mostrado(i) + " no es un número; no se grabó nada.";
  }
  const auto file = data::findTableFile(dataFolder, "Params");
  if (!file) return "No existe la tabla de parámetros.";
  try {
    auto t = dbf::Table::open(*file);
    // The file lock is retried every 100 ms for up to 30 seconds.
    const dbf::WaitPolicy wait{std::chrono::seconds(30), std::chrono::milliseconds(100), {}, {}};
    if (dbf::waitFor(wait, [&] { return t->tryLockFile(); }) != dbf::WaitResult::Acquired)
      return "La tabla de parámetros está bloqueada por otra estación; no se grabaron los precios.";
    try {
      t->goTo(1);
      for (size_t i = 0; i < edited.precios.size(); ++i) {
        // Both snapshots hold the same six prices in the same order, so index i compares one price
        // with itself.
        const auto &now = edited.precios[i], &was = opened.precios[i];
        if (!now.existe) continue;
        if (trimmed(now.caption) != trimmed(was.caption)) t->setValue(now.captionField, trimmed(now.caption));
        // Margins compare by value, so retyping "30" over a stored "30.0000" writes nothing.
        if (!sameMargin(now.margen, was.margen)) {
          const auto n = core::Decimal::parse(trimmed(now.margen));
          // An empty margin passed the check above and is written as 0.
          t->setValue(now.marginField, core::Value(n ? *n : core::Decimal(0)));
        }
      }
      if (edited.vtaExiste && edited.precioVta != opened.precioVta)
        t->setValue("PRECIOVTA", core::Value(core::Decimal(edited.precioVta)));
      t->flushRecord();
      t->commit();
    } catch (...) {
      t->unlockFile();
      throw;
    }
    t->unlockFile();
  } catch (const core::Error& e) {
    return e.description();
  }
  return {};
}

TSysPrecios::TSysPrecios(const PaginaParametros& page, fs::path mainIni, fs::path satIni, fs::path dataFolder,
                         QWidget* parent)
    : TSysPagina(page, std::move(mainIni), std::move(satIni), parent), dataFolder_(std::move(dataFolder)) {
  try {
    // On a failed read `opened_` keeps its defaults, so every `existe` is false and the controls
    // below come up disabled.
    opened_ = leerPrecios(dataFolder_);
  } catch (const core::Error& e) {
    foundation::ZMSGSTOP("No se pudo leer la tabla de parámetros:\r\n" + e.description(), "Precios");
  }
  const auto rights = ui::currentUserRights();
  const bool general = rights && !rights->isSupervisor() && rights->level() <= kNivelGeneral;

  auto* box = new QGroupBox(QStringLiteral("Utilidades y Precios"), this);
  auto* grid = new QGridLayout(box);
  grid->addWidget(new QLabel(QStringLiteral("% Utilidad"), box), 0, 1);
  loading_ = true;
  for (size_t i = 0; i < opened_.precios.size(); ++i) {
    const auto& p = opened_.precios[i];
    const int row = static_cast<int>(i) + 1;
    oCaptions[i] = new QLineEdit(QString::fromStdString(opened_.mostrado(i)), box);
    oCaptions[i]->setObjectName(QString::fromStdString(p.captionField));
    oMargins[i] = new QLineEdit(QString::fromStdString(p.margen), box);
    oMargins[i]->setObjectName(QString::fromStdString(p.marginField));
    oMargins[i]->setInputMask(QString());
    for (QLineEdit* e : {oCaptions[i], oMargins[i]}) e->setEnabled(p.existe && !general);
    grid->addWidget(oCaptions[i], row, 0);
    grid->addWidget(oMargins[i], row, 1);
    // Editing a caption rebuilds the sale-price list, so its entries follow the typed names.
    connect(oCaptions[i], &QLineEdit::textEdited, this, [this] {
      fillList();
      changed();
    });
    connect(oMargins[i], &QLineEdit::textEdited, this, [this] { changed(); });
  }
  auto* line = new QHBoxLayout;
  line->addWidget(new QLabel(QStringLiteral("Precio de Venta:"), box));
  oPrecioVta = new QComboBox(box);
  oPrecioVta->setObjectName(QStringLiteral("PRECIOVTA"));
  fillList();
  // precioVta runs 1 to 6, while the list index runs 0 to 5.
  oPrecioVta->setCurrentIndex(opened_.precioVta - 1);
  oPrecioVta->setEnabled(opened_.vtaExiste && !general);
  connect(oPrecioVta, &QComboBox::currentIndexChanged, this, [this] { changed(); });
  line->addWidget(oPrecioVta);
  grid->addLayout(line, 7, 0, 1, 2);
  // The group goes second in the base page's main layout, only when that layout is a QVBoxLayout.
  if (auto* main = qobject_cast<QVBoxLayout*>(layout())) main->insertWidget(1, box);
  loading_ = false;
}

// Refills the list from the typed captions (a blank one shows its default) and restores the
// selection. On the first call the list is empty, so index -1 becomes 0.
void TSysPrecios::fillList() {
  const bool was = loading_;
  loading_ = true;
  const int at = oPrecioVta->currentIndex();
  oPrecioVta->clear();
  for (size_t i = 0; i < oCaptions.size(); ++i) {
    const std::string typed = oCaptions[i]->text().trimmed().toStdString();
    oPrecioVta->addItem(QString::fromStdString(typed.empty() ? opened_.precios[i].omision : typed));
  }
  oPrecioVta->setCurrentIndex(at < 0 ? 0 : at);
  loading_ = was;
}

PreciosParams TSysPrecios::shownPrecios() const {
  // Starting from the snapshot carries over `existe` and the field names; only the typed text
  // replaces values.
  PreciosParams now = opened_;
  for (size_t i = 0; i < now.precios.size(); ++i) {
    auto& p = now.precios[i];
    const std::string typed = oCaptions[i]->text().trimmed().toStdString();
    // A caption left as its default is stored as it was (empty stays empty).
    p.caption = typed == opened_.mostrado(i) ? opened_.precios[i].caption : typed;
    p.margen = oMargins[i]->text().trimmed().toStdString();
  }
  now.precioVta = oPrecioVta->currentIndex() + 1;
  return now;
}

bool TSysPrecios::Save() {
  // With no change there is nothing to write, and that counts as success.
  if (!lAnyChanged) return true;
  const PreciosParams now = shownPrecios();
  const std::string error = aplicarPrecios(dataFolder_, opened_, now);
  if (!error.empty()) {
    foundation::ZMSGSTOP(error, "Precios");
    return false;
  }
  // The snapshot is replaced only after Params was written, so a failed write keeps comparing
  // against what was read; the base Save then writes the INI entries.
  opened_ = now;
  return TSysPagina::Save();
}

}  // namespace noravik::parameters
