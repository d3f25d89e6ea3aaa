#include "payments/pagos_register.h"

#include "cfdi_xml/build_support.h"
#include "credit_notes/note_rows.h"
#include "data/catsat_readers.h"
#include "data/dataset_open.h"
#include "foundation/boxes/message_box.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/dates.h"
#include "payments/cfd_pago_edit.h"
#include "payments/multi_pagos_page.h"
#include "payments/pago_mas.h"
#include "payments/receipt_cancel.h"
#include "sales/document_utils.h"
#include "ui/browse_common.h"
#include "ui/grid_images.h"
#include "ui/user_rights.h"

namespace noravik::payments {

using cfdi_xml::fieldDate;
using cfdi_xml::fieldNumber;
using cfdi_xml::fieldRaw;
using cfdi_xml::fieldTrim;
using core::Decimal;
using core::Value;
using credit_notes::padded;
using credit_notes::trimmed;

namespace {

constexpr const char* kTitulo = "Cancelación de Recibo de Pago";

std::string dateText(const core::Date& d) {
  return foundation::ZDTOSTR(d, "dd-mmm-yyyy");
}

}  // namespace

TPagosCFDi::TPagosCFDi(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : ui::ZDocsMaintenance(parent), source_(std::move(source)) {
  setWindowTitle(QStringLiteral("Recibos de Pago"));
  setObjectName(QStringLiteral("TPagosCFDi"));
  oDataSet = data::openInOrder("FacPagos", "Folios", source_);
  if (!oDataSet) throw core::Error("No se Pudo Abrir Archivo de Datos FacPagos");
  oDBFCFDPagos = data::openInOrder("CFDPagos", "Folios", source_);
  oDBFCFDPagoRelacionados = data::openInOrder("CFDPgRel", "Folios", source_);
  cfdList_ = data::openInOrder("CFDDocs", "Pagos", source_);
  clientesList_ = data::openInOrder("Clientes", "Clave", source_);
  pagosList_ = data::openInOrder("CFDPagos", "Folios", source_);
  for (const auto& ds : {oDBFCFDPagos, oDBFCFDPagoRelacionados})
    if (ds) aClones.push_back(ds);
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

void TPagosCFDi::addCalculatedFields() {
  data::TDBFDataSet& h = *oDataSet;
  const auto cfdRow = [this](data::TDBFDataSet& r) -> data::TDBFDataSet* {
    if (!cfdList_ || !cfdList_->Seek(Value(fieldRaw(&r, "SERIE") + fieldRaw(&r, "FOLIO")))) return nullptr;
    return cfdList_.get();
  };
  h.AddUserField("dFecha", [](data::TDBFDataSet& r) { return Value(dateText(fieldDate(&r, "FECHA"))); });
  h.AddUserField("cFolio",
                 [](data::TDBFDataSet& r) { return Value(fieldTrim(&r, "SERIE") + fieldTrim(&r, "FOLIO")); });
  h.AddUserField("dFTimbre", [cfdRow](data::TDBFDataSet& r) {
    data::TDBFDataSet* c = cfdRow(r);
    return Value(c && !fieldDate(c, "TIMBRAFECH").isEmpty() ? dateText(fieldDate(c, "TIMBRAFECH"))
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
    Decimal total;
    if (pagosList_)
      cfdi_xml::forEachKey(pagosList_.get(), "Folios", fieldRaw(&r, "SERIE") + fieldRaw(&r, "FOLIO"),
                           [&] { total += fieldNumber(pagosList_.get(), "MONTO"); });
    return Value(total);
  });
  h.AddUserField("NomCliente", [this](data::TDBFDataSet& r) {
    const std::string clave = fieldRaw(&r, "CLIENTE");
    const std::string nombre = clientesList_ && clientesList_->Seek(Value(clave))
                                   ? fieldTrim(clientesList_.get(), "NOMBRE")
                                   : std::string();
    return Value(trimmed(clave) + "-" + nombre);
  });
  h.AddUserField("dFCancela", [](data::TDBFDataSet& r) {
    const core::Date d = fieldDate(&r, "FCANCELADA");
    return Value(d.isEmpty() ? std::string() : dateText(d));
  });
}

void TPagosCFDi::addColumns(ui::TDBBrowse& grid) {
  auto column = [&](const char* header, const char* field, std::vector<std::string> tags = {},
                    const char* picture = "") {
    grid.AddColumn(ui::listColumn(header, field, std::move(tags), picture));
  };
  column("st", "STATUS");
  grid.Columns().back().bImage = [](const Value& v) { return ui::DOCPOSSTATUS(v); };
  column("</>", "CFDVERSION");
  column("C", "CORREO");
  grid.Columns().back().bImage = [](const Value& v) { return ui::DOCPOSMAIL(v); };
  column("Fecha", "dFecha", {"Fecha"});
  column("Hora", "HORA");
  column("Folio", "cFolio", {"Folios"});
  column("F.Timbre", "dFTimbre");
  column("H.Timbre", "cHTimbre");
  column("Folio Fiscal", "cFolioFiscal");
  column("Total", "nTotal", {}, "999,999,999.99");
  column("Cliente", "NomCliente");
  column("Moneda", "MONEDA");
  column("F.Cancelación", "dFCancela");
  column("H.Cancelación", "HCANCELADA");
}

void TPagosCFDi::Initialize(QWidget* parent) {
  lDocEdit = true;
  lDocPrint = false;
  addCalculatedFields();
  ui::ZDocsMaintenance::Initialize(parent);
  addColumns(*oDBBrowse1);
  oShiftTitle->setText(QStringLiteral("CFDi Pagos"));
  if (oMnntoCancelItem)
    oMnntoCancelItem->OnCheckState = [this](QObject&) {
      return GridFocused() && OnListPage() && !oDataSet->Eof() && fieldTrim(oDataSet.get(), "STATUS") == "A";
    };
  oOptionList2->setHeaderLabel(QStringLiteral("Otros Procesos"));
  oOptionList2->AddItem(
      QStringLiteral("Más Datos"), [this] { MasDatos(); },
      [this](QObject&) { return GridFocused() && OnListPage() && !oDataSet->Eof(); });
  OnBrwMenu = [this](ui::ZMaintenance&, QMenu& menu) {
    if (!oDataSet->Eof()) menu.addAction(QStringLiteral("Más Datos.."), this, [this] { MasDatos(); });
  };
  const core::Date working = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  for (const sales::DateTab& tab : sales::TABINDEXS(*oDataSet, working))
    AddTab(ui::qText(tab.caption),
           {tab.tag, tab.tag == "Folios" ? std::nullopt : sales::dateTabScope(tab), {}});

  // One row per paid document of every payment of the receipt.
  oBrwRelacionados = AddDetailPane(QStringLiteral("relacionados"), {{"Forma/Pago", ""},
                                                                    {"Serie", ""},
                                                                    {"Folio", ""},
                                                                    {"Folio Fiscal", ""},
                                                                    {"#Pago", "999"},
                                                                    {"$ Saldo Ant.", "999,999,999.99"},
                                                                    {"$ Pagado", "999,999,999.99"},
                                                                    {"$ Saldo", "999,999,999.99"}});
  OnBrwChange = [this](ui::ZMaintenance&, bool) { LoadRelated(); };
  OnPreCancel = [](ui::ZDocsMaintenance&) { return 0; };
  OnCancel = [this](ui::ZDocsMaintenance&, int) { Cancelacion(); };
  ShowKindSettings(foundation::appdataGet<std::string>("LPT_CFDPagos", "Default;Sí;1"),
                   foundation::appdataGet<std::string>("FORMS_CFDPagos", "REPagosCFDi20.Z"));
  OnInitialize = [](ui::ZMaintenance& w, QWidget*) { w.TabIndexsChange(1); };
}

void TPagosCFDi::BrowseCreate(ui::TDBBrowse& grid) {
  ui::ZDocsMaintenance::BrowseCreate(grid);
  grid.OnSeek = [this](ui::TDBBrowse&, const QString& text) { return PreSeek(text); };
}

void TPagosCFDi::BrwSeek(ui::TDBBrowse& grid, const QString& text) {
  PreSeek(text);
  grid.setFocus();
}

bool TPagosCFDi::StandOn(const std::string& serie, const std::string& folio) {
  oDataSet->OrdSetFocus("Folios");
  const bool found =
      oDataSet->Seek(Value(padded(*oDataSet, "SERIE", serie) + padded(*oDataSet, "FOLIO", folio)));
  oDBBrowse1->Follow();
  return found;
}

void TPagosCFDi::LoadRelated() {
  if (!oBrwRelacionados) return;
  Value rows = Value::array();
  if (oDataSet && !oDataSet->Eof() && oDBFCFDPagos && oDBFCFDPagoRelacionados) {
    data::TDBFDataSet* pagos = oDBFCFDPagos.get();
    data::TDBFDataSet* rel = oDBFCFDPagoRelacionados.get();
    const std::string receipt = CurrentSerie() + CurrentFolio();
    cfdi_xml::forEachKey(pagos, "Folios", receipt, [&] {
      const std::string forma = fieldTrim(pagos, "FORMAPAGOP");
      std::string nombre;
      try {
        nombre = data::SQLFORMAPAGOLEE(Value(forma));
      } catch (const std::exception&) {
      }
      const std::string texto = "(" + forma + ")" + (nombre.empty() ? " No Definido" : nombre);
      cfdi_xml::forEachKey(rel, "Folios", receipt + fieldRaw(pagos, "PAGO"), [&] {
        rows.asArray().push_back(
            Value::array({Value(texto), Value(fieldTrim(rel, "RELSERIE")), Value(fieldTrim(rel, "RELFOLIO")),
                          Value(fieldTrim(rel, "FOLFISCAL")), Value(fieldNumber(rel, "PARCIALIDD")),
                          Value(fieldNumber(rel, "SALDOANT")), Value(fieldNumber(rel, "PAGADO")),
                          Value(fieldNumber(rel, "SALDOINSOL"))}));
      });
    });
  }
  oBrwRelacionados->SetArray(std::move(rows));
}

void TPagosCFDi::DocNew() {
  if (!lDocNew) return;
  auto* page = new TMultiPagos(source_, this);
  page->oParent2 = this;
  page->OnGrabado = [this](const SavedReceipt& saved) { Grabado(saved); };
  oPagina = page;
  OpenPage(page, QStringLiteral("Nuevo de Pago"));
}

void TPagosCFDi::Grabado(const SavedReceipt& saved) {
  oDBBrowse1->Refresh();
  StandOn(saved.serie, saved.folio);
  fireBrwChange(false);
}

void TPagosCFDi::CargaDocto(bool consulta) {
  if (oDataSet && !oDataSet->Eof())
    if (auto* page = AbreEditarPago(*this, source_, CurrentSerie(), CurrentFolio(), consulta,
                                    [this](const SavedReceipt& saved) { Grabado(saved); }))
      oPagina = page;
}

void TPagosCFDi::MasDatos() {
  if (oDataSet && !oDataSet->Eof()) MasDatosPago(this, source_, CurrentSerie(), CurrentFolio());
}

void TPagosCFDi::Cancelacion() {
  if (!oDataSet || oDataSet->Eof()) return;
  if (oDBBrowse1->selectionModel() && oDBBrowse1->selectionModel()->selectedRows().size() > 1) {
    foundation::ZMSGSTOP("No pude cancelar documentos en bloque.\r\nSelecione sólo uno.", kTitulo);
    return;
  }
  try {
    ReceiptCancelOptions o;
    o.workingDate = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
    if (auto rights = ui::currentUserRights()) o.usuario = rights->userName();
    ReceiptCancellation c(source_, CurrentSerie(), CurrentFolio(), o);
    const std::string st = c.status();
    if (st == "C") {
      foundation::ZMSGSTOP(kYaCancelado, kTitulo);
      return;
    }
    if (st != "A") {
      foundation::ZMSGSTOP(
          "El Recibo ya fue cancelado en el sistema; su cancelación ante el SAT aún no se ofrece aquí.",
          kTitulo);
      return;
    }
    const auto motivo = OnMotivo ? OnMotivo("Indique el Motivo de la Cancelación") : std::nullopt;
    if (!motivo) return;
    c.reverse(*motivo);
  } catch (const core::Error& e) {
    foundation::ZMSGSTOP(e.description().empty() ? e.what() : e.description(), kTitulo);
  }
  oDBBrowse1->Refresh();
  fireBrwChange(false);
}

void registerPaymentWindows(ui::WindowRegistry& registry) {
  registry.Register({"TPagosCFDi",
                     [](QWidget* parent) -> QWidget* {
                       auto source = data::registeredDataSource(data::DataSourceRole::Data);
                       if (!source) return nullptr;
                       auto* w = new TPagosCFDi(source, parent);
                       w->New(parent);
                       return w;
                     },
                     ui::WindowKind::MdiChild,
                     0,
                     {"FacPagos", "CFDPagos", "CFDPgRel", "CFDPRImp"}});
}

}  // namespace noravik::payments
