#include "payments/pagos_register.h"

#include "cfdi_services/cancela_cfdi_dialog.h"
#include "cfdi_services/ciclo_cfdi_ui.h"
#include "cfdi_services/reparacion_xml_ui.h"
#include "cfdi_xml/build_support.h"
#include "data/catsat_readers.h"
#include "data/dataset_open.h"
#include "documents/document_rows.h"
#include "documents/menu_pdf.h"
#include "documents/register_windows.h"
#include "documents/substitute_picker.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/dates.h"
#include "invoices/invoice_cancel_ui.h"
#include "messaging/correo_window.h"
#include "payments/cfd_pago_edit.h"
#include "payments/multi_pagos_page.h"
#include "payments/pago_mas.h"
#include "payments/receipt_cancel.h"
#include "printing/cfdi/xml_report.h"
#include "sales/document_utils.h"
#include "ui/browse_common.h"
#include "ui/grid_images.h"
#include "ui/user_rights.h"

namespace noravik::payments {

using cfdi_xml::fieldDate;
using cfdi_xml::fieldNumber;
using cfdi_xml::fieldRaw;
using cfdi_xml::fieldTrim;
using core::Value;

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
  oPrinter = std::make_shared<printing::FormatDocumentPrinter>();
  cfdi_services::prepararContextoCfdi(
      oContexto, &printing::settingsStylesheets(),
      [this](int right, const std::string& title) { return OnAutoriza && OnAutoriza(right, title); });
  OnSolicitud = [this](cfdi_services::CfdiSource& recibo,
                       const std::string& rfc) -> std::optional<cfdi_services::PeticionCancelacion> {
    cfdi_services::TCancelaCFDi dialogo(recibo, this);
    dialogo.cRFC = rfc;
    // With motive "01", "C.F.D.i." lists the customer's other stamped receipts: the one chosen
    // substitutes this receipt when its stamp relates it.
    documents::ofreceSustitutos(dialogo, recibo, source_, cfdi_services::paymentReceiptKind());
    if (dialogo.exec() != 1) return std::nullopt;
    return dialogo.peticion();
  };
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
  h.AddUserField("dFecha",
                 [](data::TDBFDataSet& r) { return Value(documents::listDate(fieldDate(&r, "FECHA"))); });
  h.AddUserField("cFolio",
                 [](data::TDBFDataSet& r) { return Value(fieldTrim(&r, "SERIE") + fieldTrim(&r, "FOLIO")); });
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
    core::Decimal total;
    if (pagosList_)
      cfdi_xml::forEachKey(pagosList_.get(), "Folios", fieldRaw(&r, "SERIE") + fieldRaw(&r, "FOLIO"),
                           [&] { total += fieldNumber(pagosList_.get(), "MONTO"); });
    return Value(total);
  });
  h.AddUserField("NomCliente", [this](data::TDBFDataSet& r) {
    const std::string clave = fieldRaw(&r, "CLIENTE");
    return Value(documents::trimmed(clave) + "-" + documents::customerName(clientesList_.get(), clave));
  });
  h.AddUserField("dFCancela", [](data::TDBFDataSet& r) {
    const core::Date d = fieldDate(&r, "FCANCELADA");
    return Value(d.isEmpty() ? std::string() : documents::listDate(d));
  });
}

