/*
 * Builds and saves the folio grid of the parameters window. filasFolios turns the single Params
 * row and the settings into one FilaFolio per document kind, and TSysFolios shows them, cleans
 * each edited cell and keeps the rows as loaded in opened_. Save hands opened_ and the edited rows
 * to aplicarFolios. That function writes the line counts to the INI and the settings, then, under
 * the Params file lock, writes only the series and folios that changed since opening. A folio is
 * checked against the highest one used, which folioMasAlto finds with the folioBelow ordering.
 * After a save the rows are read again and become the new opened_.
 */
#include "parameters/folios.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>
#include <optional>
#include <system_error>

#include "data/structure_tables.h"
#include "foundation/boxes/message_box.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/trimmed.h"
#include "parameters/paginas_parametros.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/dbf/table.h"

namespace noravik::parameters {

namespace fs = std::filesystem;
using foundation::appdataGet;

namespace {

using foundation::trimmed;

// Folios compare as numbers when both are digits (so "99" < "100"), else as texts.
bool folioBelow(const std::string& a, const std::string& b) {
  // An empty text is not taken as digits, so an empty folio is compared as text and sorts before
  // any other.
  auto digits = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  if (digits(a) && digits(b)) {
    // Leading zeros are dropped (all zeros leave ""), then the longer number is larger: "0099"
    // against "100" compares "99" with "100" and is below. Mixed folios compare as plain text, so
    // "A10" is below "A9".
    const std::string x = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    const std::string y = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  }
  return a < b;
}

// Trims the folio and left-pads a digits-only one with zeros to nFolioDigs (6 when unset): "42"
// becomes "000042". A folio with other characters, or one already that wide or wider, is left as
// trimmed.
std::string padFolio(std::string folio) {
  folio = trimmed(folio);
  const int width = appdataGet<int>("nFolioDigs", 6);
  if (!folio.empty() && folio.find_first_not_of("0123456789") == std::string::npos &&
      static_cast<int>(folio.size()) < width)
    folio.insert(0, static_cast<size_t>(width) - folio.size(), '0');
  return folio;
}

// One document kind: its grid caption, the Params field names of its series and last folio, the
// table of its documents, and the key of its line count in the settings and under [PARTIDAS].
struct Kind {
  const char* caption;
  const char* serie;
  const char* folio;
  const char* table;
  const char* key;
};

// The order here is the row order of the grid. Captions are matched as text further on ("Factura",
// "Nota Crédito", "CFDi Traslados", "Vale", "Movs. Inventario"), so a changed caption silently
// changes those rules.
constexpr Kind kKinds[] = {
    {"Cotización", "SERIECOTIZ", "FOLCOTIZAR", "Cotizar", "Cotizacion"},
    {"Nota Venta", "SERIENV", "FOLNOTAVTA", "NotaVta", "NotaVenta"},
    {"Factura", "SERIE", "FOLFACTURA", "Facturas", "Factura"},
    {"Recibo Electrónico de Pago", "SERIEPAGO", "FOLCFDPAGO", "FacPagos", "Pago"},
    {"CFDi Traslados", "SERIETRAS", "FOLTRASLAD", "Traslado", "Traslados"},
    {"Nota Crédito", "SERIENCRED", "FOLNOTACRD", "NotaCred", "NotaCredito"},
    {"Compra", "SERIECOMPR", "FOLCOMPRAS", "Compras", "Compra"},
    {"Movs. Inventario", "SERIEMOVIN", "FOLMOVINV", "MovInv", "MovInventario"},
    {"Vale", "SERIEVALE", "FOLIOVALE", "Vales", "Vale"},
    {"Orden de Compra", "SERIEOCOMP", "FOLPEDIDOS", "Pedidos", "OrdenCompra"},
};

}  // namespace

std::vector<FilaFolio> filasFolios(const fs::path& dataFolder) {
  std::vector<FilaFolio> rows;
  const auto params = data::findTableFile(dataFolder, "Params");
  // With no Params table the grid is empty.
  if (!params) return rows;
  auto t = dbf::Table::open(*params, dbf::OpenMode::ReadOnly);
  // Every value comes from record 1. When Params has no record, eof() stays true and the rows keep
  // a blank series and folio.
  if (t->recordCount() > 0) t->goTo(1);
  const bool satFolios = appdataGet<std::string>("CFD_FoliosSAT", "") == "Si";
  for (const Kind& k : kKinds) {
    const std::string caption = k.caption;
    if (satFolios && (caption == "Factura" || caption == "Nota Crédito")) continue;
    std::string serieField = k.serie;
    // The credit note falls back to SERIE1 when Params lacks SERIENCRED. The row keeps that field
    // name, so aplicarFolios later writes the series there.
    if (caption == "Nota Crédito" && t->fieldIndex(serieField) < 0) serieField = "SERIE1";
    const bool hasFields = t->fieldIndex(serieField) >= 0 && t->fieldIndex(k.folio) >= 0;
    // The line count may be stored as a number or as text, or be absent (nil).
    const core::Value lines = foundation::APPDATA().get(std::string("PARTIDAS_") + k.key, core::Value());
    if (caption == "CFDi Traslados" && (lines.isNil() || !hasFields)) continue;
    if (!hasFields) continue;
    FilaFolio row{caption, serieField, k.folio, k.table, k.key, {}, {}, 0};
    if (!t->eof()) {
      row.serie = trimmed(t->rawField(t->fieldIndex(serieField)));
      row.folio = trimmed(t->rawField(t->fieldIndex(k.folio)));
    }
    if (caption != "Vale") {
      // A number is rounded to a whole count. Text goes through atoi, so non-numeric text gives 0,
      // and the "Vale" row always keeps 0.
      if (lines.isNumber()) row.partidas = std::stoi(lines.asNumber().round(0).toString());
      if (lines.isText()) row.partidas = std::atoi(lines.asText().c_str());
    }
    rows.push_back(row);
  }
  return rows;
}

std::string folioMasAlto(const fs::path& dataFolder, const std::string& table, const std::string& serie) {
  const auto file = data::findTableFile(dataFolder, table);
  if (!file) return {};
  // Any read error ends in the empty answer, which callers take as "no folio used yet".
  try {
    auto t = dbf::Table::open(*file, dbf::OpenMode::ReadOnly);
    const int s = t->fieldIndex("SERIE"), f = t->fieldIndex("FOLIO");
    // Without a SERIE field every row counts whatever `serie` is; without a FOLIO field there is
    // nothing to rank.
    if (f < 0) return {};
    std::string best;
    const uint32_t n = t->recordCount();
    for (uint32_t r = 1; r <= n; ++r) {
      t->goTo(r);
      if (t->deleted()) continue;
      if (s >= 0 && trimmed(t->rawField(s)) != trimmed(serie)) continue;
      const std::string folio = trimmed(t->rawField(f));
      // With folios "99", "100" and "0098" in the series, "100" is kept, since folioBelow ranks
      // them as numbers.
      if (best.empty() || folioBelow(best, folio)) best = folio;
    }
    return best;
  } catch (const core::Error&) {
    return {};
  }
}

AplicaFolios aplicarFolios(const fs::path& dataFolder, const fs::path& mainIni,
                           const std::vector<FilaFolio>& opened, const std::vector<FilaFolio>& edited,
                           const std::function<bool(const std::string& question)>& confirm) {
  AplicaFolios out;
  std::vector<CambioIni> lines;
  // Every edited row's line count is written, changed or not.
  for (const auto& r : edited) lines.push_back({"PARTIDAS", r.partidasKey, std::to_string(r.partidas)});
  try {
    // The INI goes first; when it fails, nothing at all has been written.
    escribirIni(mainIni, lines);
  } catch (const core::Error& e) {
    out.error = e.description();
    return out;
  }
  // New documents take the new line counts at once.
  for (const auto& r : edited)
    foundation::ZSETAPPDATA("PARTIDAS_" + r.partidasKey, core::Value(core::Decimal(r.partidas)));

  const auto params = data::findTableFile(dataFolder, "Params");
  if (!params) {
    out.error = "No existe la tabla de parámetros.";
    return out;
  }
  try {
    auto t = dbf::Table::open(*params);
    const dbf::WaitPolicy wait{std::chrono::seconds(30), std::chrono::milliseconds(100), {}, {}};
    // Retries the file lock under the wait policy. Anything but Acquired refuses the series and
    // folios, while the line counts above remain written.
    if (dbf::waitFor(wait, [&] { return t->tryLockFile(); }) != dbf::WaitResult::Acquired) {
      out.error = "La tabla de parámetros está bloqueada por otra estación; no se grabaron series ni folios.";
      return out;
    }
    t->goTo(1);
    // opened and edited are paired by index, which holds because both come from filasFolios in
    // kKinds order.
    for (size_t i = 0; i < edited.size() && i < opened.size(); ++i) {
      const FilaFolio& now = edited[i];
      const FilaFolio& was = opened[i];
      // The series and folio of inventory movements are shown but never written from the grid.
      if (now.caption == "Movs. Inventario") continue;
      for (const auto& [field, before, after] : {std::tuple{now.serieField, was.serie, now.serie},
                                                 std::tuple{now.folioField, was.folio, now.folio}}) {
        // An untouched cell is skipped, so a value another station stored for it is not
        // overwritten.
        if (trimmed(before) == trimmed(after)) continue;
        const std::string stored = trimmed(t->rawField(t->requireField(field)));
        // Compares what Params holds now with what the grid loaded. For example, opened "120", now
        // "125" from another station and typed "130": "125" is kept and a warning says so.
        if (stored != trimmed(before)) {
          out.warnings.push_back("El " + std::string(field == now.folioField ? "folio" : "serie") + " de " +
                                 now.caption + " cambió en otra estación (ahora " + stored +
                                 "); se conserva ese valor.");
          continue;
        }
        if (field == now.folioField) {
          // The highest folio is looked up in the row's new series, not the one it had when
          // opened.
          const std::string highest = folioMasAlto(dataFolder, now.table, now.serie);
          if (!highest.empty() && folioBelow(after, highest)) {
            const std::string q = "El folio " + after + " de " + now.caption +
                                  " es menor que el más alto usado (" + highest +
                                  ") y repetirá folios.\r\n¿ Desea grabarlo ?";
            // A missing confirm callback counts as a "no".
            if (!confirm || !confirm(q)) {
              out.warnings.push_back("No se grabó el folio " + after + " de " + now.caption + ".");
              continue;
            }
          }
        }
        t->setValue(field, after);
      }
    }
    // The values set above reach the file only here, then the lock is released. An error before
    // the unlock is returned as the answer's error.
    t->flushRecord();
    t->commit();
    t->unlockFile();
  } catch (const core::Error& e) {
    out.error = e.description();
    return out;
  }
  out.ok = true;
  return out;
}

TSysFolios::TSysFolios(fs::path dataFolder, fs::path mainIni, QWidget* parent)
    : ui::ZForm(parent), dataFolder_(std::move(dataFolder)), mainIni_(std::move(mainIni)) {
  setObjectName(QStringLiteral("TSysFolios"));
  auto* main = new QVBoxLayout(this);
  main->addWidget(new QLabel(QStringLiteral("Folios"), this));
  oBrw = new QTableWidget(this);
  oBrw->setColumnCount(4);
  oBrw->setHorizontalHeaderLabels({QStringLiteral("Documento"), QStringLiteral("Serie"),
                                   QStringLiteral("Folio"), QStringLiteral("Partidas")});
  oBrw->verticalHeader()->setVisible(false);
  main->addWidget(oBrw, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  oAplicar = new QPushButton(QStringLiteral("Aplicar"), this);
  oAplicar->setEnabled(false);
  buttons->addWidget(oAplicar);
  main->addLayout(buttons);
  aPrinters = filasFolios(dataFolder_);
  // The baseline that aplicarFolios compares against to tell which cells the user changed.
  opened_ = aPrinters;
  oBrw->setRowCount(static_cast<int>(aPrinters.size()));
  for (size_t i = 0; i < aPrinters.size(); ++i) {
    const int r = static_cast<int>(i);
    auto* doc = new QTableWidgetItem(QString::fromStdString(aPrinters[i].caption));
    doc->setFlags(doc->flags() & ~Qt::ItemIsEditable);
    oBrw->setItem(r, 0, doc);
    oBrw->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(aPrinters[i].serie)));
    oBrw->setItem(r, 2, new QTableWidgetItem(QString::fromStdString(aPrinters[i].folio)));
    oBrw->setItem(r, 3, new QTableWidgetItem(QString::number(aPrinters[i].partidas)));
  }
  // Connected after the cells are filled, and loading_ starts true as well, so filling the grid
  // never counts as an edit.
  connect(oBrw, &QTableWidget::cellChanged, this, [this](int row, int column) { edited(row, column); });
  connect(oAplicar, &QPushButton::clicked, this, [this] { Save(); });
  loading_ = false;
}

