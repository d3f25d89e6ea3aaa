#include "transfers/traslados_register.h"

#include <QMdiArea>

#include "cfdi_services/cancela_cfdi_dialog.h"
#include "cfdi_services/ciclo_cfdi_ui.h"
#include "cfdi_services/reparacion_xml_ui.h"
#include "cfdi_services/sat_consulta.h"
#include "cfdi_xml/build_support.h"
#include "complements/carta_porte.h"
#include "complements/carta_porte_windows.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "documents/document_rows.h"
#include "documents/register_windows.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/dates.h"
#include "invoices/facturas_register.h"
#include "invoices/invoice_cancel_ui.h"
#include "invoices/menu_pdf.h"
#include "messaging/correo_window.h"
#include "printing/cfdi/xml_report.h"
#include "sales/document_utils.h"
#include "transfers/transfer_cancel.h"
#include "transfers/traslado_page.h"
#include "ui/browse_common.h"
#include "ui/grid_images.h"
#include "ui/user_rights.h"

namespace noravik::transfers {

using cfdi_xml::fieldDate;
using cfdi_xml::fieldNumber;
using cfdi_xml::fieldRaw;
using cfdi_xml::fieldTrim;
using cfdi_xml::setting;
using core::Value;
using documents::padded;
using documents::trimmed;

namespace {

constexpr const char* kLpt = "LPT_Traslados";
constexpr const char* kForms = "FORMS_Traslados";
constexpr const char* kFormato = "TrasladosCFDi10.z";

std::string dateText(const core::Date& d) {
  return d.isEmpty() ? std::string() : foundation::ZDTOSTR(d, "dd-mmm-yyyy");
}

}  // namespace

TTraslados::TTraslados(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : documents::OneStepRegister(parent), source_(std::move(source)) {
  setWindowTitle(QStringLiteral("Traslados"));
  setObjectName(QStringLiteral("TTraslados"));
  oDataSet = data::openInOrder("Traslado", "Folios", source_);
  if (!oDataSet) throw core::Error("No se Pudo Abrir Archivo de Datos Traslado");
  oPartidas = data::openInOrder("TrasPar", "Folios", source_);
  if (!oPartidas) throw core::Error("No se Pudo Abrir Archivo de Datos TrasPar");
  oCFDDocs = data::openInOrder("CFDDocs", "Traslado", source_);
  oClientes = data::openInOrder("Clientes", "Clave", source_);
  cfdList_ = data::openInOrder("CFDDocs", "Traslado", source_);
  clientesList_ = data::openInOrder("Clientes", "Clave", source_);
  for (const auto& ds : {oPartidas, oCFDDocs, oClientes})
    if (ds) aClones.push_back(ds);
  oPrinter = std::make_shared<printing::FormatDocumentPrinter>();
  cfdi_services::prepararContextoCfdi(
      oContexto, &printing::settingsStylesheets(),
      [this](int right, const std::string& title) { return OnAutoriza && OnAutoriza(right, title); });
}

TTraslados::~TTraslados() = default;

void TTraslados::addColumns(ui::TDBBrowse& grid) {
  data::TDBFDataSet& h = *oDataSet;
  const auto cfdRow = [this](data::TDBFDataSet& t) -> data::TDBFDataSet* {
    if (!cfdList_ || !cfdList_->Seek(Value(fieldRaw(&t, "SERIE") + fieldRaw(&t, "FOLIO")))) return nullptr;
    return cfdList_.get();
  };
  const auto cfdText = [cfdRow](const char* field) {
    return [cfdRow, field](data::TDBFDataSet& t) {
      data::TDBFDataSet* c = cfdRow(t);
      return Value(c ? fieldTrim(c, field) : std::string());
    };
  };
  h.AddUserField("cFolioFiscal", cfdText("FOLFISCAL"));
  h.AddUserField("cVersion", cfdText("CFDVERSION"));
  h.AddUserField("cHTimbre", cfdText("TIMBRAHORA"));
  h.AddUserField("dFTimbre", [cfdRow](data::TDBFDataSet& t) {
    data::TDBFDataSet* c = cfdRow(t);
    return Value(c ? dateText(fieldDate(c, "TIMBRAFECH")) : std::string());
  });
  h.AddUserField("dFecha", [](data::TDBFDataSet& t) { return Value(dateText(fieldDate(&t, "FECHA"))); });
  h.AddUserField("dFCancela",
                 [](data::TDBFDataSet& t) { return Value(dateText(fieldDate(&t, "FCANCELADA"))); });
  h.AddUserField("NomCliente", [this](data::TDBFDataSet& t) {
    const std::string clave = fieldRaw(&t, "CLIENTE");
    const std::string nombre = clientesList_ && clientesList_->Seek(Value(clave))
                                   ? fieldTrim(clientesList_.get(), "NOMBRE")
                                   : std::string();
    return Value("(" + trimmed(clave) + ")" + nombre);
  });
  auto column = [&](const char* header, const char* field, std::vector<std::string> tags = {}) {
    ui::TDBBrwColumn c;
    c.cHeader = QString::fromUtf8(header);
    c.cField = field;
    c.cTagName = std::move(tags);
    c.lFilter = !std::islower(static_cast<unsigned char>(field[0]));
    grid.AddColumn(c);
  };
  column("st", "STATUS");
  grid.Columns().back().bImage = [](const Value& v) { return ui::DOCPOSSTATUS(v); };
  column("C", "CORREO");
  grid.Columns().back().bImage = [](const Value& v) { return ui::DOCPOSMAIL(v); };
  column("Ver.", "cVersion");
  column("Fecha", "dFecha", {"Fecha"});
  column("Hora", "HORA");
  column("Serie", "SERIE", {"Folios"});
  column("Folio", "FOLIO", {"Folios"});
  column("Cliente", "NomCliente", {"Cliente"});
  column("Folio Fiscal", "cFolioFiscal");
  column("F.Timbre", "dFTimbre");
  column("H.Timbre", "cHTimbre");
  column("F.Cancelación", "dFCancela", {"FechaCance"});
  column("H.Cancelación", "HCANCELADA");
}

void TTraslados::Initialize(QWidget* parent) {
  lSendMail = true;
  lDocEdit = false;
  std::string aviso;
  switch (cfdi_services::estadoCertificado(oContexto, &aviso)) {
    case cfdi_services::EstadoCertificado::SinArchivo:
      foundation::ZMSGSTOP("No se ha definido el archivo de certificado.\r\narchivo.cer");
      lDocNew = false;
      break;
    case cfdi_services::EstadoCertificado::NoVigente:
      foundation::ZMSGSTOP(aviso);
      lDocNew = false;
      break;
    case cfdi_services::EstadoCertificado::Invalido:
      foundation::ZMSGSTOP(
          "Su Certificado de Sello Digital (CSD) se encuentra vencido.\r\nVerifique y Reintente");
      lDocNew = false;
      break;
    default:
      break;
  }
  ui::ZDocsMaintenance::Initialize(parent);
  addColumns(*oDBBrowse1);
  oShiftTitle->setText(QStringLiteral("Traslados"));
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
      QStringLiteral("Más Datos..."),
      [this] {
        TTrasladoMas dialog(source_, CurrentSerie(), CurrentFolio(), this);
        dialog.FormInitialize();
        dialog.Activate();
      },
      onList);
  const core::Date working = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  for (const sales::DateTab& tab : sales::TABINDEXS(*oDataSet, working))
    AddTab(ui::qText(tab.caption),
           {tab.tag, tab.tag == "Folios" ? std::nullopt : sales::dateTabScope(tab), {}});

  // The lines pane; a transfer carries no amounts, so its rate and amount columns hold 0.
  std::vector<std::pair<const char*, const char*>> pane = {
      {"Cantidad", "999,999.9999"}, {"Uni.Med.", ""},    {"Cve.Uni.Med", ""},         {"Código", ""},
      {"Cve.Prod/Serv", ""},        {"Descripción", ""}, {"Precio", "99,999,999.99"}, {"% I.V.A.", "999.99"}};
  if (foundation::appdataGet<bool>("CONFIG_IEPS", false)) pane.push_back({"% I.E.P.S.", "999.99"});
  pane.push_back({"Importe", "999,999,999.99"});
  oBrwPartidas = AddDetailPane(QStringLiteral("partidas"), pane);
  if (oBrwPartidas && oBrwPartidas->Columns().size() > 2) oBrwPartidas->Columns()[2].lVisible = false;
  OnBrwChange = [this](ui::ZMaintenance&, bool) { LoadLines(); };
  OnPreCancel = [](ui::ZDocsMaintenance&) { return 0; };
  OnCancel = [this](ui::ZDocsMaintenance&, int) { Cancelacion(); };
  ShowKindSettings(foundation::appdataGet<std::string>(kLpt, "Default;Sí;1"),
                   foundation::appdataGet<std::string>(kForms, kFormato));
  OnChangePrinter = [this](ui::ZMaintenance&, int) {
    invoices::changeRegisterPrinter(*this, kLpt, "Default;Sí;1");
  };
  OnChangeFormat = [this](ui::ZMaintenance&, int) {
    if (invoices::changeRegisterFormat(*this, kForms, kFormato))
      oPrinter = std::make_shared<printing::FormatDocumentPrinter>();
  };
  OnInitialize = [](ui::ZMaintenance& w, QWidget*) { w.TabIndexsChange(1); };
  if (GeneralLevel()) lNoContext = true;
}

void TTraslados::LoadLines() {
  if (!oBrwPartidas) return;
  Value rows = Value::array();
  const bool ieps = foundation::appdataGet<bool>("CONFIG_IEPS", false);
  if (oDataSet && !oDataSet->Eof() && oPartidas) {
    data::TDBFDataSet* l = oPartidas.get();
    cfdi_xml::forEachKey(l, "Folios", fieldRaw(oDataSet.get(), "ALMACEN") + CurrentSerie() + CurrentFolio(),
                         [&] {
                           core::Array row = {Value(fieldNumber(l, "CANTIDAD")),
                                              Value(fieldTrim(l, "UNIMEDIDA")),
                                              Value(fieldTrim(l, "UNIMEDCVE")),
                                              Value(fieldTrim(l, "CODIGO")),
                                              Value(fieldTrim(l, "CVEPROSER")),
                                              Value(fieldTrim(l, "DESCRIP")),
                                              Value(core::Decimal()),
                                              Value(core::Decimal())};
                           if (ieps) row.push_back(Value(core::Decimal()));
                           row.push_back(Value(core::Decimal()));
                           rows.asArray().push_back(Value::array(std::move(row)));
                         });
  }
  oBrwPartidas->SetArray(std::move(rows));
}

void TTraslados::DocNew() {
  if (!lDocNew) return;
  auto* page = new TTraslado(source_, this);
  page->oParent2 = this;
  page->OnGrabado = [this](const SavedTransfer& saved) { Grabado(saved.serie, saved.folio); };
  oPagina = page;
  AbrePagina(page, QStringLiteral("Traslados"), [page] { return page->oFolio->text(); });
}

void TTraslados::DocQuery() {
  if (!oDataSet || oDataSet->Eof()) return;
  auto* page = new TTraslado(source_, this);
  oPagina = page;
  AbrePagina(page, QStringLiteral("Traslados"),
             [folio = QString::fromStdString(trimmed(CurrentFolio()))] { return folio; });
  page->Carga(CurrentSerie(), CurrentFolio());
}

TransferPrintEnvironment TTraslados::printEnvironment() {
  return documents::desktopPrintEnvironment<TransferDocument>(this, oPrinter.get(), oContexto,
                                                              kTransferMailKind);
}

bool TTraslados::DocPrint(const std::string& serie, const std::string& folio) {
  TransferPrintEnvironment env = printEnvironment();
  env.mailDialog = nullptr;  // the first print mails directly
  TransferPrinter printer(source_, std::move(env));
  const bool printed = printer.DocPrint(serie, folio).printed;
  oDBBrowse1->Refresh();
  fireBrwChange(false);
  return printed;
}

void TTraslados::DocPrint(const std::string& folio) {
  DocPrint(CurrentSerie(), folio);
}

void TTraslados::Doc2eMail() {
  if (!oDataSet || oDataSet->Eof()) return;
  TransferPrinter(source_, printEnvironment()).Doc2eMail(CurrentSerie(), CurrentFolio());
  oDBBrowse1->Refresh();
}

void TTraslados::DocReprint() {
  if (!oDataSet || oDataSet->Eof()) return;
  TransferPrintEnvironment env = printEnvironment();
  env.mailDialog = nullptr;
  TransferPrinter printer(source_, std::move(env));
  documents::reprintSelected(*this, printer, kRightReissueTransfer);
  oDBBrowse1->Refresh();
  fireBrwChange(false);
}

void TTraslados::Cancelacion() {
  if (!oDataSet || oDataSet->Eof()) return;
  try {
    TransferCancellation(documents::desktopOneStepCancel(this, source_, oContexto), CurrentSerie(),
                         CurrentFolio())
        .Cancelacion();
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(e.what(), "Cancelación de Traslado");
  }
  oDBBrowse1->Refresh();
  fireBrwChange(false);
}

QMenu* TTraslados::BrowseContextMenu(ui::TDBBrowse& grid, const QPoint&) {
  if (lNoContext || &grid != oDBBrowse1 || !oDataSet || oDataSet->Eof()) return nullptr;
  if (!listDoc_) listDoc_ = std::make_unique<TransferDocument>(source_);
  if (!listDoc_->seek(CurrentSerie(), CurrentFolio())) return nullptr;
  auto* menu = new QMenu(this);
  const std::string status = fieldTrim(oDataSet.get(), "STATUS");
  const bool cfdi = fieldTrim(oDataSet.get(), "CFDTIPO") == "2";
  const bool stamped = !listDoc_->uuid().empty();
  const auto add = [menu](const char* caption, bool enabled, std::function<void()> action) {
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    a->setEnabled(enabled);
    QObject::connect(a, &QAction::triggered, menu, std::move(action));
  };
  add("Más Datos..", true, [this] {
    TTrasladoMas dialog(source_, CurrentSerie(), CurrentFolio(), this);
    dialog.FormInitialize();
    dialog.Activate();
  });
  TransferPrinter printer(source_, printEnvironment());
  documents::addPdfItems(this, *menu, printer, CurrentSerie(), CurrentFolio(), "Envío de Traslado");
  menu->addSeparator();
  documents::addXmlTools(this, *menu, *listDoc_, oContexto, {status, cfdi, stamped, false, {}},
                         [this] { oDBBrowse1->Refresh(); });
  try {
    if (!cartaPorte_)
      cartaPorte_ =
          std::make_unique<complements::CartaPorteTablas>(complements::CartaPorteTablas::open(source_));
    complements::menuCartaPorteDelRegistro(
        *menu, *this, oRegistry, *oDataSet, *cartaPorte_, "T",
        [this, serie = CurrentSerie(), folio = CurrentFolio()] {
          return listDoc_ && listDoc_->seek(serie, folio) && !listDoc_->uuid().empty();
        },
        [this] { oDBBrowse1->Refresh(); });
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Carta Porte: ") + e.what());
  }
  return menu;
}

// ---- the more-data dialog ----

TTrasladoMas::TTrasladoMas(std::shared_ptr<data::TDataSource> source, std::string serie, std::string folio,
                           QWidget* parent)
    : invoices::TDocumentoMas(parent),
      source_(std::move(source)),
      serie_(std::move(serie)),
      folio_(std::move(folio)) {
  setObjectName(QStringLiteral("TTrasladoMas"));
}

std::unique_ptr<cfdi_services::CfdiSource> TTrasladoMas::fuente() {
  try {
    return std::make_unique<TransferCfdiSource>(source_, serie_, folio_);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Traslado: ") + e.what());
    return nullptr;
  }
}

void TTrasladoMas::FormInitialize() {
  try {
    auto header = data::ZDBUSE("Traslado", true, source_);
    auto clientes = data::ZDBUSE("Clientes", true, source_);
    if (header && clientes) datos = documents::readMoreData(source_, *header, *clientes, serie_, folio_);
  } catch (const std::exception& e) {
    // The lists stay empty when the tables cannot be read.
    foundation::LOGDEBUG(std::string("Más datos del traslado: ") + e.what());
  }
  Muestra(datos ? &*datos : nullptr, trimmed(serie_) + trimmed(folio_));
}

// ---- the registry ----

void registerTransferWindows(ui::WindowRegistry& registry,
                             std::function<bool(int right, const std::string& title)> autoriza) {
  const auto make = [autoriza, &registry](QWidget* parent) -> TTraslados* {
    auto source = data::registeredDataSource(data::DataSourceRole::Data);
    if (!source) return nullptr;
    try {
      auto* w = new TTraslados(source, parent);
      w->OnAutoriza = autoriza;
      w->oRegistry = &registry;
      w->New(parent);
      return w;
    } catch (const std::exception& e) {
      foundation::ZMSGSTOP(e.what(), "Traslados");
      return nullptr;
    }
  };
  registry.Register({"TTraslados",
                     [make](QWidget* parent) -> QWidget* { return make(parent); },
                     ui::WindowKind::MdiChild,
                     0,
                     {"Clientes", "CFDDocs"}});
  registry.Register({"TTraslado",
                     [make](QWidget* parent) -> QWidget* {
                       TTraslados* w = make(parent);
                       if (w) w->DocNew();
                       return w;
                     },
                     ui::WindowKind::MdiChild,
                     0,
                     {"Clientes", "CFDDocs"}});
  registry.Register({"TTrasladoMas",
                     [](QWidget* parent) -> QWidget* {
                       auto source = data::registeredDataSource(data::DataSourceRole::Data);
                       if (!source || !parent) return nullptr;
                       auto* w =
                           new TTrasladoMas(source, parent->property("cSerie").toString().toStdString(),
                                            parent->property("cFolio").toString().toStdString(), parent);
                       w->FormInitialize();
                       return w;
                     },
                     ui::WindowKind::Modal,
                     0,
                     {}});
}

}  // namespace noravik::transfers
