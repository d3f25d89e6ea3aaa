#include "invoices/facturas_register.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QMdiArea>
#include <QUrl>
#include <QVBoxLayout>

#include "cfdi_addenda_ui/addenda_windows.h"
#include "cfdi_services/archivos_cfdi.h"
#include "cfdi_services/certificado_sat.h"
#include "cfdi_services/certificado_settings.h"
#include "cfdi_services/ciclo_cfdi_ui.h"
#include "cfdi_services/reparacion_xml_ui.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "cfdi_xml/build_support.h"
#include "complements/carta_porte.h"
#include "complements/carta_porte_windows.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "documents/menu_pdf.h"
#include "documents/register_windows.h"
#include "foundation/boxes/busy_call.h"
#include "foundation/boxes/message_box.h"
#include "foundation/files/environment.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/cfdi_switch.h"
#include "foundation/settings/ini_file.h"
#include "invoices/factura_page.h"
#include "invoices/facturas_wiring.h"
#include "invoices/invoice_wiring.h"
#include "messaging/correo_window.h"
#include "printing/cfdi/xml_report.h"
#include "printing/printer_assignment.h"
#include "printing/windows/assignment_windows.h"
#include "receivables/daily_cut.h"
#include "receivables/receivables_windows.h"
#include "sales/document_utils.h"
#include "ui/browse_common.h"
#include "ui/grid_images.h"
#include "ui/user_rights.h"