// Writing the cleaned text back fires cellChanged again; loading_ keeps that second call from
// re-entering.
void TSysFolios::edited(int row, int column) {
  if (loading_ || row < 0 || row >= static_cast<int>(aPrinters.size())) return;
  FilaFolio& f = aPrinters[static_cast<size_t>(row)];
  const std::string text = oBrw->item(row, column)->text().toStdString();
  loading_ = true;
  if (column == 1) {
    // The series is trimmed and cut to nSerieDigs characters (10 when unset).
    f.serie = trimmed(text).substr(0, static_cast<size_t>(appdataGet<int>("nSerieDigs", 10)));
    oBrw->item(row, 1)->setText(QString::fromStdString(f.serie));
  } else if (column == 2) {
    // Padded first, then cut to nFolioDigs: with width 6, "42" becomes "000042" and "1234567"
    // becomes "123456".
    f.folio = padFolio(text).substr(0, static_cast<size_t>(appdataGet<int>("nFolioDigs", 6)));
    oBrw->item(row, 2)->setText(QString::fromStdString(f.folio));
  } else if (column == 3) {
    // Line counts stay within 0 to 999, and text that is not a number becomes 0.
    f.partidas = std::clamp(std::atoi(text.c_str()), 0, 999);
    oBrw->item(row, 3)->setText(QString::number(f.partidas));
  }
  loading_ = false;
  // Any edit marks the page changed, even one that cleans back to the text it had.
  lAnyChanged = true;
  oAplicar->setEnabled(true);
}

