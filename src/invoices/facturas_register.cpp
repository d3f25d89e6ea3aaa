/*
 * Runs the invoice register window on top of `DocumentRegister`. It opens the Facturas list with
 * its follower tables and adds calculated fields, columns, tabs, options and a read-only lines
 * pane. Printing, stamping and mailing go through one `InvoicePrinter` that is built on first use.
 * Its flags are set again on every `Printer()` call, and `printSettingsChanged` drops it or
 * rereads its settings. Many features, such as the cash-tab keys, cancellation and the context
 * menu, seek the printer's shared document to the current serie and folio before reading it. The
 * optional `On...` hooks are filled by the wiring; where one is empty, its item is disabled or
 * does nothing.
 */
#include "invoices/facturas_register.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "cfdi_addenda_ui/addenda_windows.h"
#include "cfdi_services/archivos_cfdi.h"
#include "cfdi_services/ciclo_cfdi_ui.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "cfdi_xml/build_support.h"
#include "complements/carta_porte.h"
#include "complements/carta_porte_windows.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "documents/kind_register.h"
#include "documents/menu_pdf.h"
#include "foundation/boxes/busy_call.h"
#include "foundation/boxes/message_box.h"
#include "foundation/files/environment.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/cfdi_switch.h"
#include "invoices/factura_page.h"
#include "invoices/facturas_wiring.h"
#include "invoices/invoice_wiring.h"
#include "messaging/correo_window.h"
#include "printing/cfdi/xml_report.h"
#include "receivables/receivables_windows.h"
#include "sales/document_utils.h"
#include "ui/browse_common.h"
#include "ui/grid_images.h"
#include "ui/user_rights.h"

