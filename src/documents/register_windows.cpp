#include "documents/register_windows.h"

#include <algorithm>
#include <cctype>

#include "cfdi_services/cancela_cfdi_dialog.h"
#include "cfdi_services/ciclo_cfdi_ui.h"
#include "cfdi_services/reparacion_xml_ui.h"
#include "cfdi_services/sat_consulta.h"
#include "cfdi_xml/build_support.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "foundation/text/chars.h"
#include "foundation/text/numbers.h"
#include "invoices/invoice_cancel_ui.h"
#include "invoices/menu_pdf.h"
#include "sales/consulta_docs.h"

namespace noravik::documents {

void OneStepRegister::BrowseCreate(ui::TDBBrowse& grid) {
  ui::ZDocsMaintenance::BrowseCreate(grid);
  grid.OnSeek = [this](ui::TDBBrowse&, const QString& text) { return PreSeek(text); };
  if (GeneralLevel()) QObject::disconnect(&grid, &QAbstractItemView::doubleClicked, this, nullptr);
}

void OneStepRegister::BrwSeek(ui::TDBBrowse& grid, const QString& text) {
  PreSeek(text);
  grid.setFocus();
}

bool OneStepRegister::StandOn(const std::string& serie, const std::string& folio) {
  oDataSet->OrdSetFocus("Folios");
  const auto padded = [this](const char* field, const std::string& text) {
    const size_t width = static_cast<size_t>(std::max(oDataSet->FieldObject(field).length, 0));
    std::string t = text.substr(0, width);
    t.resize(width, ' ');
    return t;
  };
  const bool found = oDataSet->Seek(core::Value(padded("SERIE", serie) + padded("FOLIO", folio)));
  oDBBrowse1->Follow();
  return found;
}

void OneStepRegister::Grabado(const std::string& serie, const std::string& folio) {
  oDBBrowse1->Refresh();
  StandOn(serie, folio);
  fireBrwChange(false);
  DocPrint(folio);
}

void OneStepRegister::AbrePagina(ui::ZFolderPage* page, const QString& caption,
                                 const std::function<QString()>& folio) {
  OpenPage(page, caption);
  oFolder1->setTabText(oFolder1->indexOf(page), caption + QStringLiteral(": ") + folio());
}

invoices::CancelServices desktopOneStepCancel(QWidget* owner, std::shared_ptr<data::TDataSource> source,
                                              cfdi_services::ContextoCfdi& ctx) {
  invoices::CancelServices s;
  s.source = std::move(source);
  s.workingDate = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  s.cfdi = &ctx;
  s.solicitud = [owner](cfdi_services::CfdiSource& doc,
                        const std::string& rfc) -> std::optional<cfdi_services::PeticionCancelacion> {
    cfdi_services::TCancelaCFDi dialogo(doc, owner);
    dialogo.cRFC = rfc;
    if (dialogo.exec() != 1) return std::nullopt;
    return dialogo.peticion();
  };
  invoices::desktopCancelServices(owner, s);
  return s;
}

void addXmlTools(QWidget* owner, QMenu& menu, cfdi_services::CfdiSource& doc,
                 cfdi_services::ContextoCfdi& ctx, const XmlToolsState& st,
                 const std::function<void()>& refresh) {
  invoices::XmlMenuFila fila;
  fila.status = st.status;
  fila.cfdi = st.cfdi;
  fila.stamped = st.stamped;
  fila.general = ui::ZDocsMaintenance::GeneralLevel();
  fila.supervisor = ui::currentUserIsSupervisor();
  invoices::MENUXMLREPARA(owner, menu, doc, ctx, fila, refresh);
  if (st.exportar) {
    QAction* a = menu.addAction(QStringLiteral("Exportar XML"));
    a->setEnabled(st.cfdi);
    QObject::connect(a, &QAction::triggered, &menu,
                     [owner, d = &doc, rows = st.rows] { cfdi_services::exportarXmls(*d, rows(), owner); });
  }
  invoices::MENUXMLSAT(menu, doc, ctx, fila);
}

std::optional<std::pair<std::string, std::string>> pickFactura(
    QWidget* owner, const std::shared_ptr<data::TDataSource>& source) {
  sales::TConsultaDocs pick(owner);
  pick.oDataSet = data::ZDBUSE("Facturas", true, source);
  pick.oDBFClientes = data::ZDBUSE("Clientes", true, source);
  pick.cLabelBand = QStringLiteral("Facturas");
  pick.New(owner);
  pick.SetTag("Folios");
  if (pick.ShowModal() != 1 || pick.oDataSet->Eof()) return std::nullopt;
  return std::pair{data::storedText(*pick.oDataSet, "SERIE"), data::storedText(*pick.oDataSet, "FOLIO")};
}

std::optional<std::pair<std::string, std::string>> folioTecleado(const std::string& typed,
                                                                 const std::string& serie) {
  const std::string text(foundation::trimBlanks(typed));
  size_t cut = 0;
  while (cut < text.size() && !std::isdigit(static_cast<unsigned char>(text[cut]))) ++cut;
  std::string s(foundation::trimBlanks(text.substr(0, cut)));
  if (!s.empty() && s.back() == '-') s.pop_back();
  const std::string digits = text.substr(cut);
  if (digits.empty()) return std::nullopt;
  return std::pair{s.empty() ? serie : s,
                   foundation::ZFILLZERO(digits, foundation::appdataGet<int>("nFolioDigs", 6))};
}

}  // namespace noravik::documents
