/*
 * Builds the payment-receipts register on the generic kind register: the FacPagos list with
 * calculated columns, the CFDPagos and CFDPgRel followers that fill the pane of paid documents,
 * and the menu states. New receipts open a TMultiPagos page, and stored ones open the editor
 * returned by AbreEditarPago; both report a save back through Grabado. Cancellation is handed off:
 * cancelServices gathers the dialogs and the motive box, and both ValidaCancelacion and
 * cancelCurrent build a fresh ReceiptCancellation for the current serie and folio.
 * registerPaymentWindows makes the register openable by name.
 */
#include "payments/pagos_register.h"

#include <algorithm>

#include "cfdi_services/ciclo_cfdi_ui.h"
#include "cfdi_services/reparacion_xml_ui.h"
#include "cfdi_xml/build_support.h"
#include "data/catsat_readers.h"
#include "data/dataset_open.h"
#include "documents/document_rows.h"
#include "foundation/boxes/message_box.h"
#include "foundation/settings/appdata.h"
#include "payments/cfd_pago_edit.h"
#include "payments/multi_pagos_page.h"
#include "payments/pago_mas.h"
#include "payments/receipt_cancel.h"
#include "ui/user_rights.h"

namespace noravik::payments {

using namespace cfdi_xml::fields;
using core::Value;

namespace {

// The receipts' register checks no certificate when it opens; every user but those of the general
// level cancels, with no right asked; general users keep the list menu and the double click; anyone
// re-issues; and a reprint from the XML that fails prints the ordinary way.
documents::RegisterKind receiptRegister() {
  documents::RegisterKind k{"Pagos",
                            "LPT_CFDPagos",
                            "FORMS_CFDPagos",
                            kReceiptFormat,
                            "CFDi Pagos",
                            "Más Datos",
                            "Envío de Recibo de Pago",
                            kTituloCancelacion,
                            0};
  k.generalCancela = false;
  k.derechoCancelar = 0;
  k.revisaCertificado = false;
  k.generalSoloLista = false;
  k.reimprimeTrasError = true;
  return k;
}

}  // namespace

TPagosCFDi::TPagosCFDi(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : KindRegister(std::move(source), receiptRegister(), parent) {
  setWindowTitle(QStringLiteral("Recibos de Pago"));
  setObjectName(QStringLiteral("TPagosCFDi"));
  // FacPagos is the list itself; the two followers are walked by LoadLines for the pane under it.
  openList("FacPagos");
  oDBFCFDPagos = openFollower("CFDPagos");
  oDBFCFDPagoRelacionados = openFollower("CFDPgRel");
  // A separate CFDPagos dataset in Folios order, read only by the nTotal column, so totalling rows
  // as the grid draws does not go through oDBFCFDPagos.
  pagosList_ = data::openInOrder("CFDPagos", "Folios", source_);
  // Cancelling the box gives nothing, which makes Cancelacion give up without changing the
  // receipt; accepting an empty box gives an empty motive, not nothing.
  OnMotivo = [](const std::string& titulo) -> std::optional<std::string> {
    core::Value razon{std::string()};
    foundation::MsgEditOptions o;
    o.title = titulo;
    o.prompt = "Recibo Electrónico de Pago";
    if (!foundation::MSGEDIT(razon, o)) return std::nullopt;
    return razon.asText();
  };
}

TPagosCFDi::~TPagosCFDi() = default;

// The user fields named by addColumns (dFecha, cFolio, nTotal and the rest) are defined here.
void TPagosCFDi::beforeList() {
  lDocEdit = true;
  lDocQuery = true;
  lDocPrint = true;
  addCalculatedFields();
}

void TPagosCFDi::addCalculatedFields() {
  data::TDBFDataSet& h = *oDataSet;
  // cfdRowOf may give no row; each field below then shows empty text instead of reading through a
  // null pointer.
  const auto cfdRow = [this](data::TDBFDataSet& r) { return cfdRowOf(r); };
  h.AddUserField("dFecha",
                 [](data::TDBFDataSet& r) { return Value(documents::listDate(fieldDate(&r, "FECHA"))); });
  h.AddUserField("cFolio",
                 [](data::TDBFDataSet& r) { return Value(fieldTrim(&r, "SERIE") + fieldTrim(&r, "FOLIO")); });
  // Empty when the receipt has no CFD row or that row has no stamp date.
  h.AddUserField("dFTimbre", [cfdRow](data::TDBFDataSet& r) {
    data::TDBFDataSet* c = cfdRow(r);
    return Value(c && !fieldDate(c, "TIMBRAFECH").isEmpty() ? documents::listDate(fieldDate(c, "TIMBRAFECH"))
                                                            : std::string());
  });
  h.AddUserField("cHTimbre", [cfdRow](data::TDBFDataSet& r) {
    data::TDBFDataSet* c = cfdRow(r);
    return Value(c ? fieldTrim(c, "TIMBRAHORA") : std::string());
  });
  h.AddUserField("cFolioFiscal", [cfdRow](data::TDBFDataSet& r) {
    data::TDBFDataSet* c = cfdRow(r);
    return Value(c ? fieldTrim(c, "FOLFISCAL") : std::string());
  });
  // The receipt's amount: its payments' amounts.
  h.AddUserField("nTotal", [this](data::TDBFDataSet& r) {
    // Starts at zero, so a receipt with no CFDPagos rows, or no pagosList_, shows 0. Two payments
    // of 100.00 and 250.50 under the receipt's raw SERIE+FOLIO key show 350.50.
    core::Decimal total;
    if (pagosList_)
      cfdi_xml::forEachKey(pagosList_.get(), "Folios", fieldRaw(&r, "SERIE") + fieldRaw(&r, "FOLIO"),
                           [&] { total += fieldNumber(pagosList_.get(), "MONTO"); });
    return Value(total);
  });
  h.AddUserField("NomCliente", [this](data::TDBFDataSet& r) {
    // The trimmed customer code, a dash, then the name; code "C01" shows as "C01-" followed by the
    // name.
    return Value(documents::trimmed(fieldRaw(&r, "CLIENTE")) + "-" + customerName(r));
  });
  h.AddUserField("dFCancela", [](data::TDBFDataSet& r) {
    // An empty cancel date shows as blank, so only cancelled receipts show one.
    const core::Date d = fieldDate(&r, "FCANCELADA");
    return Value(d.isEmpty() ? std::string() : documents::listDate(d));
  });
}

void TPagosCFDi::addColumns(ui::TDBBrowse& grid) {
  documents::addStatusColumn(grid);
  addColumn(grid, "</>", "CFDVERSION");
  documents::addMailColumn(grid);
  addColumn(grid, "Fecha", "dFecha", {"Fecha"});
  addColumn(grid, "Hora", "HORA");
  addColumn(grid, "Folio", "cFolio", {"Folios"});
  addColumn(grid, "F.Timbre", "dFTimbre");
  addColumn(grid, "H.Timbre", "cHTimbre");
  addColumn(grid, "Folio Fiscal", "cFolioFiscal");
  addColumn(grid, "Total", "nTotal", {}, "999,999,999.99");
  addColumn(grid, "Cliente", "NomCliente");
  addColumn(grid, "Moneda", "MONEDA");
  addColumn(grid, "F.Cancelación", "dFCancela");
  addColumn(grid, "H.Cancelación", "HCANCELADA");
}

bool TPagosCFDi::currentIsCfdi() {
  // A blank CFDTIPO also counts as a CFDI.
  return fieldTrim(oDataSet.get(), "CFDTIPO") != "1";
}

void TPagosCFDi::addOptions() {
  // A row action is enabled only when the grid has focus, the list page is shown and the cursor is
  // on a row rather than at end of file.
  const auto onList = [this](QObject&) { return GridFocused() && OnListPage() && !oDataSet->Eof(); };
  const auto status = [this] { return fieldTrim(oDataSet.get(), "STATUS"); };
  if (oMnntoEditItem)
    oMnntoEditItem->OnCheckState = [this, onList, status](QObject& o) {
      // Editing needs an active ("A") receipt and a user who is not of the general level.
      return onList(o) && status() == "A" && !GeneralLevel();
    };
  if (oMnntoQueryItem) oMnntoQueryItem->OnCheckState = [onList](QObject& o) { return onList(o); };
  if (oMnntoDoc2eMailItem)
    oMnntoDoc2eMailItem->OnCheckState = [onList, status](QObject& o) { return onList(o) && status() == "A"; };
  // Under a voucher version other than 4.0 and 3.3 the receipts are not issued nor changed: of the
  // document actions only the mail stays.
  const std::string version = cfdi_xml::setting("CFD_VersionXML");
  // These assignments come after the states above and replace them; an empty setting leaves those
  // states as they are.
  if (!version.empty() && version != "CFDV4.0" && version != "CFDV3.3")
    for (ui::TOptionItem* item :
         {oMnntoNewItem, oMnntoCancelItem, oMnntoQueryItem, oMnntoEditItem, oMnntoRePrintItem})
      if (item) item->OnCheckState = [](QObject&) { return false; };

  oOptionList2->AddItem(
      QStringLiteral("Corte"), [] {}, [](QObject&) { return false; });
  // For the XML items: a listed row that is not cancelled ("C") and is a CFDI.
  const auto cfdiVigente = [this, onList, status](QObject& o) {
    return onList(o) && status() != "C" && currentIsCfdi();
  };
  // The item is added only when the provider adapter reports "RecoverCFDI"; the context's provider
  // is used first, and the CFD_PAC setting when that is empty.
  if (cfdi_services::adaptadorPAC("RecoverCFDI",
                                  oContexto.pac.empty() ? cfdi_xml::setting("CFD_PAC") : oContexto.pac))
    oOptionList2->AddItem(
        QStringLiteral("Recuperar XML"),
        [this] {
          // If the list row cannot be found as a document, nothing is done; otherwise the grid is
          // refreshed to show what the recovery changed.
          documents::RegisterDocument& doc = listDocument();
          if (!doc.seek(CurrentSerie(), CurrentFolio())) return;
          cfdi_services::RECUPERAXML(doc, oContexto);
          oDBBrowse1->Refresh();
        },
        cfdiVigente);
  oOptionList2->AddItem(
      QStringLiteral("Asignar XML"),
      [this] {
        // The supervisor check is repeated in the action, because the action can run apart from
        // the state check below.
        if (!ui::currentUserIsSupervisor()) return;
        documents::RegisterDocument& doc = listDocument();
        if (!doc.seek(CurrentSerie(), CurrentFolio())) return;
        cfdi_services::asignarXml(doc, this);
        oDBBrowse1->Refresh();
      },
      [cfdiVigente](QObject& o) { return cfdiVigente(o) && ui::currentUserIsSupervisor(); });
}

ui::TArrayBrowse* TPagosCFDi::addLinesPane() {
  // One row per paid document of every payment of the receipt.
  return AddDetailPane(QStringLiteral("relacionados"), {{"Forma/Pago", ""},
                                                        {"Serie", ""},
                                                        {"Folio", ""},
                                                        {"Folio Fiscal", ""},
                                                        {"#Pago", "999"},
                                                        {"$ Saldo Ant.", "999,999,999.99"},
                                                        {"$ Pagado", "999,999,999.99"},
                                                        {"$ Saldo", "999,999,999.99"}});
}

void TPagosCFDi::LoadLines() {
  if (!oBrwPartidas) return;
  // The pane is always given an array; with no current row or a missing follower the array is
  // empty, which clears the previous receipt's rows.
  Value rows = Value::array();
  if (oDataSet && !oDataSet->Eof() && oDBFCFDPagos && oDBFCFDPagoRelacionados) {
    data::TDBFDataSet* pagos = oDBFCFDPagos.get();
    data::TDBFDataSet* rel = oDBFCFDPagoRelacionados.get();
    const std::string receipt = CurrentSerie() + CurrentFolio();
    cfdi_xml::forEachKey(pagos, "Folios", receipt, [&] {
      const std::string forma = fieldTrim(pagos, "FORMAPAGOP");
      std::string nombre;
      try {
        // A failed name lookup is ignored and leaves the name empty.
        nombre = data::SQLFORMAPAGOLEE(Value(forma));
      } catch (const std::exception&) {
      }
      // With no name the label is, e.g., "(03) No Definido"; a found name follows the
      // parenthesised code directly.
      const std::string texto = "(" + forma + ")" + (nombre.empty() ? " No Definido" : nombre);
      // Paid-document rows are keyed by the receipt plus that payment's raw PAGO, so each payment
      // lists only its own documents.
      cfdi_xml::forEachKey(rel, "Folios", receipt + fieldRaw(pagos, "PAGO"), [&] {
        rows.asArray().push_back(
            Value::array({Value(texto), Value(fieldTrim(rel, "RELSERIE")), Value(fieldTrim(rel, "RELFOLIO")),
                          Value(fieldTrim(rel, "FOLFISCAL")), Value(fieldNumber(rel, "PARCIALIDD")),
                          Value(fieldNumber(rel, "SALDOANT")), Value(fieldNumber(rel, "PAGADO")),
                          Value(fieldNumber(rel, "SALDOINSOL"))}));
      });
    });
  }
  oBrwPartidas->SetArray(std::move(rows));
}

void TPagosCFDi::DocNew() {
  // Does nothing when new documents are not allowed.
  if (!lDocNew) return;
  auto* page = new TMultiPagos(source_, this);
  page->oParent2 = this;
  // A saved receipt is passed to Grabado with its serie and folio; the page is kept in oPagina.
  page->OnGrabado = [this](const SavedReceipt& saved) { Grabado(saved.serie, saved.folio); };
  oPagina = page;
  OpenPage(page, QStringLiteral("Nuevo de Pago"));
}

bool TPagosCFDi::currentStamped() {
  documents::RegisterDocument& doc = listDocument();
  // A receipt that cannot be found counts as not stamped.
  return doc.seek(CurrentSerie(), CurrentFolio()) && !doc.uuid().empty();
}

void TPagosCFDi::CargaDocto(bool consulta) {
  if (!oDataSet || oDataSet->Eof()) return;
  // This check comes first, so a stamped receipt is refused for a query as well as for an edit.
  if (currentStamped()) {
    foundation::ZMSGSTOP(kReciboTimbrado);
    return;
  }
  if (!consulta && fieldTrim(oDataSet.get(), "STATUS") != "A") {
    foundation::ZMSGSTOP(kReciboCancelado);
    return;
  }
  // oPagina is replaced only when the editor opens.
  if (auto* page = AbreEditarPago(*this, source_, CurrentSerie(), CurrentFolio(), consulta,
                                  [this](const SavedReceipt& saved) { Grabado(saved.serie, saved.folio); }))
    oPagina = page;
}

// The SAT's cancel dialog of a stamped receipt offers the customer's other stamped receipts as its
// substitute (motive "01").
documents::CancelServices TPagosCFDi::cancelServices() {
  documents::CancelServices s =
      documents::desktopOneStepCancel(this, source_, oContexto, cfdi_services::paymentReceiptKind());
  // When OnMotivo is set, it replaces the motive box of the desktop services.
  if (OnMotivo) s.motivo = OnMotivo;
  // Never less than 1, so a cancel with no selection counts the current row. Three selected rows
  // give 3, which Cancelacion refuses as a block.
  s.seleccionados = std::max<int>(1, static_cast<int>(oDBBrowse1->SelectedRecNos().size()));
  return s;
}

int TPagosCFDi::ValidaCancelacion() {
  // No current row refuses (1).
  if (!oDataSet || oDataSet->Eof()) return 1;
  // A block is refused once, at its first row.
  const std::vector<uint32_t> selected = oDBBrowse1->SelectedRecNos();
  if (selected.size() > 1) {
    // Each selected row is refused, but the message shows only at the first selected row, so a
    // block is told once.
    if (oDataSet->RecNo() == selected.front()) foundation::ZMSGSTOP(kCancelacionEnBloque, kTituloCancelacion);
    return 1;
  }
  try {
    const documents::CancelServices s = cancelServices();
    return ReceiptCancellation(source_, CurrentSerie(), CurrentFolio()).ValidaCancelacion(s);
  } catch (const std::exception& e) {
    // Errors such as a receipt that is no longer stored are shown, and the cancellation is
    // refused.
    foundation::ZMSGSTOP(e.what(), kTituloCancelacion);
  }
  return 1;
}

void TPagosCFDi::cancelCurrent() {
  ReceiptCancelOptions o;
  // The working date comes from the app data, or today when none is kept.
  o.workingDate = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  // With no user rights the name stays empty, and Cancelacion then takes the name from the
  // services.
  if (auto rights = ui::currentUserRights()) o.usuario = rights->userName();
  ReceiptCancellation(source_, CurrentSerie(), CurrentFolio(), o).Cancelacion(cancelServices());
}

void registerPaymentWindows(ui::WindowRegistry& registry,
                            std::function<bool(int right, const std::string& title)> autoriza) {
  // Registers an MDI child window that opens the register through openRegister with `autoriza`,
  // listing the four tables it uses.
  registry.Register({"TPagosCFDi",
                     [autoriza](QWidget* parent) -> QWidget* {
                       return documents::openRegister<TPagosCFDi>(parent, autoriza);
                     },
                     ui::WindowKind::MdiChild,
                     0,
                     {"FacPagos", "CFDPagos", "CFDPgRel", "CFDPRImp"}});
}

}  // namespace noravik::payments