namespace noravik::invoices {

namespace fs = std::filesystem;
using namespace cfdi_xml::fields;
using core::Decimal;
using core::Value;

namespace {

// Indexed by month minus one, so the month must be between 1 and 12.
const char* const kMonths[] = {"ene", "feb", "mar", "abr", "may", "jun",
                               "jul", "ago", "sep", "oct", "nov", "dic"};

// An empty date gives empty text. Otherwise day 5 of month 3 gives "05-mar-" followed by the
// four-digit year.
std::string dateText(const core::Date& d) {
  if (d.isEmpty()) return {};
  char text[16];
  // A four-digit year needs 12 bytes including the terminator, which fits in the buffer of 16.
  std::snprintf(text, sizeof text, "%02d-%s-%04d", d.day(), kMonths[d.month() - 1], d.year());
  return text;
}

// The positional fields follow `RegisterKind`'s order. The named ones after it turn off general
// cancellation and turn on PAC folios and mail to the selected rows.
documents::RegisterKind invoiceRegisterKind() {
  documents::RegisterKind k{"Facturas",          "LPT_Factura", "FORMS_Factura",  "FacturaCFDi40.z",
                            "Facturas",          nullptr,       kMensajeWhatsApp, "Cancelación de Factura",
                            kRightReissuePrinted};
  k.tituloProcesos = "Vistas y Procesos";
  k.generalCancela = false;
  k.certificadoInvalido = kCertificateInvalid;
  k.foliosPac = true;
  k.mailsSelected = true;
  return k;
}

}  // namespace

// `cajaList_` and `mostradoList_` are separate datasets in their own orders, used by the
// calculated fields' seeks, so they are not the follower tables opened just above.
TFacturas::TFacturas(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : documents::DocumentRegister(std::move(source), invoiceRegisterKind(), parent) {
  setWindowTitle(QStringLiteral("Facturas"));
  setObjectName(QStringLiteral("TFacturas"));
  openList("Facturas");
  oFactPar = openFollower("FactPar");
  oCajaPago = openFollower("CajaPago");
  oMostrado = openFollower("Mostrado", "Documento");
  oCFDMail = openFollower("CFDMail");
  cajaList_ = data::openInOrder("CajaPago", "Folios", source_);
  mostradoList_ = data::openInOrder("Mostrado", "Documento", source_);
  // Direct invoicing is on when the setting is missing.
  lFacturaDirecta = cfdi_xml::settingOn("CONFIG_FacturaDirecta", true);
  forms_ = paymentForms();
}

TFacturas::~TFacturas() = default;

// The printer is built once, and its callbacks capture `this`. The three flags below are
// reassigned on every call, so an option toggled on the list applies from the next print.
InvoicePrinter& TFacturas::Printer() {
  if (!printer_) {
    InvoicePrintEnvironment env;
    env.printer = oPrinter.get();
    env.stamp = [this](InvoiceDocument& doc) {
      return cfdi_services::GENERADOCTOELECTRONICO(doc, oContexto);
    };
    // Each stop message is also kept in `aMessages` before it is shown.
    env.stop = [this](const std::string& text) {
      aMessages.push_back(text);
      foundation::ZMSGSTOP(text);
    };
    env.ask = [](const std::string& text) { return foundation::ZMSGYESNO(text); };
    // The work runs behind a busy box. The box's cancel flag is not consulted, and the call always
    // reports true.
    env.offThread = [](const std::string& text, const std::function<void()>& work) {
      foundation::runBehindBusyBox("Facturas", text, [&](const std::atomic<bool>&) {
        work();
        return Value(true);
      });
    };
    // A wired mail hook takes precedence over the register's own mail window.
    env.mailDialog = [this](const documents::StoredMail& mail) {
      return OnMailDialog ? OnMailDialog(mail) : MailWindow(mail);
    };
    if (auto rights = ui::currentUserRights()) env.usuario = rights->userName();
    env.fechaTrabajo = [] {
      return foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
    };
    printer_ = std::make_unique<InvoicePrinter>(source_, std::move(env));
  }
  // Stamping needs both the "Timbrar" option and a valid certificate.
  printer_->timbrar = lTimbrar && lCertificadoValido;
  printer_->xml = lXML;
  printer_->settings.facturaDirecta = lFacturaDirecta;
  return *printer_;
}

// ---------------------------------------------------------------------------------------------
// Opening

void TFacturas::addCalculatedFields() {
  // `cfdRow` seeks the CFD list by invoice kind plus the untrimmed serie and folio. It returns
  // null when that list is not open or has no row, and every field built on it is then empty.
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
    // Date and time are joined with CRLF for the two-line view's single cell.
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
    // Without a cancellation date the cell stays empty, so a cancellation time is never shown
    // alone.
    return Value(d.isEmpty() ? std::string() : dateText(d) + "\r\n" + fieldTrim(&h, "HCANCELADA"));
  });
  // For the walk-in customer key, the walk-in table is sought by warehouse + "F" + serie + folio,
  // and a non-blank name there wins. Otherwise the customer catalogue's name is used, or an empty
  // name when the catalogue has no such customer.
  f.AddUserField("NomCliente", [this](data::TDBFDataSet& h) {
    const std::string clave = fieldRaw(&h, "CLIENTE");
    if (fieldTrim(&h, "CLIENTE") == cfdi_xml::setting("CONFIG_ClaveMostrador") && mostradoList_ &&
        mostradoList_->Seek(
            Value(fieldRaw(&h, "ALMACEN") + "F" + fieldRaw(&h, "SERIE") + fieldRaw(&h, "FOLIO"))))
      if (std::string name = fieldTrim(mostradoList_.get(), "NOMBRE"); !name.empty()) return Value(name);
    return Value(clientesList_ && clientesList_->Seek(Value(clave)) ? fieldTrim(clientesList_.get(), "NOMBRE")
                                                                    : std::string());
  });
  f.AddUserField("cDescuentos", [](data::TDBFDataSet& h) {
    // Each discount is rounded to 2 decimals with "% " appended: 5 and 2.5 show as "5.00% 2.50% ".
    const auto pct = [](const Decimal& d) { return d.round(2).toFixed(2) + "% "; };
    return Value(pct(fieldNumber(&h, "DESCUENTO1")) + pct(fieldNumber(&h, "DESCUENTO2")));
  });
  f.AddUserField("cDoctoProcede", [](data::TDBFDataSet& h) {
    return Value(fieldTrim(&h, "PROCEDE") == "D" ? std::string("Directa") : fieldTrim(&h, "DOCUMENTO"));
  });
  f.AddUserField("cCondicion", [](data::TDBFDataSet& h) {
    // Any condition other than "R", blank included, shows as "Contado".
    return Value(fieldTrim(&h, "CONDICION") == "R" ? std::string("Crédito") : std::string("Contado"));
  });
  f.AddUserField("cFormaPago", [this](data::TDBFDataSet& h) {
    // Cash rows are keyed by a lowercase "f" + serie + folio. When no row is found,
    // `HCONCEPTOPAGO` receives null.
    const bool found =
        cajaList_ && cajaList_->Seek(Value("f" + fieldRaw(&h, "SERIE") + fieldRaw(&h, "FOLIO")));
    return Value(HCONCEPTOPAGO(found ? cajaList_.get() : nullptr, forms_));
  });
}