// Setting the cell fires cellChanged, so edited() pads the folio and enables "Aplicar". Nothing
// changes when the table has no folio for the series.
void TSysFolios::FolioBoton(int row) {
  if (row < 0 || row >= static_cast<int>(aPrinters.size())) return;
  const FilaFolio& f = aPrinters[static_cast<size_t>(row)];
  const std::string highest = folioMasAlto(dataFolder_, f.table, f.serie);
  if (highest.empty()) return;
  oBrw->item(row, 2)->setText(QString::fromStdString(highest));
}

bool TSysFolios::Save() {
  // With no edits nothing is written and the page counts as saved.
  if (!lAnyChanged) return true;
  const auto r = aplicarFolios(dataFolder_, mainIni_, opened_, aPrinters,
                               [](const std::string& q) { return foundation::ZMSGYESNO(q, "Folios", 2); });
  // On error the grid and its baseline stay as they are, so "Aplicar" can be tried again.
  if (!r.ok) {
    foundation::ZMSGSTOP(r.error, "Folios");
    return false;
  }
  std::string text;
  for (const auto& w : r.warnings) text += w + "\r\n";
  if (!text.empty()) foundation::ZMSGWARNING(text, "Folios");
  // What is stored now is the new starting point.
  aPrinters = filasFolios(dataFolder_);
  for (size_t i = 0; i < aPrinters.size(); ++i) {
    // loading_ keeps the refresh from counting as an edit. The line-count column needs no refresh,
    // since the settings now hold what was typed.
    loading_ = true;
    oBrw->item(static_cast<int>(i), 1)->setText(QString::fromStdString(aPrinters[i].serie));
    oBrw->item(static_cast<int>(i), 2)->setText(QString::fromStdString(aPrinters[i].folio));
    loading_ = false;
  }
  // The stored values become the baseline for the next "Aplicar".
  opened_ = aPrinters;
  lAnyChanged = false;
  oAplicar->setEnabled(false);
  return true;
}

}  // namespace noravik::parameters
