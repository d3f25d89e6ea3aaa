/*
 * Lets the user choose a stamped document to substitute for one being cancelled. TEligeSustituto
 * shows candidates in a read-only six-column table and hands back the chosen one only when the
 * dialog was accepted. eligeSustituido and eligeDeLista open it over a customer's candidates or
 * over a given list. ofreceSustitutos installs a callback on the cancel dialog that, when called,
 * fetches the cancelled document's candidates, puts those related to it first and turns the pick
 * into a substitute.
 */
#include "documents/substitute_picker.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>

#include "cfdi_xml/build_support.h"
#include "data/row_fields.h"
#include "foundation/boxes/message_box.h"
#include "foundation/text/picture.h"
#include "platform/core/letter_case.h"

namespace noravik::documents {

// Any code other than "C", "S" or "A" shows as an empty cell.
std::string estatusMostrado(const std::string& estatus) {
  return estatus == "C" ? "Cancelado" : estatus == "S" ? "En cancelación" : estatus == "A" ? "Vigente" : "";
}

TEligeSustituto::TEligeSustituto(std::vector<CandidatoSustituto> candidatos, QWidget* parent)
    : QDialog(parent), candidatos_(std::move(candidatos)) {
  setWindowTitle(QStringLiteral("CFDi Sustituto"));
  oLista = new QTableWidget(static_cast<int>(candidatos_.size()), 6, this);
  oLista->setHorizontalHeaderLabels({QStringLiteral("Serie"), QStringLiteral("Folio"),
                                     QStringLiteral("Fecha"), QStringLiteral("Total"),
                                     QStringLiteral("Folio Fiscal"), QStringLiteral("Estatus")});
  oLista->setSelectionBehavior(QAbstractItemView::SelectRows);
  oLista->setSelectionMode(QAbstractItemView::SingleSelection);
  oLista->setEditTriggers(QAbstractItemView::NoEditTriggers);
  oLista->verticalHeader()->hide();
  // Row r shows candidate r, so a table row's index is the candidate's index in candidatos_.
  for (int r = 0; r < static_cast<int>(candidatos_.size()); ++r) {
    const CandidatoSustituto& c = candidatos_[static_cast<size_t>(r)];
    const QStringList cells = {
        QString::fromStdString(c.serie), QString::fromStdString(c.folio),
        QString::fromStdString(c.fecha.toString()),
        QString::fromStdString(foundation::ZTRANSFORM(core::Value(c.total), "999,999,999.99")),
        QString::fromStdString(c.uuid), QString::fromStdString(estatusMostrado(c.estatus))};
    for (int col = 0; col < cells.size(); ++col) oLista->setItem(r, col, new QTableWidgetItem(cells[col]));
  }
  oLista->resizeColumnsToContents();
  // Preselecting the first row lets OK alone choose it.
  if (!candidatos_.empty()) oLista->selectRow(0);
  auto* botones = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(oLista);
  layout->addWidget(botones);
  connect(botones, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A double click accepts with whatever row is current.
  connect(oLista, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
  resize(640, 320);
}

std::optional<CandidatoSustituto> TEligeSustituto::elegido() const {
  const int r = oLista->currentRow();
  // Cancel, a closed window or no current row give nothing.
  if (result() != QDialog::Accepted || r < 0 || r >= static_cast<int>(candidatos_.size()))
    return std::nullopt;
  return candidatos_[static_cast<size_t>(r)];
}

std::optional<CandidatoSustituto> eligeSustituido(QWidget* owner,
                                                  const std::shared_ptr<data::TDataSource>& source,
                                                  const cfdi_services::StoredCfdiKind& kind,
                                                  const std::string& cliente) {
  std::vector<CandidatoSustituto> candidatos;
  // A failure to load candidates is shown in a stop box and ends the pick without opening the
  // dialog.
  try {
    candidatos = sustituiblesDelCliente(source, kind, cliente);
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(e.what());
    return std::nullopt;
  }
  return eligeDeLista(owner, std::move(candidatos), "El Cliente no tiene Documentos timbrados que sustituir.");
}

std::optional<CandidatoSustituto> eligeDeLista(QWidget* owner, std::vector<CandidatoSustituto> candidatos,
                                               const std::string& ninguno) {
  // An empty list shows `ninguno` instead of a dialog with nothing to choose.
  if (candidatos.empty()) {
    foundation::ZMSGSTOP(ninguno);
    return std::nullopt;
  }
  TEligeSustituto picker(std::move(candidatos), owner);
  picker.exec();
  return picker.elegido();
}

void ofreceSustitutos(cfdi_services::TCancelaCFDi& dialogo, cfdi_services::CfdiSource& doc,
                      std::shared_ptr<data::TDataSource> source, cfdi_services::StoredCfdiKind kind) {
  data::TDBFDataSet& h = *doc.documento().oDataSet;
  // Series, folio and UUID are taken from the document's rows when the callback is installed, not
  // when it runs; the dialog is captured by reference, so the callback is for use while that
  // dialog lives.
  dialogo.elegirSustituto =
      [&dialogo, source = std::move(source), kind = std::move(kind), serie = data::storedText(h, "SERIE"),
       folio = data::storedText(h, "FOLIO"),
       uuid = cfdi_xml::fieldTrim(doc.documento().oDBFCFDDocumentos.get(), "FOLFISCAL")]()
      -> std::optional<cfdi_services::SustitutoCFDi> {
    std::vector<CandidatoSustituto> candidatos;
    try {
      candidatos = candidatosSustituto(source, kind, serie, folio);
    } catch (const std::exception& e) {
      foundation::ZMSGSTOP(e.what());
      return std::nullopt;
    }
    // Those already related to the document cancelled come first, each kind the newest first.
    std::stable_partition(candidatos.begin(), candidatos.end(), [&uuid](const CandidatoSustituto& c) {
      // With no UUID nothing moves; otherwise, e.g. [X, Y related, Z] becomes [Y, X, Z], the
      // comparison ignoring ASCII case.
      return !uuid.empty() && core::equalsIgnoringAsciiCase(c.relacionado, uuid);
    });
    TEligeSustituto picker(std::move(candidatos), &dialogo);
    picker.exec();
    const auto c = picker.elegido();
    if (!c) return std::nullopt;
    // The chosen series and folio are looked up again to build the substitute.
    return sustitutoDe(source, kind, c->serie, c->folio);
  };
}

}  // namespace noravik::documents
