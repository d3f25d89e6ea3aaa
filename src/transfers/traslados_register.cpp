/*
 * Sets up the "Traslados" register, which lists the stored transfers and shows their lines beneath
 * the list. The constructor opens the header list and the "TrasPar" line table and stops with an
 * error when the line table cannot open. The list grid gets computed fields, most of them read
 * from the transfer's CFD row. The lines pane is filled from the line table by a key made from
 * warehouse, serie and folio. The more-data dialog opens its own header and customer tables to
 * read. Three windows are registered; two share one factory that turns a failed construction into
 * a stop message and a null window.
 */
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
#include "documents/menu_pdf.h"
#include "documents/register_windows.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/dates.h"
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
using cfdi_xml::fieldTrim;
using core::Value;

namespace {

// The names handed to the register kind below, in its second, third and fourth places.
constexpr const char* kLpt = "LPT_Traslados";
constexpr const char* kForms = "FORMS_Traslados";
constexpr const char* kFormato = "TrasladosCFDi10.z";

// An empty date shows as an empty cell rather than as a formatted empty date.
std::string dateText(const core::Date& d) {
  return d.isEmpty() ? std::string() : documents::listDate(d);
}

// The kind's fields are given by position; `pagina` is set separately after the rest.
documents::RegisterKind transferRegister() {
  documents::RegisterKind k{"Traslado",
                            kLpt,
                            kForms,
                            kFormato,
                            "Traslados",
                            "Más Datos...",
                            "Envío de Traslado",
                            "Cancelación de Traslado",
                            kRightReissueTransfer,
                            false};
  k.pagina = "Traslados";
  return k;
}

}  // namespace