void TFacturas::addColumns(ui::TDBBrowse& grid) {
  // `CONFIG_Vista` equal to 2 selects one text line per row, with separate date and time columns.
  // Any other value gives combined two-line cells.
  const bool oneLine = foundation::appdataNumber("CONFIG_Vista", 1) == Decimal(2);
  const auto column = [&](const char* header, const char* field, std::vector<std::string> tags = {},
                          const char* picture = "") {
    addColumn(grid, header, field, std::move(tags), picture);
  };
  // The status, mail and logical columns show images, no text.
  addStatusColumns(grid);
  const auto check = [&](const char* header, const char* field) {
    column(header, field);
    grid.Columns().back().bImage = [](const Value& v) { return foundation::ZLOGICCHECK(v, 4); };
  };
  check("P", "IMPRESO");
  column("</>", "cCFDVersion");
  check("E", "ENTREGADO");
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
  // The series filters, though it is a user field.
  for (auto& c : grid.Columns())
    if (c.cField == "cSerie") c.lFilter = true;
}

void TFacturas::addTabs() {
  // The setting alone adds the cash tab, but the tab is enabled only for users with the cash
  // right.
  lCaja = cfdi_xml::settingOn("CONFIG_FacturaPagar", false) || ui::rightGranted(kRightCashTab);
  if (lCaja) AddTab(QStringLiteral("Caja"), {"SinPagar", {}, {}});
  documents::DocumentRegister::addTabs();
  // "Caja" is index 0 because it is added before the base tabs.
  if (lCaja) oTabIndexs->setTabEnabled(0, ui::rightGranted(kRightCashTab));
}

void TFacturas::beforeList() {
  lSendExcel = true;
  lDocEdit = foundation::appdataGet<bool>("lFactEdicion", false);
  // The calculated fields must exist before the list's columns refer to them.
  addCalculatedFields();
}