void TPagosCFDi::addColumns(ui::TDBBrowse& grid) {
  auto column = [&](const char* header, const char* field, std::vector<std::string> tags = {},
                    const char* picture = "") {
    grid.AddColumn(ui::listColumn(header, field, std::move(tags), picture));
  };
  documents::addStatusColumn(grid);
  column("</>", "CFDVERSION");
  documents::addMailColumn(grid);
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
  lSendMail = true;
  lDocEdit = true;
  lDocQuery = true;
  lDocPrint = true;
  addCalculatedFields();
  ui::ZDocsMaintenance::Initialize(parent);
  addColumns(*oDBBrowse1);
  oShiftTitle->setText(QStringLiteral("CFDi Pagos"));
  const auto onList = [this](QObject&) { return GridFocused() && OnListPage() && !oDataSet->Eof(); };
  const auto status = [this] { return fieldTrim(oDataSet.get(), "STATUS"); };
  if (oMnntoCancelItem)
    oMnntoCancelItem->OnCheckState = [this, onList, status](QObject& o) {
      return onList(o) && status() != "C" && !GeneralLevel();
    };
  if (oMnntoEditItem)
    oMnntoEditItem->OnCheckState = [this, onList, status](QObject& o) {
      return onList(o) && status() == "A" && !GeneralLevel();
    };
  if (oMnntoQueryItem) oMnntoQueryItem->OnCheckState = [onList](QObject& o) { return onList(o); };
  if (oMnntoDoc2eMailItem)
    oMnntoDoc2eMailItem->OnCheckState = [onList, status](QObject& o) { return onList(o) && status() == "A"; };
  // Under a voucher version other than 4.0 and 3.3 the receipts are not issued nor changed: of the
  // document actions only the mail stays.
  const std::string version = cfdi_xml::setting("CFD_VersionXML");
  if (!version.empty() && version != "CFDV4.0" && version != "CFDV3.3")
    for (ui::TOptionItem* item :
         {oMnntoNewItem, oMnntoCancelItem, oMnntoQueryItem, oMnntoEditItem, oMnntoRePrintItem})
      if (item) item->OnCheckState = [](QObject&) { return false; };

  oOptionList2->setHeaderLabel(QStringLiteral("Otros Procesos"));
  oOptionList2->AddItem(
      QStringLiteral("Más Datos"), [this] { MasDatos(); }, onList);
  oOptionList2->AddItem(
      QStringLiteral("Corte"), [] {}, [](QObject&) { return false; });
  const auto cfdiVigente = [this, onList, status](QObject& o) {
    return onList(o) && status() != "C" && fieldTrim(oDataSet.get(), "CFDTIPO") != "1";
  };
  if (cfdi_services::adaptadorPAC("RecoverCFDI",
                                  oContexto.pac.empty() ? cfdi_xml::setting("CFD_PAC") : oContexto.pac))
    oOptionList2->AddItem(
        QStringLiteral("Recuperar XML"),
        [this] {
          if (!listDoc_) listDoc_ = std::make_unique<ReceiptDocument>(source_);
          if (!listDoc_->seek(CurrentSerie(), CurrentFolio())) return;
          cfdi_services::RECUPERAXML(*listDoc_, oContexto);
          oDBBrowse1->Refresh();
        },
        cfdiVigente);
  oOptionList2->AddItem(
      QStringLiteral("Asignar XML"),
      [this] {
        if (!ui::currentUserIsSupervisor()) return;
        if (!listDoc_) listDoc_ = std::make_unique<ReceiptDocument>(source_);
        if (!listDoc_->seek(CurrentSerie(), CurrentFolio())) return;
        cfdi_services::asignarXml(*listDoc_, this);
        oDBBrowse1->Refresh();
      },
      [cfdiVigente](QObject& o) { return cfdiVigente(o) && ui::currentUserIsSupervisor(); });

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
  OnPreCancel = [this](ui::ZDocsMaintenance&) { return ValidaCancelacion(); };
  OnCancel = [this](ui::ZDocsMaintenance&, int) { Cancelacion(); };
  ShowKindSettings(foundation::appdataGet<std::string>("LPT_CFDPagos", "Default;Sí;1"),
                   foundation::appdataGet<std::string>("FORMS_CFDPagos", kReceiptFormat));
  OnChangePrinter = [this](ui::ZMaintenance&, int) {
    documents::changeRegisterPrinter(*this, "LPT_CFDPagos", "Default;Sí;1");
  };
  OnChangeFormat = [this](ui::ZMaintenance&, int) {
    // The next print compiles the format chosen.
    if (documents::changeRegisterFormat(*this, "FORMS_CFDPagos", kReceiptFormat))
      oPrinter = std::make_shared<printing::FormatDocumentPrinter>();
  };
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
  const bool found = oDataSet->Seek(
      Value(documents::padded(*oDataSet, "SERIE", serie) + documents::padded(*oDataSet, "FOLIO", folio)));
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

ReceiptPrinter TPagosCFDi::printer(bool mailWindow) {
  ReceiptPrintEnvironment env;
  env.printer = oPrinter.get();
  env.stamp = [this](ReceiptDocument& doc) { return cfdi_services::GENERADOCTOELECTRONICO(doc, oContexto); };
  env.stop = [](const std::string& text) { foundation::ZMSGSTOP(text); };
  env.ask = [](const std::string& text) { return foundation::ZMSGYESNO(text); };
  if (mailWindow)
    env.mailDialog = [this](const documents::StoredMail& mail) {
      return messaging::documentMailWindow(this, documents::documentMailRequest(mail, kReceiptMailKind));
    };
  if (auto rights = ui::currentUserRights()) env.usuario = rights->userName();
  env.fechaTrabajo = [] {
    return foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  };
  ReceiptPrinter p(source_, std::move(env));
  if (OnPrinter) OnPrinter(p);
  return p;
}

bool TPagosCFDi::DocPrint(const std::string& serie, const std::string& folio) {
  const bool printed = printer(false).DocPrint(serie, folio).printed;
  oDBBrowse1->Refresh();
  fireBrwChange(false);
  return printed;
}

void TPagosCFDi::DocPrint(const std::string& folio) {
  DocPrint(CurrentSerie(), folio);
}

void TPagosCFDi::DocReprint() {
  if (!oDataSet || oDataSet->Eof()) return;
  // Each from its stamped XML, and by the ordinary print when that cannot be.
  ReceiptPrinter p = printer(false);
  for (const auto& [serie, folio] : SelectedKeys()) {
    try {
      const ReceiptPrintResult r = p.DocPrintCFD(serie, folio);
      if (r.printed || r.declined) continue;
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(std::string("Impresión del XML del recibo: ") + e.what());
    }
    p.DocPrint(serie, folio);
  }
  oDBBrowse1->Refresh();
  fireBrwChange(false);
}

void TPagosCFDi::Doc2eMail() {
  if (!oDataSet || oDataSet->Eof()) return;
  printer(true).Doc2eMail(CurrentSerie(), CurrentFolio());
  oDBBrowse1->Refresh();
}

bool TPagosCFDi::currentStamped() {
  if (!listDoc_) listDoc_ = std::make_unique<ReceiptDocument>(source_);
  return listDoc_->seek(CurrentSerie(), CurrentFolio()) && !listDoc_->uuid().empty();
}

void TPagosCFDi::CargaDocto(bool consulta) {
  if (!oDataSet || oDataSet->Eof()) return;
  if (currentStamped()) {
    foundation::ZMSGSTOP(kReciboTimbrado);
    return;
  }
  if (!consulta && fieldTrim(oDataSet.get(), "STATUS") != "A") {
    foundation::ZMSGSTOP(kReciboCancelado);
    return;
  }
  if (auto* page = AbreEditarPago(*this, source_, CurrentSerie(), CurrentFolio(), consulta,
                                  [this](const SavedReceipt& saved) { Grabado(saved); }))
    oPagina = page;
}

void TPagosCFDi::Grabado(const SavedReceipt& saved) {
  oDBBrowse1->Refresh();
  StandOn(saved.serie, saved.folio);
  fireBrwChange(false);
  DocPrint(saved.serie, saved.folio);
}

void TPagosCFDi::MasDatos() {
  if (!oDataSet || oDataSet->Eof()) return;
  MasDatosPago(this, source_, CurrentSerie(), CurrentFolio());
}

documents::CancelServices TPagosCFDi::cancelServices() {
  documents::CancelServices s;
  s.source = source_;
  s.workingDate = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  s.cfdi = &oContexto;
  s.motivo = OnMotivo;
  s.solicitud = OnSolicitud;
  s.seleccionados = std::max<int>(1, static_cast<int>(oDBBrowse1->SelectedRecNos().size()));
  invoices::desktopCancelServices(this, s);
  return s;
}

int TPagosCFDi::ValidaCancelacion() {
  if (!oDataSet || oDataSet->Eof()) return 1;
  // A block is refused once, at its first row.
  const std::vector<uint32_t> selected = oDBBrowse1->SelectedRecNos();
  if (selected.size() > 1) {
    if (oDataSet->RecNo() == selected.front()) foundation::ZMSGSTOP(kCancelacionEnBloque, kTituloCancelacion);
    return 1;
  }
  try {
    const documents::CancelServices s = cancelServices();
    return ReceiptCancellation(source_, CurrentSerie(), CurrentFolio()).ValidaCancelacion(s);
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(e.what(), kTituloCancelacion);
  }
  return 1;
}

void TPagosCFDi::Cancelacion() {
  if (!oDataSet || oDataSet->Eof()) return;
  try {
    ReceiptCancelOptions o;
    o.workingDate = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
    if (auto rights = ui::currentUserRights()) o.usuario = rights->userName();
    ReceiptCancellation(source_, CurrentSerie(), CurrentFolio(), o).Cancelacion(cancelServices());
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(e.what(), kTituloCancelacion);
  }
  oDBBrowse1->Refresh();
  fireBrwChange(false);
}

QMenu* TPagosCFDi::BrowseContextMenu(ui::TDBBrowse& grid, const QPoint&) {
  if (lNoContext || &grid != oDBBrowse1 || !oDataSet || oDataSet->Eof()) return nullptr;
  if (!listDoc_) listDoc_ = std::make_unique<ReceiptDocument>(source_);
  if (!listDoc_->seek(CurrentSerie(), CurrentFolio())) return nullptr;
  auto* menu = new QMenu(this);
  documents::XmlMenuFila fila;
  fila.status = fieldTrim(oDataSet.get(), "STATUS");
  fila.cfdi = fieldTrim(oDataSet.get(), "CFDTIPO") != "1";
  fila.stamped = !listDoc_->uuid().empty();
  fila.general = GeneralLevel();
  fila.supervisor = ui::currentUserIsSupervisor();
  QAction* mas = menu->addAction(QStringLiteral("Más Datos.."));
  QObject::connect(mas, &QAction::triggered, menu, [this] { MasDatos(); });
  // "Ubicación de PDF" and "Abrir PDF" when the receipt's PDF was written.
  try {
    ReceiptPrinter p = printer(false);
    if (p.document().seek(CurrentSerie(), CurrentFolio())) {
      const printing::DocumentPrintRequest r = p.printRequest(printing::DocumentOutput::Pdf);
      documents::PdfFila pdf;
      pdf.pdf = r.pdfFolder / (r.pdfName + ".pdf");
      documents::MENUPDF(this, *menu, {pdf}, "Envío de Recibo de Pago");
    }
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("PDF del recibo de pago: ") + e.what());
  }
  menu->addSeparator();
  documents::MENUXMLREPARA(this, *menu, *listDoc_, oContexto, fila, [this] { oDBBrowse1->Refresh(); });
  documents::MENUXMLSAT(*menu, *listDoc_, oContexto, fila);
  WatchMenu(menu);
  return menu;
}

void registerPaymentWindows(ui::WindowRegistry& registry,
                            std::function<bool(int right, const std::string& title)> autoriza) {
  registry.Register({"TPagosCFDi",
                     [autoriza](QWidget* parent) -> QWidget* {
                       auto source = data::registeredDataSource(data::DataSourceRole::Data);
                       if (!source) return nullptr;
                       auto* w = new TPagosCFDi(source, parent);
                       w->OnAutoriza = autoriza;
                       w->New(parent);
                       return w;
                     },
                     ui::WindowKind::MdiChild,
                     0,
                     {"FacPagos", "CFDPagos", "CFDPgRel", "CFDPRImp"}});
}

}  // namespace noravik::payments