TTraslados::TTraslados(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : PagedKindRegister(std::move(source), transferRegister(), parent) {
  setWindowTitle(QStringLiteral("Traslados"));
  setObjectName(QStringLiteral("TTraslados"));
  openList("Traslado");
  // The lines are a follower table of the list; without it the grid under the list could not be
  // filled, so construction throws and the factory in registerTransferWindows reports it.
  oPartidas = openFollower("TrasPar");
  if (!oPartidas) throw core::Error("No se Pudo Abrir Archivo de Datos TrasPar");
}

TTraslados::~TTraslados() = default;

void TTraslados::addColumns(ui::TDBBrowse& grid) {
  data::TDBFDataSet& h = *oDataSet;
  const auto cfdRow = [this](data::TDBFDataSet& t) { return cfdRowOf(t); };
  // Each call makes a reader for one field of the transfer's CFD row; a transfer with no CFD row
  // shows empty text in that column.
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
  // The raw customer key is trimmed and shown in parentheses before the name, so a key "00042 "
  // with the name "Pedro" gives "(00042)Pedro".
  h.AddUserField("NomCliente", [this](data::TDBFDataSet& t) {
    return Value("(" + documents::trimmed(cfdi_xml::fieldRaw(&t, "CLIENTE")) + ")" + customerName(t));
  });
  // The optional tags are passed unchanged to addColumn with the header and field.
  const auto column = [&grid](const char* header, const char* field, std::vector<std::string> tags = {}) {
    addColumn(grid, header, field, std::move(tags));
  };
  // The status columns come first; the others follow in the order listed here.
  addStatusColumns(grid);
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

ui::TArrayBrowse* TTraslados::addLinesPane() {
  // A transfer carries no amounts, so its rate and amount columns hold 0.
  std::vector<std::pair<const char*, const char*>> pane = {
      {"Cantidad", "999,999.9999"}, {"Uni.Med.", ""},    {"Cve.Uni.Med", ""},         {"Código", ""},
      {"Cve.Prod/Serv", ""},        {"Descripción", ""}, {"Precio", "99,999,999.99"}, {"% I.V.A.", "999.99"}};
  // The IEPS rate column exists only under CONFIG_IEPS; LoadLines adds its cell under the same
  // setting, so the amount stays in the last column either way.
  if (foundation::appdataGet<bool>("CONFIG_IEPS", false)) pane.push_back({"% I.E.P.S.", "999.99"});
  pane.push_back({"Importe", "999,999,999.99"});
  ui::TArrayBrowse* lines = AddDetailPane(QStringLiteral("partidas"), pane);
  // The third column (the unit key) stays loaded in every row but is hidden from view.
  if (lines && lines->Columns().size() > 2) lines->Columns()[2].lVisible = false;
  return lines;
}

// Each line of the current transfer becomes one row of the pane; with no current header row the
// pane is given an empty array and shows nothing.
void TTraslados::LoadLines() {
  if (!oBrwPartidas) return;
  Value rows = Value::array();
  const bool ieps = foundation::appdataGet<bool>("CONFIG_IEPS", false);
  if (oDataSet && !oDataSet->Eof() && oPartidas) {
    data::TDBFDataSet* l = oPartidas.get();
    // The key is the raw ALMACEN field of the header, then the current serie, then the current
    // folio, sought on the "Folios" index of the line table.
    cfdi_xml::forEachKey(
        l, "Folios", cfdi_xml::fieldRaw(oDataSet.get(), "ALMACEN") + CurrentSerie() + CurrentFolio(), [&] {
          core::Array row = {Value(cfdi_xml::fieldNumber(l, "CANTIDAD")),
                             Value(fieldTrim(l, "UNIMEDIDA")),
                             Value(fieldTrim(l, "UNIMEDCVE")),
                             Value(fieldTrim(l, "CODIGO")),
                             Value(fieldTrim(l, "CVEPROSER")),
                             Value(fieldTrim(l, "DESCRIP")),
                             Value(core::Decimal()),
                             Value(core::Decimal())};
          // Same setting as in addLinesPane, so each row has exactly as many cells as the pane has
          // columns.
          if (ieps) row.push_back(Value(core::Decimal()));
          row.push_back(Value(core::Decimal()));
          rows.asArray().push_back(Value::array(std::move(row)));
        });
  }
  oBrwPartidas->SetArray(std::move(rows));
}

void TTraslados::addMenuTools(QMenu& menu) {
  // The predicate captures the serie and folio current when the menu is built, and is true only
  // when that transfer is found and already carries a UUID; the last callback refreshes the list
  // once the Carta Porte actions end.
  complements::menuCartaPorteDelRegistro(
      menu, *this, oRegistry, *oDataSet, cartaPorte_, source_, "T",
      [this, serie = CurrentSerie(), folio = CurrentFolio()] {
        return listDoc_ && listDoc_->seek(serie, folio) && !listDoc_->uuid().empty();
      },
      [this] { oDBBrowse1->Refresh(); });
}

// ---- the more-data dialog ----

TTrasladoMas::TTrasladoMas(std::shared_ptr<data::TDataSource> source, std::string serie, std::string folio,
                           QWidget* parent)
    : documents::TDocumentoGuardadoMas(std::move(source), transferKind(), std::move(serie), std::move(folio),
                                       parent) {
  setObjectName(QStringLiteral("TTrasladoMas"));
}

std::unique_ptr<cfdi_services::CfdiSource> TTrasladoMas::abre() {
  // The CFD source for the dialog is built over the serie and folio this dialog was opened for.
  return std::make_unique<TransferCfdiSource>(source_, serie_, folio_);
}

// Both tables are opened here for this read alone; if either fails to open, no data is returned.
std::optional<documents::DatosDocumentoMas> TTrasladoMas::lee() {
  auto header = data::ZDBUSE("Traslado", true, source_);
  auto clientes = data::ZDBUSE("Clientes", true, source_);
  if (!header || !clientes) return std::nullopt;
  return documents::readMoreData(source_, *header, *clientes, serie_, folio_);
}

// ---- the registry ----

void registerTransferWindows(ui::WindowRegistry& registry,
                             std::function<bool(int right, const std::string& title)> autoriza) {
  // The one factory behind "TTraslados" and "TTraslado": construction errors, such as TrasPar not
  // opening, become a stop message and a null window. The registry is captured by reference, so it
  // has to outlive these factories.
  const auto make = [autoriza, &registry](QWidget* parent) -> TTraslados* {
    try {
      return documents::openRegister<TTraslados>(parent, autoriza,
                                                 [&registry](TTraslados& w) { w.oRegistry = &registry; });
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
                       // The same register, with a new transfer's page opened at once; a failed
                       // construction yields null and DocNew is skipped.
                       TTraslados* w = make(parent);
                       if (w) w->DocNew();
                       return w;
                     },
                     ui::WindowKind::MdiChild,
                     0,
                     {"Clientes", "CFDDocs"}});
  registry.Register({"TTrasladoMas",
                     [](QWidget* parent) -> QWidget* {
                       // The dialog needs a registered data source and a launching window whose
                       // cSerie and cFolio properties name the transfer; without either, no window
                       // is made.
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