void TFacturas::addOptions() {
  // The banner appears unless the setting is exactly "Si". It goes to the top only when the page's
  // layout is a `QVBoxLayout`.
  if (cfdi_xml::setting("CFD_FacturaElectronica") != "Si") {
    // The register says why its invoices are not stamped, and where that is switched on.
    auto* off = new QLabel(QString::fromUtf8(foundation::kElectronicInvoicingOff), oFolderPage1);
    off->setObjectName(QStringLiteral("electronicInvoicingOff"));
    off->setWordWrap(true);
    off->setStyleSheet(QStringLiteral("QLabel { background: #fff4c2; color: #5a4300; padding: 4px; }"));
    if (auto* page = qobject_cast<QVBoxLayout*>(oFolderPage1->layout())) page->insertWidget(0, off);
  }
  // The "Timbrar" option starts on exactly when the certificate is valid.
  lTimbrar = lCertificadoValido;

  // The print options under "Re-Emitir": only supervisors change them, on the list.
  const auto toggle = [this](bool& flag, ui::TOptionItem*& item) {
    // A click from anyone but a supervisor, or away from the focused list, changes nothing. The
    // check mark always follows the flag.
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

  const auto onList = [this](QObject&) { return GridFocused() && OnListPage() && !oDataSet->Eof(); };
  oCopiarItem = oOptionList2->AddItem(
      QStringLiteral("Copiar Factura"), [this] { DocCopy(); },
      [this, onList](QObject& o) { return onList(o) && fieldTrim(oDataSet.get(), "CFDTIPO") == "2"; });
  oOptionList2->AddItem(
      QStringLiteral("Mas Datos..."), [this] { showMoreData(); },
      [this, onList](QObject& o) { return onList(o) && static_cast<bool>(OnMasDatos); });
  oOptionList2->AddItem(
      QStringLiteral("Corte Diario"),
      [this] {
        // The right is checked again when clicked, not only when the item is enabled.
        if (ui::rightGranted(kRightDailyCut) && OnCorteDiario) OnCorteDiario(*this);
      },
      [this](QObject&) { return ui::rightGranted(kRightDailyCut) && static_cast<bool>(OnCorteDiario); });
}

void TFacturas::showMoreData() {
  if (OnMasDatos) OnMasDatos(*this);
}

ui::TArrayBrowse* TFacturas::addLinesPane() {
  auto* pane = new ui::TArrayBrowse(oSplitter1);
  pane->setObjectName(QStringLiteral("partidas"));
  oSplitter1->addWidget(pane);
  oSplitter1->setStretchFactor(0, 4);
  oSplitter1->setStretchFactor(1, 1);
  const bool ivaRet = cfdi_xml::settingOn("CONFIG_IVA_Retenido", false);
  const bool isrRet = cfdi_xml::settingOn("CONFIG_ISR_Retenido", false);
  // SAT key columns show when `CFD_VersionXML` is "CFDV4.0" (also the default when missing) or
  // "CFDV3.3". The own code column shows without them, or when `Config_ClavePartida` is on.
  const bool satKeys = foundation::appdataGet<std::string>("CFD_VersionXML", "CFDV4.0") == "CFDV4.0" ||
                       foundation::appdataGet<std::string>("CFD_VersionXML", "") == "CFDV3.3";
  const bool ownKey = !satKeys || cfdi_xml::settingOn("Config_ClavePartida", false);
  // With `nCantidadDecs` at 2 the picture is "999,999.99"; at 0 it is "999,999" with no point.
  const std::string qtyPicture =
      "999,999" + std::string(foundation::appdataNumber("nCantidadDecs", 2) > 0 ? "." : "") +
      std::string(static_cast<size_t>(foundation::appdataNumber("nCantidadDecs", 2).toInt()), '9');
  int index = 0;
  auto column = [&](const char* header, const char* picture = "", bool visible = true) {
    ui::TArrayBrwColumn c;
    c.cHeader = QString::fromUtf8(header);
    // Indexes start at 1 in call order. `LoadLines` pushes its 16 values in this same order, so
    // the two must change together.
    c.nIndex = ++index;
    c.cPicture = picture;
    c.lVisible = visible;
    pane->AddColumn(c);
  };
  column("Cantidad", qtyPicture.c_str());
  column("Unidad");
  column("U.SAT", "", satKeys);
  column("Código", "", ownKey);
  column("Clave SAT", "", satKeys);
  column("Descripción");
  column("Costo", "999,999,999.99");
  column("Precio", "999,999,999.99");
  column("% Desc.", "999.99");
  column("% I.V.A.", "999.99");
  column("Ret.I.V.A.", "999.9999", ivaRet);
  column("Ret.I.S.R.", "999.9999", isrRet);
  column("% I.E.P.S.", "999.99");
  column("% I.S.H.", "999.99");
  column("Importe", "999,999,999.99");
  column("Cta. Predial");
  pane->SetArray(Value::array());
  return pane;
}

void TFacturas::Initialize(QWidget* parent) {
  documents::DocumentRegister::Initialize(parent);
  // A column's total counts the active invoices that proceed and were not sold on credit.
  countRowsWhen([](data::TDBFDataSet& f) {
    return fieldTrim(&f, "STATUS") == "A" && fieldTrim(&f, "PROCEDE") != "N" &&
           fieldTrim(&f, "CONDICION") != "R";
  });
  // The checks and the cancellation go through the hooks, with the code the checks answered.
  OnPreCancel = [this](ui::ZDocsMaintenance&) {
    // Without a validation hook the code is 1, which `cancelCurrent` never treats as a
    // cancellation.
    return OnValidaCancelacion ? OnValidaCancelacion(*this) : 1;
  };
  OnCancel = [this](ui::ZDocsMaintenance&, int code) {
    if (OnCancelacion) OnCancelacion(*this, code);
  };
  // Start on "Caja" when present, else on "Hoy".
  const int start = lCaja && ui::rightGranted(kRightCashTab) ? 0 : (lCaja ? 2 : 1);
  OnInitialize = [start](ui::ZMaintenance& w, QWidget*) { w.TabIndexsChange(start); };
}

void TFacturas::cancelCurrent() {
  // Cancellation proceeds only on codes 0 or 2 and only for rows with status "A" or "S".
  const int code = OnPreCancel(*this);
  const std::string status = fieldTrim(oDataSet.get(), "STATUS");
  if ((code == 0 || code == 2) && (status == "A" || status == "S")) OnCancel(*this, code);
}

bool TFacturas::onMainTab() const {
  // Index 0 is "Caja" when present, so the cash keys work only there.
  return OnListPage() && oTabIndexs && oTabIndexs->currentIndex() == 0;
}

void TFacturas::LoadLines() {
  if (!oBrwPartidas) return;
  Value rows = Value::array();
  // With no current row the pane is set to an empty array, clearing the previous invoice's lines.
  if (oDataSet && !oDataSet->Eof() && oFactPar) {
    // Costs appear only to supervisors who also hold the costs right; everyone else sees 0.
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
      // IEPS and ISH are stored as fractions and shown as percentages. IVA and the retention rates
      // are shown as stored.
      r.push_back(Value(fieldNumber(l, "IEPSTASA") * Decimal(100)));
      r.push_back(Value(fieldNumber(l, "ISH") * Decimal(100)));
      // The amount is quantity times price, before any discount: 3 at 10.50 shows 31.50.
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
  // The first tab tagged "Folios" with no scope is selected, so the seek runs on the unfiltered
  // main order.
  for (size_t i = 0; i < cargos.size(); ++i)
    if (cargos[i].tag == "Folios" && !cargos[i].scope) {
      if (oTabIndexs->currentIndex() != static_cast<int>(i)) TabIndexsChange(static_cast<int>(i));
      break;
    }
  const int width = oDataSet->FieldObject("SERIE").length;
  std::string key = serie;
  // The serie is right-padded with spaces to the SERIE width and the folio is appended. With width
  // 3, "A" and "00012" give "A  00012", so the folio must already be padded (see `storedFolio`).
  if (static_cast<int>(key.size()) < width) key.append(static_cast<size_t>(width) - key.size(), ' ');
  const bool found = oDataSet->Seek(Value(key + folio));
  // The grid follows the cursor even when the seek fails.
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
  // The list is refreshed whether or not anything printed.
  refreshAfterPrint();
  return r.printed;
}

bool TFacturas::DocPrintCFD(const std::string& serie, const std::string& folio, bool desdePago,
                            bool multiples) {
  const InvoicePrintResult r = Printer().DocPrintCFD(serie, folio, desdePago, multiples);
  refreshAfterPrint();
  return r.printed;
}

namespace {

// The invoice printer as the register's print, re-issue and mail drive it (its mail window is its own).
class InvoicePrintActions final : public documents::RegisterPrintActions {
 public:
  // The reference is to the printer that `printer_` holds, which `printSettingsChanged(true)`
  // destroys.
  explicit InvoicePrintActions(InvoicePrinter& printer) : printer_(printer) {}
  bool print(const std::string& serie, const std::string& folio, bool multiples) override {
    // Prints from the register always pass `desdePago` as false.
    return printer_.DocPrint(serie, folio, false, multiples).printed;
  }
  bool reissuesFromXml() const override { return printer_.settings.desdeXml; }
  bool printFromXml(const std::string& serie, const std::string& folio, bool multiples) override {
    return printer_.DocPrintCFD(serie, folio, false, multiples).printed;
  }
  void mail(const std::string& serie, const std::string& folio) override { printer_.Doc2eMail(serie, folio); }

 private:
  InvoicePrinter& printer_;
};

}  // namespace

std::unique_ptr<documents::RegisterPrintActions> TFacturas::printActions(bool) {
  return std::make_unique<InvoicePrintActions>(Printer());
}

std::optional<std::vector<std::string>> TFacturas::MailWindow(const documents::StoredMail& mail) {
  return messaging::documentMailWindow(this, documents::documentMailRequest(mail, kMailKind));
}

void TFacturas::Doc2Excel() {
  if (OnDoc2Excel) OnDoc2Excel(*this);
}

void TFacturas::printSettingsChanged(bool format) {
  // A format change discards the printer, and the next `Printer()` builds a new one. Otherwise an
  // existing printer only rereads its settings.
  if (format)
    printer_.reset();
  else if (printer_)
    printer_->settings = InvoicePrintSettings::fromSettings();
}

// ---------------------------------------------------------------------------------------------
// Editor pages

void TFacturas::DocNew() {
  if (!lDocNew) return;
  // A new invoice passes empty serie and folio; without a factory nothing opens.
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

std::string TFacturas::storedFolio(const std::string& folio) const {
  // The folio is left-padded with zeros to the FOLIO width: with width 7, "123" becomes "0000123".
  // A longer folio is kept as it is.
  const size_t width = static_cast<size_t>(oDataSet->FieldObject("FOLIO").length);
  return folio.size() < width ? std::string(width - folio.size(), '0') + folio : folio;
}

void TFacturas::afterSave(const SavedInvoice& invoice) {
  // The list is refreshed before the seek, so the new record can be found. Printing, which is also
  // where stamping happens, follows when `CONFIG_FacturaGrabarTimbrar` is on, the default.
  const std::string folio = storedFolio(invoice.folio);
  oDBBrowse1->Refresh();
  StandOn(invoice.serie, folio);
  fireBrwChange(false);
  if (cfdi_xml::settingOn("CONFIG_FacturaGrabarTimbrar", true)) DocPrint(invoice.serie, folio, false, false);
}

bool TFacturas::confirmaTipoCambio(const InvoiceDraft& invoice) {
  // Without electronic invoicing any rate is accepted. A currency name starting with "D", in any
  // case, maps to USD, and anything else to MXN.
  if (!cfdi_xml::settingOn("CFD_FacturaElectronica", false)) return true;
  const std::string moneda = core::asciiUpper(invoice.moneda).starts_with("D") ? "USD" : "MXN";
  return cfdi_services::confirmaTipoCambio(oContexto, moneda, invoice.tipoCambio, [this, moneda] {
    // The last rate used is looked up only when asked, and is `nullopt` when the CFD list is not
    // open.
    return cfdList_ ? cfdi_services::ultimoTipoCambio(*cfdList_, moneda) : std::nullopt;
  });
}

// ---------------------------------------------------------------------------------------------
// Cash tab

bool TFacturas::BrowseKeyDown(ui::TDBBrowse& grid, int key, Qt::KeyboardModifiers mods) {
  // On the main tab with a cash tab, F12 without Ctrl and Ctrl+F3 are consumed even when the user
  // lacks the cash right, so they never reach the base handler.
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
  // The printer's shared document is repositioned here, and so are the other callers that seek it.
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
  // The payment has to sit on the unfiltered main order; if the seek there fails, the user is
  // stopped.
  if (!StandOn(serie, folio)) {
    foundation::ZMSGSTOP(kPayOnlyFromMainTab);
    return;
  }
  // No payment is captured here: the window is only disabled and enabled again.
  setEnabled(false);
  setEnabled(true);
  // Auto mode opens a new invoice right after.
  if (cfdi_xml::settingOn("CONFIG_FacturaAuto", false)) DocNew();
}

void TFacturas::SaldaCaja() {
  // With one row or none selected, only the current record is settled.
  std::vector<uint32_t> rows = oDBBrowse1->SelectedRecNos();
  if (rows.size() <= 1) rows = {oDataSet->RecNo()};
  const bool electronic = cfdi_xml::setting("CFD_FacturaElectronica") == "Si";
  for (uint32_t recno : rows) {
    oDataSet->Goto(recno);
    if (oDataSet->Eof()) continue;
    InvoiceDocument& d = Printer().document();
    if (!d.seek(CurrentSerie(), CurrentFolio())) continue;
    data::TDBFDataSet& h = d.facturas();
    data::TDBFDataSet* caja = d.documento().oDBFCajaReg.get();
    Decimal pagado;
    size_t cashRows = 0;
    // Paid is the sum of MONTO, minus CAMBIO on rows whose concept key is "01": MONTO 500 with
    // CAMBIO 50 counts as 450.
    cfdi_xml::forEachKey(caja, "Folios", d.cashKey(), [&] {
      ++cashRows;
      pagado += fieldNumber(caja, "MONTO");
      if (cfdi_xml::catalogKey(fieldTrim(caja, "CONCEPTO")) == "01") pagado -= fieldNumber(caja, "CAMBIO");
    });
    const bool stamped = !d.uuid().empty();
    const Decimal total = fieldNumber(&h, "TOTAL");
    std::vector<std::pair<std::string, Value>> changes;
    Decimal cajaPago = fieldNumber(&h, "CAJAPAGO");
    // A positive payment is taken as is. With nothing paid, only a supervisor may go on, after
    // confirming, and only for a stamped invoice or when electronic invoicing is off. Anyone else
    // is stopped and the row skipped.
    if (pagado.sign() > 0) {
      cajaPago = pagado;
    } else if ((stamped || !electronic) && ui::currentUserIsSupervisor()) {
      if (!foundation::ZMSGYESNO(kAskMoveFromCash)) continue;
    } else {
      foundation::ZMSGSTOP(kPaymentNotAssigned);
      continue;
    }
    // An invoice with no cash rows has CAJAPAGO reset to 0 and nothing else changed.
    if (cashRows == 0) {
      changes.emplace_back("CAJAPAGO", Value(Decimal()));
    } else {
      // A partial payment is raised to the total: 450 paid on a total of 500 stores 500.
      if (cajaPago.sign() > 0 && cajaPago < total) cajaPago = total;
      changes.emplace_back("CAJAPAGO", Value(cajaPago));
      // For credit CFDI invoices the balance is reset to the total, silently when it is already 0
      // and otherwise only if the user confirms.
      if (fieldTrim(&h, "CONDICION") == "R" && fieldTrim(&h, "CFDTIPO") == "2") {
        const Decimal saldo = fieldNumber(&h, "SALDO");
        if (saldo.sign() == 0 || foundation::ZMSGYESNO(kAskUpdateBalance))
          changes.emplace_back("SALDO", Value(total));
      }
      // A stamped invoice whose cash was never taken (or of an earlier CFDI version) is settled and
      // counts as printed. An unstamped one is left unprinted, whatever its (still empty) version:
      // its first print has to stamp it.
      if (stamped && (cajaPago.sign() == 0 || fieldTrim(&d.cfdDocs(), "CFDVERSION") != "4.0")) {
        // The changes are written in order, so this later CAJAPAGO replaces the one added above.
        changes.emplace_back("CAJAPAGO", Value(total));
        changes.emplace_back("IMPRESO", Value(true));
      }
    }
    const uint32_t r = d.recno();
    // A record that cannot be locked is skipped. A failed `Edit` still releases the lock.
    if (!h.RecLock(r)) continue;
    h.Goto(r);
    if (h.Edit()) {
      for (const auto& [field, value] : changes) h.FieldPut(field, value);
      h.Update();
    }
    h.RecUnLock(r);
  }
  // The list is refreshed once, after every selected row.
  refreshAfterPrint();
}

// ---------------------------------------------------------------------------------------------
// Context menu

std::vector<documents::PdfFila> TFacturas::PdfFilas() {
  std::vector<documents::PdfFila> filas;
  InvoicePrinter& p = Printer();
  // Rows whose document is not found, or whose PDF path throws, are left out; the error is logged.
  // The mobile number is filled only when the customer is found.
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
  // The seek's result is ignored, and the document is returned wherever it stands.
  d.seek(CurrentSerie(), CurrentFolio());
  return d;
}

namespace {

// An item of the list's menu; its action runs while the menu lives.
QAction* addItem(QMenu& menu, const char* caption, bool enabled, std::function<void()> action) {
  QAction* a = menu.addAction(QString::fromUtf8(caption));
  a->setEnabled(enabled);
  // The menu is the connection's context, so the action is disconnected when the menu is
  // destroyed.
  QObject::connect(a, &QAction::triggered, &menu, std::move(action));
  return a;
}

}  // namespace

QMenu* TFacturas::BrowseContextMenu(ui::TDBBrowse& grid, const QPoint& pos) {
  (void)pos;
  // There is no menu when context menus are off, the grid is another one, or the list is empty.
  if (lNoContext || &grid != oDBBrowse1 || !oDataSet || oDataSet->Eof()) return nullptr;
  auto* menu = new QMenu(this);
  documents::XmlMenuFila fila;
  fila.status = fieldTrim(oDataSet.get(), "STATUS");
  fila.cfdi = fieldTrim(oDataSet.get(), "CFDTIPO") == "2";
  InvoiceDocument& d = Printer().document();
  // The row's flags are read at build time, and `stamped` comes from this seek.
  d.seek(CurrentSerie(), CurrentFolio());
  fila.stamped = !d.uuid().empty();
  fila.supervisor = ui::currentUserIsSupervisor();
  fila.general = GeneralLevel();
  addDocumentItems(*menu, fila);
  // `fila` is passed mutable because `addXmlItems` fills in the selection count.
  addXmlItems(*menu, fila, d);
  addCartaPorteItems(*menu);
  addSatItems(*menu, fila);
  addAddendaItems(*menu, fila);
  WatchMenu(menu);
  return menu;
}

// "Más Datos..", the PDF items, the XML's folder and the UUID to the clipboard.
void TFacturas::addDocumentItems(QMenu& menu, const documents::XmlMenuFila& fila) {
  // Enabled at build time. The click checks the level and the hook again.
  addItem(menu, "Más Datos..", !fila.general && OnMasDatos, [this] {
    if (!GeneralLevel() && OnMasDatos) OnMasDatos(*this);
  });
  documents::MENUPDF(this, menu, PdfFilas(), kMensajeWhatsApp, lWhatsApp);
  menu.addSeparator();
  addItem(menu, "Ubicación de XML", fila.supervisor && fila.cfdi && fila.stamped, [this] {
    if (!ui::currentUserIsSupervisor()) return;
    const std::string dir = cfdi_xml::setting("DIR_XML");
    if (dir.empty()) return;
    // The folder is `DIR_XML`'s local path plus "CFDi", organised by the invoice's date, and
    // nothing opens when `DIR_XML` is empty.
    const fs::path folder =
        cfdi_services::ZDIRORGANIZA(foundation::localPath(dir) / "CFDi", fieldDate(oDataSet.get(), "FECHA"));
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
  });
  // Enabled for status "C" or "S". The UUID also goes to app data as `cUUIDRelacionado`, as well
  // as to the clipboard.
  addItem(menu, "Copiar UUID-Folio Fiscal Digital", fila.status == "C" || fila.status == "S", [this] {
    const std::string uuid = Printer().document().uuid();
    foundation::ZSETAPPDATA("cUUIDRelacionado", Value(uuid));
    QApplication::clipboard()->setText(QString::fromStdString(uuid));
  });
}

// The XML's repairs of the selected invoices and, when the provider answers it, the CFDI's status.
void TFacturas::addXmlItems(QMenu& menu, documents::XmlMenuFila& fila, InvoiceDocument& d) {
  fila.seleccionados = static_cast<int>(oDBBrowse1->SelectedRecNos().size());
  documents::MENUXMLREPARA(this, menu, d, oContexto, fila, [this] { oDBBrowse1->Refresh(); });
  // The item exists only when the provider's adapter supports the status query. The provider is
  // the context's, or else the `CFD_PAC` setting.
  if (cfdi_services::adaptadorPAC("CFDiConsulStatus",
                                  oContexto.pac.empty() ? cfdi_xml::setting("CFD_PAC") : oContexto.pac))
    addItem(menu, "Estatus CFDi", fila.supervisor && fila.cfdi && fila.stamped, [this] {
      if (!ui::currentUserIsSupervisor()) return;
      cfdi_services::CFDICONSULSTATUS(currentDocument(), oContexto);
    });
}

// The Carta Porte items of the current invoice (its tables opened at the first menu).
void TFacturas::addCartaPorteItems(QMenu& menu) {
  complements::menuCartaPorteDelRegistro(
      menu, *this, oRegistry, *oDataSet, cartaPorte_, source_, "F",
      [this, serie = CurrentSerie(), folio = CurrentFolio()] {
        InvoiceDocument& doc = Printer().document();
        return doc.seek(serie, folio) && !doc.uuid().empty();
      },
      [this] { oDBBrowse1->Refresh(); });
}

// The cancellation's acknowledgement (when the provider gives it) and the status at the SAT.
void TFacturas::addSatItems(QMenu& menu, const documents::XmlMenuFila& fila) {
  const std::string pac = oContexto.pac.empty() ? cfdi_xml::setting("CFD_PAC") : oContexto.pac;
  // Added only when the provider's adapter supports the acknowledgement.
  if (cfdi_services::adaptadorPAC("AcuseCancelado", pac))
    addItem(menu, "Acuse de Cancelación", fila.supervisor && fila.status == "C" && fila.cfdi && fila.stamped,
            [this] {
              if (!ui::currentUserIsSupervisor()) return;
              cfdi_services::ACUSECFDICANCELADO(currentDocument(), true, oContexto);
            });
  addItem(menu, "Estatus en el SAT", fila.cfdi && fila.stamped && static_cast<bool>(OnEstatusSAT), [this] {
    if (OnEstatusSAT) OnEstatusSAT(*this);
  });
}

// The retailers' addenda: a copy of the stamped XML with it, beside the original.
void TFacturas::addAddendaItems(QMenu& menu, const documents::XmlMenuFila& fila) {
  QMenu* addendas = menu.addMenu(QStringLiteral("Adendas..."));
  addendas->setEnabled(fila.cfdi && fila.stamped);
  // The locator seeks at call time and gives empty when the invoice or its stamped XML is not
  // found. Otherwise it gives the XML's folder and file name without extension.
  const cfdi_addenda_ui::StampedXmlLocator locator = [this]() -> cfdi_addenda_ui::StampedXml {
    InvoiceDocument& doc = Printer().document();
    if (!doc.seek(CurrentSerie(), CurrentFolio())) return {};
    const std::optional<fs::path> file = doc.stampedXml();
    if (!file) return {};
    return {file->parent_path(), file->stem().string()};
  };
  QObject::connect(addendas->addAction(QStringLiteral("Pemex")), &QAction::triggered, &menu, [this, locator] {
    cfdi_addenda_ui::TAddendaPemexHost w(locator, this);
    // Each addendum window runs modally and is destroyed when `exec` returns.
    w.exec();
  });
  QObject::connect(addendas->addAction(QStringLiteral("Willys")), &QAction::triggered, &menu,
                   [this, locator] {
                     cfdi_addenda_ui::TAddendaWillys w(locator, this);
                     w.exec();
                   });
}

// ---------------------------------------------------------------------------------------------

void registerInvoiceWindows(ui::WindowRegistry& registry,
                            std::function<bool(int right, const std::string& title)> autoriza) {
  // The registry pointer and the authoriser are captured by the factory. The page services and the
  // receivables' invoice viewer are set once, at registration.
  ui::WindowRegistry* r = &registry;
  registerInvoicePage(invoicePageServicesOn());
  receivables::setInvoiceViewer(&viewInvoice);
  registry.Register({"TFacturas",
                     [r, autoriza](QWidget* parent) -> QWidget* {
                       return documents::openRegister<TFacturas>(parent, autoriza, [r](TFacturas& w) {
                         // Each opened register gets the registry before the wiring runs, so the
                         // wiring can use it.
                         w.oRegistry = r;
                         wireInvoiceRegister(w);
                       });
                     },
                     ui::WindowKind::MdiChild,
                     0,
                     {"Facturas"}});
}

}  // namespace noravik::invoices
