#include "credit_notes/notas_credito_register.h"

#include <cstdio>

#include "cfdi_services/cancela_cfdi_dialog.h"
#include "cfdi_services/ciclo_cfdi_ui.h"
#include "cfdi_services/reparacion_xml_ui.h"
#include "cfdi_services/sat_consulta.h"
#include "cfdi_xml/build_support.h"
#include "credit_notes/credit_note_cancel.h"
#include "credit_notes/nota_credito_mas.h"
#include "credit_notes/nota_credito_page.h"
#include "credit_notes/note_cut.h"
#include "credit_notes/note_rows.h"
#include "data/catsat_readers.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "documents/register_windows.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/dates.h"
#include "foundation/text/picture.h"
#include "invoices/facturas_register.h"
#include "invoices/invoice_cancel_ui.h"
#include "invoices/invoice_cut_windows.h"
#include "invoices/menu_pdf.h"
#include "messaging/correo_window.h"
#include "printing/cfdi/xml_report.h"
#include "printing/forms/document_printer.h"
#include "sales/document_utils.h"
#include "ui/browse_common.h"
#include "ui/grid_images.h"
#include "ui/user_rights.h"

namespace noravik::credit_notes {

using cfdi_xml::fieldDate;
using cfdi_xml::fieldNumber;
using cfdi_xml::fieldRaw;
using cfdi_xml::fieldTrim;
using cfdi_xml::setting;
using core::Decimal;
using core::Value;

namespace {

std::string dateText(const core::Date& d) {
  return foundation::ZDTOSTR(d, "dd-mmm-yyyy");
}

}  // namespace

tNotasCredito::tNotasCredito(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : documents::OneStepRegister(parent), source_(std::move(source)) {
  setWindowTitle(QStringLiteral("Notas de Crédito"));
  setObjectName(QStringLiteral("tNotasCredito"));
  oDataSet = data::openInOrder("NotaCred", "Folios", source_);
  if (!oDataSet) throw core::Error("No se Pudo Abrir Archivo de Datos NotaCred");
  oPartidas = data::openInOrder("NCredPar", "Folios", source_);
  oCFDDocs = data::openInOrder("CFDDocs", "NCredito", source_);
  oClientes = data::openInOrder("Clientes", "Clave", source_);
  oMostrado = data::openInOrder("Mostrado", "Documento", source_);
  cfdList_ = data::openInOrder("CFDDocs", "NCredito", source_);
  clientesList_ = data::openInOrder("Clientes", "Clave", source_);
  for (const auto& ds : {oPartidas, oCFDDocs, oClientes, oMostrado})
    if (ds) aClones.push_back(ds);
  oPrinter = std::make_shared<printing::FormatDocumentPrinter>();
  cfdi_services::prepararContextoCfdi(
      oContexto, &printing::settingsStylesheets(),
      [this](int right, const std::string& title) { return OnAutoriza && OnAutoriza(right, title); });
}

tNotasCredito::~tNotasCredito() = default;

void tNotasCredito::addCalculatedFields() {
  data::TDBFDataSet& n = *oDataSet;
  const auto cfdRow = [this](data::TDBFDataSet& h) -> data::TDBFDataSet* {
    if (!cfdList_ || !cfdList_->Seek(Value(fieldRaw(&h, "SERIE") + fieldRaw(&h, "FOLIO")))) return nullptr;
    return cfdList_.get();
  };
  const auto tipoTexto = [](data::TDBFDataSet& h, const char* picture) {
    const std::string tipo = fieldTrim(&h, "TIPO");
    if (tipo == "D") return std::string("Devolución");
    if (tipo == "M") return std::string("Descto $");
    return std::string(picture[0] == 'D' ? "Descuento:" : "Descto: ") +
           foundation::ZTRANSFORM(Value(fieldNumber(&h, "DESCUENTO")),
                                  picture[0] == 'D' ? "999.99" : "999.99%");
  };
  n.AddUserField("dFecha", [](data::TDBFDataSet& h) {
    return Value(dateText(fieldDate(&h, "FECHA")) + "\r\n" + fieldTrim(&h, "HORA"));
  });
  n.AddUserField("SFolio", [cfdRow, tipoTexto](data::TDBFDataSet& h) {
    data::TDBFDataSet* c = cfdRow(h);
    const std::string uuid = c ? fieldTrim(c, "FOLFISCAL") : std::string();
    return Value(fieldTrim(&h, "SERIE") + fieldTrim(&h, "FOLIO") + (uuid.empty() ? "" : "\r\n" + uuid) +
                 "\r\n" + tipoTexto(h, "Descuento"));
  });
  n.AddUserField("cDoctoFC", [](data::TDBFDataSet& h) {
    return Value("Factura\r\n" + fieldTrim(&h, "DOCTOSERIE") + fieldTrim(&h, "DOCTOFOLIO") + "\r\n" +
                 (fieldTrim(&h, "DOCTOCONDI") == "C" ? "Contado" : "Crédito"));
  });
  n.AddUserField("NomCliente", [this](data::TDBFDataSet& h) {
    const std::string clave = fieldRaw(&h, "CLIENTE");
    const std::string nombre = clientesList_ && clientesList_->Seek(Value(clave))
                                   ? fieldTrim(clientesList_.get(), "NOMBRE")
                                   : std::string();
    return Value(trimmed(clave) + "-" + nombre);
  });
  n.AddUserField("cMoneda", [](data::TDBFDataSet& h) {
    const std::string m = fieldTrim(&h, "MONEDA");
    return Value(std::string(!m.empty() && (m[0] == 'D' || m == "USD") ? "USD" : "MXN"));
  });
  n.AddUserField("cFolioFiscal", [cfdRow](data::TDBFDataSet& h) {
    data::TDBFDataSet* c = cfdRow(h);
    return Value(c ? fieldTrim(c, "FOLFISCAL") : std::string());
  });
  n.AddUserField("cTipoNota", [tipoTexto](data::TDBFDataSet& h) { return Value(tipoTexto(h, "Descto")); });
  n.AddUserField("dFechaHCancela", [](data::TDBFDataSet& h) {
    const core::Date d = fieldDate(&h, "FCANCELADA");
    return Value(d.isEmpty() ? std::string() : dateText(d) + "\r\n" + fieldTrim(&h, "HCANCELADA"));
  });
}

void tNotasCredito::addColumns(ui::TDBBrowse& grid) {
  auto column = [&](const char* header, const char* field, std::vector<std::string> tags = {},
                    const char* picture = "") {
    ui::TDBBrwColumn c;
    c.cHeader = QString::fromUtf8(header);
    c.cField = field;
    c.cTagName = std::move(tags);
    c.cPicture = picture;
    c.lFilter = !std::islower(static_cast<unsigned char>(field[0]));
    grid.AddColumn(c);
  };
  column("st", "STATUS");
  grid.Columns().back().bImage = [](const Value& v) { return ui::DOCPOSSTATUS(v); };
  column("C", "CORREO");
  grid.Columns().back().bImage = [](const Value& v) { return ui::DOCPOSMAIL(v); };
  column("Fecha", "dFecha", {"Fecha"});
  column("Folio/Tipo", "SFolio", {"Folios"});
  column("Doc/F/C", "cDoctoFC", {"Factura"});
  column("Cliente", "NomCliente", {"Cliente"});
  column("Total", "TOTAL", {}, "999,999,999.99");
  column("Moneda", "cMoneda");
  column("Folio Fiscal", "cFolioFiscal");
  column("Tipo", "cTipoNota");
  column("F.Cancelación", "dFechaHCancela", {"FechaCance"});
}

void tNotasCredito::Initialize(QWidget* parent) {
  lSendMail = true;
  lDocEdit = false;
  std::string aviso;
  switch (cfdi_services::estadoCertificado(oContexto, &aviso)) {
    case cfdi_services::EstadoCertificado::SinArchivo:
      foundation::ZMSGSTOP(kNoteNoCertificateFile);
      lDocNew = false;
      break;
    case cfdi_services::EstadoCertificado::NoVigente:
      foundation::ZMSGSTOP(aviso);
      lDocNew = false;
      break;
    case cfdi_services::EstadoCertificado::Invalido:
      foundation::ZMSGSTOP(kNoteCertificateExpired);
      lDocNew = false;
      break;
    case cfdi_services::EstadoCertificado::Valido:
      lCertificadoValido = true;
      break;
    case cfdi_services::EstadoCertificado::SinFacturacion:
      break;
  }
  addCalculatedFields();
  ui::ZDocsMaintenance::Initialize(parent);
  addColumns(*oDBBrowse1);
  oShiftTitle->setText(QStringLiteral("CFDi Egreso"));
  if (oMnntoNewItem) oMnntoNewItem->OnCheckState = [this](QObject&) { return lDocNew; };
  if (oMnntoCancelItem)
    oMnntoCancelItem->OnCheckState = [this](QObject&) {
      return GridFocused() && OnListPage() && !oDataSet->Eof() &&
             fieldTrim(oDataSet.get(), "STATUS") != "C" &&
             ui::rightGranted(invoices::kDerechoCancelarDocumentos);
    };
  const auto onList = [this](QObject&) { return GridFocused() && OnListPage() && !oDataSet->Eof(); };
  oOptionList2->setHeaderLabel(QStringLiteral("Otros Procesos"));
  oOptionList2->AddItem(
      QStringLiteral("Más Datos"),
      [this] { MasDatosNotaCredito(this, source_, CurrentSerie(), CurrentFolio()); }, onList);
  oOptionList2->AddItem(QStringLiteral("Corte"), [this] {
    invoices::abreCorteDiario(this, source_, noteCutKind(), kNoteCutCaption, kNoteCutTitle,
                              noteCutFormatName(), false);
  });
  const core::Date working = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  for (const sales::DateTab& tab : sales::TABINDEXS(*oDataSet, working))
    AddTab(ui::qText(tab.caption),
           {tab.tag, tab.tag == "Folios" ? std::nullopt : sales::dateTabScope(tab), {}});

  // The lines pane.
  oBrwPartidas = AddDetailPane(QStringLiteral("partidas"), {{"Cantidad", "999,999.99"},
                                                            {"Uni.Med.", ""},
                                                            {"Código", ""},
                                                            {"Cve.Prod/Serv", ""},
                                                            {"Descripción", ""},
                                                            {"Precio", "99,999,999.99"},
                                                            {"% I.V.A.", "999.99"},
                                                            {"Importe", "999,999,999.99"}});
  OnBrwChange = [this](ui::ZMaintenance&, bool) { LoadLines(); };
  OnColAccounting = [this](ui::ZMaintenance&, data::TDBFDataSet& ds, const std::string& field) {
    return Contabilizar(ds, field);
  };
  OnPreCancel = [](ui::ZDocsMaintenance&) { return 0; };
  OnCancel = [this](ui::ZDocsMaintenance&, int) { Cancelacion(); };
  ShowKindSettings(foundation::appdataGet<std::string>("LPT_NotaCredito", "Default;Sí;1"),
                   foundation::appdataGet<std::string>("FORMS_NotaCredito", "NotaCreditoCFDi40.z"));
  OnChangePrinter = [this](ui::ZMaintenance&, int) {
    invoices::changeRegisterPrinter(*this, "LPT_NotaCredito", "Default;Sí;1");
  };
  OnChangeFormat = [this](ui::ZMaintenance&, int) {
    // The next print compiles the format chosen.
    if (invoices::changeRegisterFormat(*this, "FORMS_NotaCredito", "NotaCreditoCFDi40.z"))
      oPrinter = std::make_shared<printing::FormatDocumentPrinter>();
  };
  OnInitialize = [](ui::ZMaintenance& w, QWidget*) { w.TabIndexsChange(1); };
  if (GeneralLevel()) lNoContext = true;
}

Decimal tNotasCredito::Contabilizar(data::TDBFDataSet& ds, const std::string& field) {
  if (fieldTrim(&ds, "STATUS") != "A") return Decimal();
  const Value v = ds.FieldGet(field);
  return v.isNumber() ? v.asNumber() : Decimal();
}

void tNotasCredito::LoadLines() {
  if (!oBrwPartidas) return;
  Value rows = Value::array();
  if (oDataSet && !oDataSet->Eof() && oPartidas) {
    data::TDBFDataSet* l = oPartidas.get();
    cfdi_xml::forEachKey(l, "Folios", CurrentSerie() + CurrentFolio(), [&] {
      rows.asArray().push_back(Value::array(
          {Value(fieldNumber(l, "CANTIDAD")), Value(fieldTrim(l, "UNIMEDIDA")), Value(fieldTrim(l, "CODIGO")),
           Value(fieldTrim(l, "CVEPROSER")), Value(fieldTrim(l, "DESCRIP")), Value(fieldNumber(l, "PRECIO")),
           Value(fieldNumber(l, "IVA")), Value(fieldNumber(l, "CANTIDAD") * fieldNumber(l, "PRECIO"))}));
    });
  }
  oBrwPartidas->SetArray(std::move(rows));
}

void tNotasCredito::DocNew() {
  if (!lDocNew) return;
  auto* page = new TNotaCredito(source_, this);
  page->oParent2 = this;
  page->OnAutoriza = OnAutoriza;
  page->OnGrabado = [this](const SavedNote& saved) { Grabado(saved.serie, saved.folio); };
  oPagina = page;
  AbrePagina(page, QStringLiteral("Nota Crédito"), [page] { return page->oFolio->text(); });
}

void tNotasCredito::DocQuery() {
  if (!oDataSet || oDataSet->Eof()) return;
  auto* page = new TNotaCredito(source_, this);
  oPagina = page;
  AbrePagina(page, QStringLiteral("Nota Crédito"),
             [folio = QString::fromStdString(trimmed(CurrentFolio()))] { return folio; });
  page->Carga(CurrentSerie(), CurrentFolio());
}

NotePrintEnvironment tNotasCredito::printEnvironment() {
  return documents::desktopPrintEnvironment<NoteDocument>(this, oPrinter.get(), oContexto, kNoteMailKind);
}

bool tNotasCredito::DocPrint(const std::string& serie, const std::string& folio) {
  NotePrintEnvironment env = printEnvironment();
  env.mailDialog = nullptr;  // the first print mails directly
  CreditNotePrinter printer(source_, std::move(env));
  const bool printed = printer.DocPrint(serie, folio).printed;
  oDBBrowse1->Refresh();
  fireBrwChange(false);
  return printed;
}

void tNotasCredito::Doc2eMail() {
  if (!oDataSet || oDataSet->Eof()) return;
  CreditNotePrinter(source_, printEnvironment()).Doc2eMail(CurrentSerie(), CurrentFolio());
  oDBBrowse1->Refresh();
}

void tNotasCredito::DocPrint(const std::string& folio) {
  DocPrint(CurrentSerie(), folio);
}

void tNotasCredito::DocReprint() {
  if (!oDataSet || oDataSet->Eof()) return;
  NotePrintEnvironment env = printEnvironment();
  env.mailDialog = nullptr;
  CreditNotePrinter printer(source_, std::move(env));
  documents::reprintSelected(*this, printer, kRightReissueNote);
  oDBBrowse1->Refresh();
  fireBrwChange(false);
}

void tNotasCredito::Cancelacion() {
  if (!oDataSet || oDataSet->Eof()) return;
  try {
    CreditNoteCancellation(documents::desktopOneStepCancel(this, source_, oContexto), CurrentSerie(),
                           CurrentFolio())
        .Cancelacion();
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(e.what(), "Cancelación de Nota de Crédito");
  }
  oDBBrowse1->Refresh();
  fireBrwChange(false);
}

QMenu* tNotasCredito::BrowseContextMenu(ui::TDBBrowse& grid, const QPoint&) {
  if (lNoContext || &grid != oDBBrowse1 || !oDataSet || oDataSet->Eof()) return nullptr;
  if (!listDoc_) listDoc_ = std::make_unique<NoteDocument>(source_);
  if (!listDoc_->seek(CurrentSerie(), CurrentFolio())) return nullptr;
  auto* menu = new QMenu(this);
  const std::string status = fieldTrim(oDataSet.get(), "STATUS");
  const bool cfdi = fieldTrim(oDataSet.get(), "CFDTIPO") == "2";
  const bool stamped = !listDoc_->uuid().empty();
  const bool supervisor = ui::currentUserIsSupervisor();
  const auto add = [menu](const char* caption, bool enabled, std::function<void()> action) {
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    a->setEnabled(enabled);
    QObject::connect(a, &QAction::triggered, menu, std::move(action));
  };
  add("Más Datos..", true, [this] { MasDatosNotaCredito(this, source_, CurrentSerie(), CurrentFolio()); });
  // "Cambiar Uso CFDi": the uses the customer's RFC and regime allow, for an active note not stamped
  // yet, from the list with no editor page open.
  QMenu* usos = menu->addMenu(QStringLiteral("Cambiar Uso CFDi"));
  usos->setEnabled(supervisor && status == "A" && cfdi && !stamped && oFolder1->count() == 1);
  if (usos->isEnabled()) {
    try {
      std::string rfc, regimen;
      if (clientesList_ && clientesList_->Seek(Value(fieldRaw(oDataSet.get(), "CLIENTE")))) {
        rfc = fieldTrim(clientesList_.get(), "RFC");
        regimen = fieldTrim(clientesList_.get(), "REGFISCAL").substr(0, 3);
      }
      data::TDBFDataSet& cfd = *listDoc_->documento().oDBFCFDDocumentos;
      const std::string actual = fieldTrim(&cfd, "USOCFDI");
      const Value lista = data::SQLUSOCFDICARGA40(Value(rfc.size() == 12), Value(regimen));
      if (lista.isArray())
        for (const Value& uso : lista.asArray()) {
          const std::string texto = trimmed(uso.toDisplay());
          if (texto.empty()) continue;
          QAction* a = usos->addAction(QString::fromStdString(texto));
          a->setCheckable(true);
          a->setChecked(texto.substr(0, 3) == actual);
          const uint32_t recno = cfd.RecNo();
          QObject::connect(a, &QAction::triggered, menu, [this, texto, recno] {
            try {
              editRow(*listDoc_->documento().oDBFCFDDocumentos, recno, {{"USOCFDI", texto.substr(0, 3)}});
            } catch (const std::exception& e) {
              foundation::ZMSGSTOP(e.what());
            }
            oDBBrowse1->Refresh();
          });
        }
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(std::string("Usos de CFDi: ") + e.what());
    }
  }
  // "Ubicación de PDF" and "Abrir PDF" when the note's PDF was written.
  CreditNotePrinter printer(source_, printEnvironment());
  documents::addPdfItems(this, *menu, printer, CurrentSerie(), CurrentFolio(), "Envío de Nota de Crédito");
  menu->addSeparator();
  documents::addXmlTools(this, *menu, *listDoc_, oContexto,
                         {status, cfdi, stamped, true,
                          [this] {
                            std::vector<uint32_t> rows = oDBBrowse1->SelectedRecNos();
                            if (rows.size() < 2) rows = {oDataSet->RecNo()};
                            return rows;
                          }},
                         [this] { oDBBrowse1->Refresh(); });
  return menu;
}

void registerCreditNoteWindows(ui::WindowRegistry& registry,
                               std::function<bool(int right, const std::string& title)> autoriza) {
  registry.Register({"tNotasCredito",
                     [autoriza](QWidget* parent) -> QWidget* {
                       auto source = data::registeredDataSource(data::DataSourceRole::Data);
                       if (!source) return nullptr;
                       auto* w = new tNotasCredito(source, parent);
                       w->OnAutoriza = autoriza;
                       w->New(parent);
                       return w;
                     },
                     ui::WindowKind::MdiChild,
                     0,
                     {"NotaCred", "NCredPar"}});
}

}  // namespace noravik::credit_notes