namespace noravik::invoices {

namespace fs = std::filesystem;
using cfdi_xml::fieldDate;
using cfdi_xml::fieldLogical;
using cfdi_xml::fieldNumber;
using cfdi_xml::fieldRaw;
using cfdi_xml::fieldTrim;
using cfdi_xml::setting;
using core::Decimal;
using core::Value;

namespace {

const char* const kMonths[] = {"ene", "feb", "mar", "abr", "may", "jun",
                               "jul", "ago", "sep", "oct", "nov", "dic"};

std::string dateText(const core::Date& d) {
  if (d.isEmpty()) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%s-%04d", d.day(), kMonths[d.month() - 1], d.year());
  return text;
}

std::shared_ptr<data::TDBFDataSet> openTable(const std::shared_ptr<data::TDataSource>& source,
                                             const char* table, const char* tag) {
  std::shared_ptr<data::TDBFDataSet> ds = data::ZDBUSE(table, true, source);
  if (ds && tag) ds->OrdSetFocus(tag);
  return ds;
}

constexpr const char* kSettingPrinter = "LPT_Factura";
constexpr const char* kSettingFormat = "FORMS_Factura";

std::string registerSetting(const std::string& name) {
  return foundation::appdataGet<std::string>(name,
                                             name == kSettingPrinter ? "Default;Sí;1" : "FacturaCFDi40.z");
}

}  // namespace

TFacturas::TFacturas(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : ui::ZDocsMaintenance(parent), source_(std::move(source)) {
  setWindowTitle(QStringLiteral("Facturas"));
  setObjectName(QStringLiteral("TFacturas"));
  oDataSet = openTable(source_, "Facturas", "Folios");
  if (!oDataSet) throw core::Error("No se Pudo Abrir Archivo de Datos Facturas");
  oFactPar = openTable(source_, "FactPar", "Folios");
  oCFDDocs = openTable(source_, "CFDDocs", "Facturas");
  oCajaPago = openTable(source_, "CajaPago", "Folios");
  oClientes = openTable(source_, "Clientes", "Clave");
  oMostrado = openTable(source_, "Mostrado", "Documento");
  oCFDMail = openTable(source_, "CFDMail", "Folios");
  cfdList_ = openTable(source_, "CFDDocs", "Facturas");
  cajaList_ = openTable(source_, "CajaPago", "Folios");
  clientesList_ = openTable(source_, "Clientes", "Clave");
  mostradoList_ = openTable(source_, "Mostrado", "Documento");
  for (const auto& ds : {oFactPar, oCFDDocs, oCajaPago, oClientes, oMostrado, oCFDMail})
    if (ds) aClones.push_back(ds);
  lFacturaDirecta = cfdi_xml::settingOn("CONFIG_FacturaDirecta", true);
  forms_ = paymentForms();
  oPrinter = std::make_shared<printing::FormatDocumentPrinter>();
  setupContext();
}

TFacturas::~TFacturas() = default;

void TFacturas::closeEvent(QCloseEvent* event) {
  for (int i = oFolder1 ? oFolder1->count() - 1 : 0; i > 0; --i) {
    auto* page = qobject_cast<ui::ZFolderPage*>(oFolder1->widget(i));
    if (page && !page->Close()) {
      oFolder1->setCurrentIndex(oFolder1->indexOf(page));
      event->ignore();
      return;
    }
  }
  ui::ZDocsMaintenance::closeEvent(event);
}

void TFacturas::setupContext() {
  cfdi_services::prepararContextoCfdi(
      oContexto, &printing::settingsStylesheets(),
      [this](int right, const std::string& title) { return OnAutoriza && OnAutoriza(right, title); });
}

InvoicePrinter& TFacturas::Printer() {
  if (!printer_) {
    InvoicePrintEnvironment env;
    env.printer = oPrinter.get();
    env.stamp = [this](InvoiceDocument& doc) {
      return cfdi_services::GENERADOCTOELECTRONICO(doc, oContexto);
    };
    env.stop = [this](const std::string& text) {
      aMessages.push_back(text);
      foundation::ZMSGSTOP(text);
    };
    env.ask = [](const std::string& text) { return foundation::ZMSGYESNO(text); };
    env.offThread = [](const std::string& text, const std::function<void()>& work) {
      foundation::runBehindBusyBox("Facturas", text, [&](const std::atomic<bool>&) {
        work();
        return Value(true);
      });
    };
    env.mailDialog = [this](const documents::StoredMail& mail) {
      return OnMailDialog ? OnMailDialog(mail) : MailWindow(mail);
    };
    if (auto rights = ui::currentUserRights()) env.usuario = rights->userName();
    env.fechaTrabajo = [] {
      return foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
    };
    printer_ = std::make_unique<InvoicePrinter>(source_, std::move(env));
  }
  printer_->timbrar = lTimbrar && lCertificadoValido;
  printer_->xml = lXML;
  printer_->settings.facturaDirecta = lFacturaDirecta;
  return *printer_;
}

// ---------------------------------------------------------------------------------------------
// Opening

void TFacturas::addCalculatedFields() {
  data::TDBFDataSet& f = *oDataSet;
  const auto cfdRow = [this](data::TDBFDataSet& h) -> data::TDBFDataSet* {
    if (!cfdList_ || !cfdi_services::buscaFilaCfdi(*cfdList_, cfdi_services::invoiceKind(),
                                                   fieldRaw(&h, "SERIE") + fieldRaw(&h, "FOLIO")))
      return nullptr;
    return cfdList_.get();
  };
  f.AddUserField("cSerie", [](data::TDBFDataSet& h) { return Value(fieldTrim(&h, "SERIE")); });
  f.AddUserField("SFolio", [cfdRow](data::TDBFDataSet& h) { return Value(SERIEFOLIO(h, cfdRow(h))); });
  f.AddUserField("cFolioFiscal", [cfdRow](data::TDBFDataSet& h) {
    data::TDBFDataSet* c = cfdRow(h);
    return Value(c ? fieldTrim(c, "FOLFISCAL") : std::string());
  });
  f.AddUserField("dFecha", [](data::TDBFDataSet& h) {
    return Value(dateText(fieldDate(&h, "FECHA")) + "\r\n" + fieldTrim(&h, "HORA"));
  });
  f.AddUserField("dFechaTimbre", [cfdRow](data::TDBFDataSet& h) {
    data::TDBFDataSet* c = cfdRow(h);
    return Value(c ? dateText(fieldDate(c, "TIMBRAFECH")) : std::string());
  });
  f.AddUserField("cHoraTimbre", [cfdRow](data::TDBFDataSet& h) {
    data::TDBFDataSet* c = cfdRow(h);
    return Value(c ? fieldTrim(c, "TIMBRAHORA") : std::string());
  });
  f.AddUserField("dFechaHTimbre", [cfdRow](data::TDBFDataSet& h) {
    data::TDBFDataSet* c = cfdRow(h);
    return Value(c ? dateText(fieldDate(c, "TIMBRAFECH")) + "\r\n" + fieldTrim(c, "TIMBRAHORA")
                   : std::string());
  });
  f.AddUserField("cCFDVersion", [cfdRow](data::TDBFDataSet& h) {
    data::TDBFDataSet* c = cfdRow(h);
    return Value(c ? fieldTrim(c, "CFDVERSION") : std::string());
  });
  f.AddUserField("dFechaCancela",
                 [](data::TDBFDataSet& h) { return Value(dateText(fieldDate(&h, "FCANCELADA"))); });
  f.AddUserField("cHoraCancela", [](data::TDBFDataSet& h) { return Value(fieldTrim(&h, "HCANCELADA")); });
  f.AddUserField("dFechaHCancela", [](data::TDBFDataSet& h) {
    const core::Date d = fieldDate(&h, "FCANCELADA");
    return Value(d.isEmpty() ? std::string() : dateText(d) + "\r\n" + fieldTrim(&h, "HCANCELADA"));
  });
  f.AddUserField("NomCliente", [this](data::TDBFDataSet& h) {
    const std::string clave = fieldRaw(&h, "CLIENTE");
    if (fieldTrim(&h, "CLIENTE") == setting("CONFIG_ClaveMostrador") && mostradoList_ &&
        mostradoList_->Seek(
            Value(fieldRaw(&h, "ALMACEN") + "F" + fieldRaw(&h, "SERIE") + fieldRaw(&h, "FOLIO"))))
      if (std::string name = fieldTrim(mostradoList_.get(), "NOMBRE"); !name.empty()) return Value(name);
    return Value(clientesList_ && clientesList_->Seek(Value(clave)) ? fieldTrim(clientesList_.get(), "NOMBRE")
                                                                    : std::string());
  });
  f.AddUserField("cDescuentos", [](data::TDBFDataSet& h) {
    const auto pct = [](const Decimal& d) { return d.round(2).toFixed(2) + "% "; };
    return Value(pct(fieldNumber(&h, "DESCUENTO1")) + pct(fieldNumber(&h, "DESCUENTO2")));
  });
  f.AddUserField("cDoctoProcede", [](data::TDBFDataSet& h) {
    return Value(fieldTrim(&h, "PROCEDE") == "D" ? std::string("Directa") : fieldTrim(&h, "DOCUMENTO"));
  });
  f.AddUserField("cCondicion", [](data::TDBFDataSet& h) {
    return Value(fieldTrim(&h, "CONDICION") == "R" ? std::string("Crédito") : std::string("Contado"));
  });
  f.AddUserField("cFormaPago", [this](data::TDBFDataSet& h) {
    const bool found =
        cajaList_ && cajaList_->Seek(Value("f" + fieldRaw(&h, "SERIE") + fieldRaw(&h, "FOLIO")));
    return Value(HCONCEPTOPAGO(found ? cajaList_.get() : nullptr, forms_));
  });
}

void TFacturas::addColumns(ui::TDBBrowse& grid) {
  const bool oneLine = foundation::appdataNumber("CONFIG_Vista", 1) == Decimal(2);
  auto column = [&](const char* header, const char* field, std::vector<std::string> tags = {},
                    const char* picture = "") {
    ui::TDBBrwColumn c;
    c.cHeader = QString::fromUtf8(header);
    c.cField = field;
    c.cTagName = std::move(tags);
    c.cPicture = picture;
    grid.AddColumn(c);
  };
  // The status, mail and logical columns show images, no text.
  const auto icon = [&](const char* header, const char* field, std::function<int(const Value&)> image) {
    column(header, field);
    grid.Columns().back().bImage = std::move(image);
  };
  const auto check = [](const Value& v) { return foundation::ZLOGICCHECK(v, 4); };
  icon("st", "STATUS", [](const Value& v) { return ui::DOCPOSSTATUS(v); });
  icon("C", "CORREO", [](const Value& v) { return ui::DOCPOSMAIL(v); });
  icon("P", "IMPRESO", check);
  column("</>", "cCFDVersion");
  icon("E", "ENTREGADO", check);
  if (oneLine) {
    column("Fecha", "FECHA", {"Fecha"});
    column("Hora", "HORA");
    column("Serie", "cSerie");
    column("Folio", "FOLIO", {"Folios"});
    column("F.Timbre", "dFechaTimbre");
    column("H.Timbre", "cHoraTimbre");
    column("Folio Fiscal", "cFolioFiscal");
  } else {
    column("Fecha", "dFecha", {"Fecha"});
    column("F.Timbre", "dFechaHTimbre");
    column("Folio", "SFolio", {"Folios"});
  }
  column("Cliente", "NomCliente");
  column("Costo Total", "SUBTCOSTO", {}, "999,999,999.99");
  column("Subtotal", "SUBTOTAL", {}, "999,999,999.99");
  column("I.V.A.", "IVA", {}, "999,999,999.99");
  column("I.S.H.", "ISH", {}, "99,999.99");
  column("$ Desctos.", "cDescuentos");
  column("Total", "TOTAL", {}, "999,999,999.99");
  column("Forma/Pago", "cFormaPago");
  column("Nota Crédito", "NCRED_TOT", {}, "99,999,999.99");
  column("Saldo", "SALDO", {}, "999,999,999.99");
  column("Condición", "cCondicion");
  column("Vendedor", "VENDEDOR");
  column("Procede", "cDoctoProcede");
  if (oneLine) {
    column("F.Cancelación", "dFechaCancela");
    column("H.Cancelación", "cHoraCancela");
  } else {
    column("F.Cancelación", "dFechaHCancela");
  }
  for (auto& c : grid.Columns())
    if (!c.cField.empty() && std::islower(static_cast<unsigned char>(c.cField[0])) && c.cField != "cSerie")
      c.lFilter = false;
}

void TFacturas::addTabs() {
  lCaja = cfdi_xml::settingOn("CONFIG_FacturaPagar", false) || ui::rightGranted(kRightCashTab);
  if (lCaja) AddTab(QStringLiteral("Caja"), {"SinPagar", {}, {}});
  const core::Date working = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  for (const sales::DateTab& tab : sales::TABINDEXS(*oDataSet, working)) {
    const std::optional<Value> scope = tab.tag == "Folios" ? std::nullopt : sales::dateTabScope(tab);
    AddTab(ui::qText(tab.caption), {tab.tag, scope, {}});
  }
  if (lCaja) oTabIndexs->setTabEnabled(0, ui::rightGranted(kRightCashTab));
}

void TFacturas::checkCertificate() {
  lCertificadoValido = false;
  std::string aviso;
  switch (cfdi_services::estadoCertificado(oContexto, &aviso)) {
    case cfdi_services::EstadoCertificado::SinFacturacion:
      return;
    case cfdi_services::EstadoCertificado::SinArchivo:
      foundation::ZMSGSTOP(kNoCertificateFile);
      lDocNew = false;
      return;
    case cfdi_services::EstadoCertificado::NoVigente:
      foundation::ZMSGSTOP(aviso);
      lDocNew = false;
      return;
    case cfdi_services::EstadoCertificado::Invalido:
      foundation::ZMSGSTOP(kCertificateInvalid);
      lDocNew = false;
      return;
    case cfdi_services::EstadoCertificado::Valido:
      break;
  }
  lCertificadoValido = setting("CFD_FoliosPAC") != "Si";
}

void TFacturas::Initialize(QWidget* parent) {
  lSendMail = true;
  lSendExcel = true;
  lDocEdit = foundation::appdataGet<bool>("lFactEdicion", false);
  checkCertificate();
  addCalculatedFields();
  ui::ZDocsMaintenance::Initialize(parent);
  addColumns(*oDBBrowse1);
  oShiftTitle->setText(QStringLiteral("Facturas"));
  if (setting("CFD_FacturaElectronica") != "Si") {
    // The register says why its invoices are not stamped, and where that is switched on.
    auto* off = new QLabel(QString::fromUtf8(foundation::kElectronicInvoicingOff), oFolderPage1);
    off->setObjectName(QStringLiteral("electronicInvoicingOff"));
    off->setWordWrap(true);
    off->setStyleSheet(QStringLiteral("QLabel { background: #fff4c2; color: #5a4300; padding: 4px; }"));
    if (auto* page = qobject_cast<QVBoxLayout*>(oFolderPage1->layout())) page->insertWidget(0, off);
  }
  lTimbrar = lCertificadoValido;

  // The print options under "Re-Emitir": only supervisors change them, on the list.
  const auto toggle = [this](bool& flag, ui::TOptionItem*& item) {
    if (!ui::currentUserIsSupervisor() || !GridFocused() || !OnListPage()) return;
    flag = !flag;
    item->setCheckState(0, flag ? Qt::Checked : Qt::Unchecked);
  };
  oTimbrarItem = oOptionList1->AddItem(
      QStringLiteral("Timbrar"), [this, toggle] { toggle(lTimbrar, oTimbrarItem); },
      [this](QObject&) { return lCertificadoValido; });
  oTimbrarItem->setCheckState(0, lTimbrar ? Qt::Checked : Qt::Unchecked);
  oXMLItem = oOptionList1->AddItem(
      QStringLiteral("XML"), [this, toggle] { toggle(lXML, oXMLItem); },
      [this](QObject&) { return lCertificadoValido; });
  oXMLItem->setCheckState(0, lXML ? Qt::Checked : Qt::Unchecked);

  if (oMnntoNewItem) oMnntoNewItem->OnCheckState = [this](QObject&) { return lDocNew; };
  if (oMnntoCancelItem)
    oMnntoCancelItem->OnCheckState = [this](QObject&) {
      return GridFocused() && OnListPage() && !oDataSet->Eof() &&
             fieldTrim(oDataSet.get(), "STATUS") != "C" && !GeneralLevel() &&
             ui::rightGranted(kRightCancelInvoice);
    };
  const auto onList = [this](QObject&) { return GridFocused() && OnListPage() && !oDataSet->Eof(); };
  oOptionList2->setHeaderLabel(QStringLiteral("Vistas y Procesos"));
  oCopiarItem = oOptionList2->AddItem(
      QStringLiteral("Copiar Factura"), [this] { DocCopy(); },
      [this, onList](QObject& o) { return onList(o) && fieldTrim(oDataSet.get(), "CFDTIPO") == "2"; });
  oOptionList2->AddItem(
      QStringLiteral("Mas Datos..."),
      [this] {
        if (OnMasDatos) OnMasDatos(*this);
      },
      [this, onList](QObject& o) { return onList(o) && static_cast<bool>(OnMasDatos); });
  oOptionList2->AddItem(
      QStringLiteral("Corte Diario"),
      [this] {
        if (ui::rightGranted(kRightDailyCut) && OnCorteDiario) OnCorteDiario(*this);
      },
      [this](QObject&) { return ui::rightGranted(kRightDailyCut) && static_cast<bool>(OnCorteDiario); });

  addTabs();

  // The lines pane.
  oBrwPartidas = new ui::TArrayBrowse(oSplitter1);
  oBrwPartidas->setObjectName(QStringLiteral("partidas"));
  oSplitter1->addWidget(oBrwPartidas);
  oSplitter1->setStretchFactor(0, 4);
  oSplitter1->setStretchFactor(1, 1);
  const bool ivaRet = cfdi_xml::settingOn("CONFIG_IVA_Retenido", false);
  const bool isrRet = cfdi_xml::settingOn("CONFIG_ISR_Retenido", false);
  const bool satKeys = foundation::appdataGet<std::string>("CFD_VersionXML", "CFDV4.0") == "CFDV4.0" ||
                       foundation::appdataGet<std::string>("CFD_VersionXML", "") == "CFDV3.3";
  const bool ownKey = !satKeys || cfdi_xml::settingOn("Config_ClavePartida", false);
  const std::string qtyPicture =
      "999,999" + std::string(foundation::appdataNumber("nCantidadDecs", 2) > 0 ? "." : "") +
      std::string(static_cast<size_t>(foundation::appdataNumber("nCantidadDecs", 2).toInt()), '9');
  int index = 0;
  auto pane = [&](const char* header, const char* picture = "", bool visible = true) {
    ui::TArrayBrwColumn c;
    c.cHeader = QString::fromUtf8(header);
    c.nIndex = ++index;
    c.cPicture = picture;
    c.lVisible = visible;
    oBrwPartidas->AddColumn(c);
  };
  pane("Cantidad", qtyPicture.c_str());
  pane("Unidad");
  pane("U.SAT", "", satKeys);
  pane("Código", "", ownKey);
  pane("Clave SAT", "", satKeys);
  pane("Descripción");
  pane("Costo", "999,999,999.99");
  pane("Precio", "999,999,999.99");
  pane("% Desc.", "999.99");
  pane("% I.V.A.", "999.99");
  pane("Ret.I.V.A.", "999.9999", ivaRet);
  pane("Ret.I.S.R.", "999.9999", isrRet);
  pane("% I.E.P.S.", "999.99");
  pane("% I.S.H.", "999.99");
  pane("Importe", "999,999,999.99");
  pane("Cta. Predial");
  oBrwPartidas->SetArray(Value::array());
  OnBrwChange = [this](ui::ZMaintenance&, bool) { LoadLines(); };
  OnColAccounting = [this](ui::ZMaintenance&, data::TDBFDataSet& ds, const std::string& field) {
    return Contabilizar(ds, field);
  };
  OnPreCancel = [this](ui::ZDocsMaintenance&) {
    return OnValidaCancelacion ? OnValidaCancelacion(*this) : 1;
  };
  OnCancel = [this](ui::ZDocsMaintenance&, int code) {
    if (OnCancelacion) OnCancelacion(*this, code);
  };
  OnChangePrinter = [this](ui::ZMaintenance&, int) { CambiaImpresora(); };
  OnChangeFormat = [this](ui::ZMaintenance&, int) { CambiaFormato(); };
  ShowKindSettings(registerSetting(kSettingPrinter), registerSetting(kSettingFormat));

  // Start on "Caja" when present, else on "Hoy".
  const int start = lCaja && ui::rightGranted(kRightCashTab) ? 0 : (lCaja ? 2 : 1);
  OnInitialize = [start](ui::ZMaintenance& w, QWidget*) { w.TabIndexsChange(start); };
  if (GeneralLevel()) lNoContext = true;
}

void TFacturas::BrowseCreate(ui::TDBBrowse& grid) {
  ui::ZDocsMaintenance::BrowseCreate(grid);
  grid.OnSeek = [this](ui::TDBBrowse&, const QString& text) { return PreSeek(text); };
  // Users of the general level only look: no double click.
  if (GeneralLevel()) QObject::disconnect(&grid, &QAbstractItemView::doubleClicked, this, nullptr);
}

bool TFacturas::onMainTab() const {
  return OnListPage() && oTabIndexs && oTabIndexs->currentIndex() == 0;
}

void TFacturas::BrwSeek(ui::TDBBrowse& grid, const QString& text) {
  PreSeek(text);
  grid.setFocus();
}

core::Decimal TFacturas::Contabilizar(data::TDBFDataSet& ds, const std::string& field) {
  if (fieldTrim(&ds, "STATUS") != "A" || fieldTrim(&ds, "PROCEDE") == "N" ||
      fieldTrim(&ds, "CONDICION") == "R")
    return Decimal();
  const Value v = ds.FieldGet(field);
  return v.isNumber() ? v.asNumber() : Decimal();
}

void TFacturas::LoadLines() {
  if (!oBrwPartidas) return;
  Value rows = Value::array();
  if (oDataSet && !oDataSet->Eof() && oFactPar) {
    const bool costs = ui::currentUserIsSupervisor() && ui::rightGranted(kRightInvoiceCosts);
    const std::string key = fieldRaw(oDataSet.get(), "ALMACEN") + CurrentSerie() + CurrentFolio();
    data::TDBFDataSet* l = oFactPar.get();
    cfdi_xml::forEachKey(l, "Folios", key, [&] {
      Value row = Value::array();
      auto& r = row.asArray();
      r.push_back(Value(fieldNumber(l, "CANTIDAD")));
      r.push_back(Value(fieldTrim(l, "UNIMEDIDA")));
      r.push_back(Value(fieldTrim(l, "UNIMEDCVE")));
      r.push_back(Value(fieldTrim(l, "CODIGO")));
      r.push_back(Value(fieldTrim(l, "CVEPROSER")));
      r.push_back(Value(fieldTrim(l, "DESCRIP")));
      r.push_back(Value(costs ? fieldNumber(l, "COSTO") : Decimal()));
      r.push_back(Value(fieldNumber(l, "PRECIO")));
      r.push_back(Value(fieldNumber(l, "DESCTOTASA")));
      r.push_back(Value(fieldNumber(l, "IVA")));
      r.push_back(Value(fieldNumber(l, "IVARTASA")));
      r.push_back(Value(fieldNumber(l, "ISRRTASA")));
      r.push_back(Value(fieldNumber(l, "IEPSTASA") * Decimal(100)));
      r.push_back(Value(fieldNumber(l, "ISH") * Decimal(100)));
      r.push_back(Value(fieldNumber(l, "CANTIDAD") * fieldNumber(l, "PRECIO")));
      r.push_back(Value(fieldTrim(l, "PREDIAL")));
      rows.asArray().push_back(std::move(row));
    });
  }
  oBrwPartidas->SetArray(std::move(rows));
}

bool TFacturas::StandOn(const std::string& serie, const std::string& folio) {
  // The list's main order, without scope or filter: the "Todos" tab.
  const std::vector<ui::TabCargo>& cargos = TabCargos();
  for (size_t i = 0; i < cargos.size(); ++i)
    if (cargos[i].tag == "Folios" && !cargos[i].scope) {
      if (oTabIndexs->currentIndex() != static_cast<int>(i)) TabIndexsChange(static_cast<int>(i));
      break;
    }
  const int width = oDataSet->FieldObject("SERIE").length;
  std::string key = serie;
  if (static_cast<int>(key.size()) < width) key.append(static_cast<size_t>(width) - key.size(), ' ');
  const bool found = oDataSet->Seek(Value(key + folio));
  oDBBrowse1->Follow();
  return found;
}

// ---------------------------------------------------------------------------------------------
// Printing

bool TFacturas::FacturaOk(const std::string& serie, const std::string& folio, bool desdePago) {
  return Printer().FacturaOk(serie, folio, desdePago);
}

bool TFacturas::DocPrint(const std::string& serie, const std::string& folio, bool desdePago, bool multiples) {
  const InvoicePrintResult r = Printer().DocPrint(serie, folio, desdePago, multiples);
  oDBBrowse1->Refresh();
  fireBrwChange(false);
  return r.printed;
}

bool TFacturas::DocPrintCFD(const std::string& serie, const std::string& folio, bool desdePago,
                            bool multiples) {
  const InvoicePrintResult r = Printer().DocPrintCFD(serie, folio, desdePago, multiples);
  oDBBrowse1->Refresh();
  fireBrwChange(false);
  return r.printed;
}

void TFacturas::DocPrint(const std::string& folio) {
  DocPrint(CurrentSerie(), folio, false, false);
}

void TFacturas::DocReprint() {
  if (!oDataSet || oDataSet->Eof()) return;
  if (GeneralLevel() && fieldLogical(oDataSet.get(), "IMPRESO") && !ui::rightGranted(kRightReissuePrinted)) {
    foundation::ZMSGSTOP(kNoReissueRight);
    return;
  }
  const std::vector<std::pair<std::string, std::string>> keys = SelectedKeys();
  const bool multiples = keys.size() > 1;
  InvoicePrinter& p = Printer();
  for (const auto& [serie, folio] : keys) {
    const bool fromXml = p.settings.desdeXml;
    bool ok = fromXml ? p.DocPrintCFD(serie, folio, false, multiples).printed : false;
    if (!ok) p.DocPrint(serie, folio, false, multiples);
  }
  oDBBrowse1->Refresh();
  fireBrwChange(false);
}

void TFacturas::Doc2eMail() {
  if (!oDataSet || oDataSet->Eof()) return;
  for (const auto& [serie, folio] : SelectedKeys()) Printer().Doc2eMail(serie, folio);
  oDBBrowse1->Refresh();
}

std::optional<std::vector<std::string>> TFacturas::MailWindow(const documents::StoredMail& mail) {
  return messaging::documentMailWindow(this, documents::documentMailRequest(mail, kMailKind));
}

void TFacturas::Doc2Excel() {
  if (OnDoc2Excel) OnDoc2Excel(*this);
}

void TFacturas::CambiaImpresora() {
  documents::changeRegisterPrinter(*this, kSettingPrinter, registerSetting(kSettingPrinter));
  if (printer_) printer_->settings = InvoicePrintSettings::fromSettings();
}

void TFacturas::CambiaFormato() {
  if (!documents::changeRegisterFormat(*this, kSettingFormat, registerSetting(kSettingFormat))) return;
  // The next print compiles the format chosen.
  oPrinter = std::make_shared<printing::FormatDocumentPrinter>();
  printer_.reset();
}

// ---------------------------------------------------------------------------------------------
// Editor pages

void TFacturas::DocNew() {
  if (!lDocNew) return;
  if (const InvoicePageFactory& f = invoicePageFactory()) f(*this, InvoiceMode::Nueva, {}, {});
}

void TFacturas::DocQuery() {
  if (!oDataSet || oDataSet->Eof()) return;
  if (const InvoicePageFactory& f = invoicePageFactory())
    f(*this, InvoiceMode::Consulta, CurrentSerie(), CurrentFolio());
}

void TFacturas::DocCopy() {
  if (!oDataSet || oDataSet->Eof() || fieldTrim(oDataSet.get(), "CFDTIPO") != "2") return;
  if (const InvoicePageFactory& f = invoicePageFactory())
    f(*this, InvoiceMode::Copia, CurrentSerie(), CurrentFolio());
}

void TFacturas::afterSave(const SavedInvoice& invoice) {
  const int width = oDataSet->FieldObject("FOLIO").length;
  std::string folio = invoice.folio;
  if (static_cast<int>(folio.size()) < width) folio.insert(0, static_cast<size_t>(width) - folio.size(), '0');
  oDBBrowse1->Refresh();
  StandOn(invoice.serie, folio);
  fireBrwChange(false);
  if (cfdi_xml::settingOn("CONFIG_FacturaGrabarTimbrar", true)) DocPrint(invoice.serie, folio, false, false);
}

// ---------------------------------------------------------------------------------------------
// Cash tab

bool TFacturas::BrowseKeyDown(ui::TDBBrowse& grid, int key, Qt::KeyboardModifiers mods) {
  if (onMainTab() && lCaja && &grid == oDBBrowse1) {
    if (key == Qt::Key_F12 && !(mods & Qt::ControlModifier)) {
      if (ui::rightGranted(kRightCashTab)) VerificaPago();
      return true;
    }
    if (key == Qt::Key_F3 && (mods & Qt::ControlModifier)) {
      if (ui::rightGranted(kRightCashTab)) SaldaCaja();
      return true;
    }
  }
  return ui::ZDocsMaintenance::BrowseKeyDown(grid, key, mods);
}

void TFacturas::VerificaPago() {
  if (!oDataSet || oDataSet->Eof()) return;
  InvoiceDocument& d = Printer().document();
  const std::string serie = CurrentSerie(), folio = CurrentFolio();
  if (!d.seek(serie, folio)) return;
  if (d.hasCashRow()) {
    foundation::ZMSGINFO(kAlreadyPaid);
    return;
  }
  if (!cfdi_xml::settingOn("CONFIG_FacturaPagar", false) &&
      !cfdi_xml::settingOn("CONFIG_FacturaPagaDirecto", false))
    return;
  if (!StandOn(serie, folio)) {
    foundation::ZMSGSTOP(kPayOnlyFromMainTab);
    return;
  }
  // No payment is captured here: the window is only disabled and enabled again.
  setEnabled(false);
  setEnabled(true);
  if (cfdi_xml::settingOn("CONFIG_FacturaAuto", false)) DocNew();
}

void TFacturas::SaldaCaja() {
  std::vector<uint32_t> rows = oDBBrowse1->SelectedRecNos();
  if (rows.size() <= 1) rows = {oDataSet->RecNo()};
  const bool electronic = setting("CFD_FacturaElectronica") == "Si";
  for (uint32_t recno : rows) {
    oDataSet->Goto(recno);
    if (oDataSet->Eof()) continue;
    InvoiceDocument& d = Printer().document();
    if (!d.seek(CurrentSerie(), CurrentFolio())) continue;
    data::TDBFDataSet& h = d.facturas();
    data::TDBFDataSet* caja = d.documento().oDBFCajaReg.get();
    Decimal pagado;
    size_t cashRows = 0;
    cfdi_xml::forEachKey(caja, "Folios", d.cashKey(), [&] {
      ++cashRows;
      pagado += fieldNumber(caja, "MONTO");
      if (cfdi_xml::catalogKey(fieldTrim(caja, "CONCEPTO")) == "01") pagado -= fieldNumber(caja, "CAMBIO");
    });
    const bool stamped = !d.uuid().empty();
    const Decimal total = fieldNumber(&h, "TOTAL");
    std::vector<std::pair<std::string, Value>> changes;
    Decimal cajaPago = fieldNumber(&h, "CAJAPAGO");
    if (pagado.sign() > 0) {
      cajaPago = pagado;
    } else if ((stamped || !electronic) && ui::currentUserIsSupervisor()) {
      if (!foundation::ZMSGYESNO(kAskMoveFromCash)) continue;
    } else {
      foundation::ZMSGSTOP(kPaymentNotAssigned);
      continue;
    }
    if (cashRows == 0) {
      changes.emplace_back("CAJAPAGO", Value(Decimal()));
    } else {
      if (cajaPago.sign() > 0 && cajaPago < total) cajaPago = total;
      changes.emplace_back("CAJAPAGO", Value(cajaPago));
      if (fieldTrim(&h, "CONDICION") == "R" && fieldTrim(&h, "CFDTIPO") == "2") {
        const Decimal saldo = fieldNumber(&h, "SALDO");
        if (saldo.sign() == 0 || foundation::ZMSGYESNO(kAskUpdateBalance))
          changes.emplace_back("SALDO", Value(total));
      }
      // A stamped invoice whose cash was never taken (or of an earlier CFDI version) is settled and
      // counts as printed. An unstamped one is left unprinted, whatever its (still empty) version:
      // its first print has to stamp it.
      if (stamped && (cajaPago.sign() == 0 || fieldTrim(&d.cfdDocs(), "CFDVERSION") != "4.0")) {
        changes.emplace_back("CAJAPAGO", Value(total));
        changes.emplace_back("IMPRESO", Value(true));
      }
    }
    const uint32_t r = d.recno();
    if (!h.RecLock(r)) continue;
    h.Goto(r);
    if (h.Edit()) {
      for (const auto& [field, value] : changes) h.FieldPut(field, value);
      h.Update();
    }
    h.RecUnLock(r);
  }
  oDBBrowse1->Refresh();
  fireBrwChange(false);
}

// ---------------------------------------------------------------------------------------------
// Context menu

std::vector<documents::PdfFila> TFacturas::PdfFilas() {
  std::vector<documents::PdfFila> filas;
  InvoicePrinter& p = Printer();
  for (const auto& [serie, folio] : SelectedKeys()) {
    if (!p.document().seek(serie, folio)) continue;
    documents::PdfFila f;
    try {
      f.pdf = p.pdfFolder() / (p.pdfName() + ".pdf");
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(std::string("PDF de la factura: ") + e.what());
      continue;
    }
    data::TDBFDataSet& h = p.document().facturas();
    if (clientesList_ && clientesList_->Seek(Value(fieldRaw(&h, "CLIENTE"))))
      f.celular = fieldTrim(clientesList_.get(), "CELULAR");
    filas.push_back(std::move(f));
  }
  return filas;
}

cfdi_services::CfdiSource& TFacturas::currentDocument() {
  InvoiceDocument& d = Printer().document();
  d.seek(CurrentSerie(), CurrentFolio());
  return d;
}

QMenu* TFacturas::BrowseContextMenu(ui::TDBBrowse& grid, const QPoint& pos) {
  (void)pos;
  if (lNoContext || &grid != oDBBrowse1 || !oDataSet || oDataSet->Eof()) return nullptr;
  auto* menu = new QMenu(this);
  const std::string status = fieldTrim(oDataSet.get(), "STATUS");
  const bool cfdi = fieldTrim(oDataSet.get(), "CFDTIPO") == "2";
  InvoiceDocument& d = Printer().document();
  d.seek(CurrentSerie(), CurrentFolio());
  const bool stamped = !d.uuid().empty();
  const bool supervisor = ui::currentUserIsSupervisor();
  const bool general = GeneralLevel();
  const auto add = [menu](const char* caption, bool enabled, std::function<void()> action) {
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    a->setEnabled(enabled);
    QObject::connect(a, &QAction::triggered, menu, std::move(action));
    return a;
  };
  add("Más Datos..", !general && OnMasDatos, [this] {
    if (!GeneralLevel() && OnMasDatos) OnMasDatos(*this);
  });
  documents::MENUPDF(this, *menu, PdfFilas(), kMensajeWhatsApp, lWhatsApp);
  menu->addSeparator();
  add("Ubicación de XML", supervisor && cfdi && stamped, [this] {
    if (!ui::currentUserIsSupervisor()) return;
    const std::string dir = setting("DIR_XML");
    if (dir.empty()) return;
    const fs::path folder =
        cfdi_services::ZDIRORGANIZA(foundation::localPath(dir) / "CFDi", fieldDate(oDataSet.get(), "FECHA"));
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
  });
  add("Copiar UUID-Folio Fiscal Digital", status == "C" || status == "S", [this] {
    const std::string uuid = Printer().document().uuid();
    foundation::ZSETAPPDATA("cUUIDRelacionado", Value(uuid));
    QApplication::clipboard()->setText(QString::fromStdString(uuid));
  });
  const cfdi_services::AdaptadorPAC* recover =
      cfdi_services::adaptadorPAC("RecoverCFDI", oContexto.pac.empty() ? setting("CFD_PAC") : oContexto.pac);
  if (recover)
    add("Recuperar XML", !general && status != "C", [this] {
      if (GeneralLevel()) return;
      cfdi_services::RECUPERAXML(currentDocument(), oContexto,
                                 static_cast<int>(oDBBrowse1->SelectedRecNos().size()));
      oDBBrowse1->Refresh();
    });
  add("Asignar XML", supervisor && status != "C" && cfdi, [this] {
    if (ui::currentUserIsSupervisor()) cfdi_services::asignarXml(currentDocument(), this);
    oDBBrowse1->Refresh();
  });
  add("Corregir XML", supervisor && status != "C" && cfdi, [this] {
    if (ui::currentUserIsSupervisor()) cfdi_services::corregirXml(currentDocument(), this);
  });
  if (cfdi_services::adaptadorPAC("CFDiConsulStatus",
                                  oContexto.pac.empty() ? setting("CFD_PAC") : oContexto.pac))
    add("Estatus CFDi", supervisor && cfdi && stamped, [this] {
      if (!ui::currentUserIsSupervisor()) return;
      cfdi_services::CFDICONSULSTATUS(currentDocument(), oContexto);
    });
  // Carta Porte
  try {
    if (!cartaPorte_)
      cartaPorte_ =
          std::make_unique<complements::CartaPorteTablas>(complements::CartaPorteTablas::open(source_));
    complements::menuCartaPorteDelRegistro(
        *menu, *this, oRegistry, *oDataSet, *cartaPorte_, "F",
        [this, serie = CurrentSerie(), folio = CurrentFolio()] {
          InvoiceDocument& doc = Printer().document();
          return doc.seek(serie, folio) && !doc.uuid().empty();
        },
        [this] { oDBBrowse1->Refresh(); });
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Carta Porte: ") + e.what());
  }
  const std::string pac = oContexto.pac.empty() ? setting("CFD_PAC") : oContexto.pac;
  if (cfdi_services::adaptadorPAC("AcuseCancelado", pac))
    add("Acuse de Cancelación", supervisor && status == "C" && cfdi && stamped, [this] {
      if (!ui::currentUserIsSupervisor()) return;
      cfdi_services::ACUSECFDICANCELADO(currentDocument(), true, oContexto);
    });
  add("Estatus en el SAT", cfdi && stamped && static_cast<bool>(OnEstatusSAT), [this] {
    if (OnEstatusSAT) OnEstatusSAT(*this);
  });
  // The retailers' addenda: a copy of the stamped XML with it, beside the original.
  QMenu* addendas = menu->addMenu(QStringLiteral("Adendas..."));
  addendas->setEnabled(cfdi && stamped);
  const cfdi_addenda_ui::StampedXmlLocator locator = [this]() -> cfdi_addenda_ui::StampedXml {
    InvoiceDocument& doc = Printer().document();
    if (!doc.seek(CurrentSerie(), CurrentFolio())) return {};
    const std::optional<fs::path> file = doc.stampedXml();
    if (!file) return {};
    return {file->parent_path(), file->stem().string()};
  };
  QObject::connect(addendas->addAction(QStringLiteral("Pemex")), &QAction::triggered, menu, [this, locator] {
    cfdi_addenda_ui::TAddendaPemexHost w(locator, this);
    w.exec();
  });
  QObject::connect(addendas->addAction(QStringLiteral("Willys")), &QAction::triggered, menu, [this, locator] {
    cfdi_addenda_ui::TAddendaWillys w(locator, this);
    w.exec();
  });
  WatchMenu(menu);
  return menu;
}

// ---------------------------------------------------------------------------------------------

void registerInvoiceWindows(ui::WindowRegistry& registry,
                            std::function<bool(int right, const std::string& title)> autoriza) {
  ui::WindowRegistry* r = &registry;
  registerInvoicePage(invoicePageServicesOn());
  receivables::setInvoiceViewer(&viewInvoice);
  registry.Register({"TFacturas",
                     [r, autoriza](QWidget* parent) -> QWidget* {
                       auto source = data::registeredDataSource(data::DataSourceRole::Data);
                       if (!source) return nullptr;
                       auto* w = new TFacturas(source, parent);
                       w->oRegistry = r;
                       w->OnAutoriza = autoriza;
                       wireInvoiceRegister(*w);
                       w->New(parent);
                       return w;
                     },
                     ui::WindowKind::MdiChild,
                     0,
                     {"Facturas"}});
}

}  // namespace noravik::invoices
