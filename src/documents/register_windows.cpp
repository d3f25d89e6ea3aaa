/*
 * Window side of a register of stored documents, driven by a RegisterKind that names its tables,
 * settings keys, rights, titles and menu items. DocumentRegister opens the list and its CFDDocs
 * and Clientes followers, checks the certificate, builds tabs, columns and process options, and
 * hooks printing, format and printer changes and cancellation to the base maintenance window.
 * Prints and mails go through a RegisterPrintActions got from printActions(); OneStepRegister
 * answers with StoredPrintActions wrapping a StoredDocumentPrinter. The free helpers store
 * per-user printer and format choices, fill cancel services with desktop dialogs, add the XML
 * tools to a context menu, pick an invoice and split a typed folio into serie and folio.
 */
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
#include "documents/document_rows.h"
#include "documents/menu_pdf.h"
#include "documents/substitute_picker.h"
#include "foundation/boxes/message_box.h"
#include "foundation/settings/ini_file.h"
#include "foundation/text/chars.h"
#include "foundation/text/dates.h"
#include "foundation/text/numbers.h"
#include "printing/cfdi/xml_report.h"
#include "printing/forms/document_printer.h"
#include "printing/printer_assignment.h"
#include "printing/windows/assignment_windows.h"
#include "receivables/daily_cut.h"
#include "sales/consulta_docs.h"
#include "sales/document_utils.h"
#include "ui/browse_common.h"
#include "ui/grid_images.h"

namespace noravik::documents {

// Followers open here, before Initialize, so cfdRowOf() and customerName() can use them; each one
// opened is also kept in aClones. The CFDI context's authorization answers false when OnAutoriza
// is not set.
DocumentRegister::DocumentRegister(std::shared_ptr<data::TDataSource> source, RegisterKind kind,
                                   QWidget* parent)
    : ui::ZDocsMaintenance(parent), source_(std::move(source)), kind_(kind) {
  cfdList_ = openFollower("CFDDocs", kind_.cfdTag);
  clientesList_ = openFollower("Clientes", "Clave");
  oPrinter = std::make_shared<printing::FormatDocumentPrinter>();
  cfdi_services::prepararContextoCfdi(
      oContexto, &printing::settingsStylesheets(),
      [this](int right, const std::string& title) { return OnAutoriza && OnAutoriza(right, title); });
}

// lCertificadoValido starts false on every call. A missing, out-of-date or invalid certificate
// shows its message and turns new documents off through lDocNew; SinFacturacion leaves lDocNew as
// it was.
void DocumentRegister::checkCertificate() {
  lCertificadoValido = false;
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
      foundation::ZMSGSTOP(aviso.empty() ? std::string(kind_.certificadoInvalido) : aviso);
      lDocNew = false;
      break;
    case cfdi_services::EstadoCertificado::Valido:
      // With kind_.foliosPac set and CFD_FoliosPAC "Si", a valid certificate still leaves
      // lCertificadoValido false; in every other Valido case it is true.
      lCertificadoValido = !kind_.foliosPac || cfdi_xml::setting("CFD_FoliosPAC") != "Si";
      break;
    case cfdi_services::EstadoCertificado::SinFacturacion:
      break;
  }
}

// The certificate check and beforeList() run before the base Initialize, and the columns are added
// only after it, once oDBBrowse1 exists.
void DocumentRegister::Initialize(QWidget* parent) {
  lSendMail = true;
  lDocEdit = false;
  if (kind_.revisaCertificado) checkCertificate();
  beforeList();
  ui::ZDocsMaintenance::Initialize(parent);
  addColumns(*oDBBrowse1);
  oShiftTitle->setText(QString::fromUtf8(kind_.titulo));
  if (oMnntoNewItem && kind_.revisaCertificado)
    oMnntoNewItem->OnCheckState = [this](QObject&) { return lDocNew; };
  if (oMnntoCancelItem)
    oMnntoCancelItem->OnCheckState = [this](QObject&) {
      // Cancel is offered only for a current row not already cancelled ("C"); general-level users
      // get it only when the kind allows, and a derechoCancelar of 0 means no right is needed.
      return GridFocused() && OnListPage() && !oDataSet->Eof() &&
             cfdi_xml::fieldTrim(oDataSet.get(), "STATUS") != "C" &&
             (kind_.generalCancela || !GeneralLevel()) &&
             (kind_.derechoCancelar == 0 || ui::rightGranted(kind_.derechoCancelar));
    };
  oOptionList2->setHeaderLabel(QString::fromUtf8(kind_.tituloProcesos));
  if (kind_.masDatos)
    oOptionList2->AddItem(
        QString::fromUtf8(kind_.masDatos), [this] { showMoreData(); },
        [this](QObject&) { return GridFocused() && OnListPage() && !oDataSet->Eof(); });
  addOptions();
  addTabs();

  oBrwPartidas = addLinesPane();
  OnBrwChange = [this](ui::ZMaintenance&, bool) { LoadLines(); };
  OnPreCancel = [this](ui::ZDocsMaintenance&) { return validateCancel(); };
  OnCancel = [this](ui::ZDocsMaintenance&, int) { Cancelacion(); };
  // The bar shows the LPT setting (printer;preview;copies, default "Default;Sí;1") and the kind's
  // FORMS setting, falling back to its own format.
  ShowKindSettings(foundation::appdataGet<std::string>(kind_.lpt, "Default;Sí;1"),
                   foundation::appdataGet<std::string>(kind_.forms, kind_.formato));
  OnChangePrinter = [this](ui::ZMaintenance&, int) { CambiaImpresora(); };
  OnChangeFormat = [this](ui::ZMaintenance&, int) { CambiaFormato(); };
  OnInitialize = [](ui::ZMaintenance& w, QWidget*) { w.TabIndexsChange(1); };
  // With lNoContext set, BrowseContextMenu() answers no menu at all.
  if (GeneralLevel() && kind_.generalSoloLista) lNoContext = true;
}

// Rows the predicate rejects add zero to the column totals, and so do non-numeric fields.
void DocumentRegister::countRowsWhen(std::function<bool(data::TDBFDataSet& row)> counts) {
  OnColAccounting = [counts = std::move(counts)](ui::ZMaintenance&, data::TDBFDataSet& ds,
                                                 const std::string& field) {
    if (!counts(ds)) return core::Decimal();
    const core::Value v = ds.FieldGet(field);
    return v.isNumber() ? v.asNumber() : core::Decimal();
  };
}

// The list is always opened in Folios order; failing to open it throws instead of leaving oDataSet
// null.
void DocumentRegister::openList(const char* table) {
  oDataSet = data::openInOrder(table, "Folios", source_);
  if (!oDataSet) throw core::Error(std::string("No se Pudo Abrir Archivo de Datos ") + table);
}

// Answers null when the table does not open; only opened datasets go into aClones.
std::shared_ptr<data::TDBFDataSet> DocumentRegister::openFollower(const char* table, const char* tag) {
  auto ds = data::openInOrder(table, tag, source_);
  if (ds) aClones.push_back(ds);
  return ds;
}

// CFDTIPO "2" marks the current row as a CFDI; any other value does not.
bool DocumentRegister::currentIsCfdi() {
  return cfdi_xml::fieldTrim(oDataSet.get(), "CFDTIPO") == "2";
}

// Tabs are built from the working date (today when dFechadeTrabajo is unset); the Folios tab alone
// has no date scope.
void DocumentRegister::addTabs() {
  const core::Date working = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  for (const sales::DateTab& tab : sales::TABINDEXS(*oDataSet, working))
    AddTab(ui::qText(tab.caption),
           {tab.tag, tab.tag == "Folios" ? std::nullopt : sales::dateTabScope(tab), {}});
}

void DocumentRegister::CambiaImpresora() {
  changeRegisterPrinter(*this, kind_.lpt, "Default;Sí;1");
  printSettingsChanged(false);
}

// A new printer is made only when the format really changed, so an unchanged choice keeps the
// compiled one.
void DocumentRegister::CambiaFormato() {
  if (!changeRegisterFormat(*this, kind_.forms, kind_.formato)) return;
  // The next print compiles the format chosen.
  oPrinter = std::make_shared<printing::FormatDocumentPrinter>();
  printSettingsChanged(true);
}

// Refiring the browse change reloads the lines pane for the refreshed row.
void DocumentRegister::refreshAfterPrint() {
  oDBBrowse1->Refresh();
  fireBrwChange(false);
}

// A single print: not part of a multiple print, and the list refreshes whether or not it printed.
bool DocumentRegister::DocPrint(const std::string& serie, const std::string& folio) {
  const bool printed = printActions(false)->print(serie, folio, false);
  refreshAfterPrint();
  return printed;
}

void DocumentRegister::DocPrint(const std::string& folio) {
  DocPrint(CurrentSerie(), folio);
}

// Without the reprint right nothing prints, but the list still refreshes. With more than one key
// selected each print is told it is part of a multiple print.
void DocumentRegister::DocReprint() {
  if (!oDataSet || oDataSet->Eof()) return;
  if (mayReprint(*this, kind_.derechoReimprimir)) {
    const std::vector<std::pair<std::string, std::string>> keys = SelectedKeys();
    const bool multiples = keys.size() > 1;
    const std::unique_ptr<RegisterPrintActions> actions = printActions(false);
    for (const auto& [serie, folio] : keys) {
      // Kinds that reissue from the XML try it first; when that answers false the document is
      // logged and printed the ordinary way.
      if (actions->reissuesFromXml()) {
        if (actions->printFromXml(serie, folio, multiples)) continue;
        foundation::LOGDEBUG("XMl no Encontrado: " + serie + folio);
      }
      actions->print(serie, folio, multiples);
    }
  }
  refreshAfterPrint();
}

// The actions get the mail window (printActions(true)); selected rows are mailed only for kinds
// with mailsSelected, otherwise just the current row.
void DocumentRegister::Doc2eMail() {
  if (!oDataSet || oDataSet->Eof()) return;
  const std::unique_ptr<RegisterPrintActions> actions = printActions(true);
  if (kind_.mailsSelected)
    for (const auto& [serie, folio] : SelectedKeys()) actions->mail(serie, folio);
  else
    actions->mail(CurrentSerie(), CurrentFolio());
  oDBBrowse1->Refresh();
}

OneStepRegister::OneStepRegister(std::shared_ptr<data::TDataSource> source, RegisterKind kind,
                                 QWidget* parent)
    : DocumentRegister(std::move(source), kind, parent) {}

namespace {

// A one-step kind's printer as the register's actions drive it. A print from the stamped XML the user
// said no to is done with; with `trasError` one that fails is left to the ordinary print.
class StoredPrintActions final : public RegisterPrintActions {
 public:
  StoredPrintActions(std::unique_ptr<StoredDocumentPrinter> printer, bool trasError)
      : printer_(std::move(printer)), trasError_(trasError) {}
  // The multiple-print flag is ignored; true only when the printer reports the document printed.
  bool print(const std::string& serie, const std::string& folio, bool) override {
    return printer_->DocPrint(serie, folio).printed;
  }
  // A print the user declined counts as done, so DocReprint() does not fall back to the ordinary
  // print. Exceptions are rethrown unless trasError_ is set, in which case they are logged and
  // false hands the document to the ordinary print.
  bool printFromXml(const std::string& serie, const std::string& folio, bool) override {
    try {
      const RegisterPrintResult r = printer_->DocPrintCFD(serie, folio);
      return r.printed || r.declined;
    } catch (const std::exception& e) {
      if (!trasError_) throw;
      foundation::LOGDEBUG(std::string("Impresión del XML: ") + e.what());
      return false;
    }
  }
  // The result is dropped; the printer shows its own errors through the environment's stop.
  void mail(const std::string& serie, const std::string& folio) override {
    printer_->Doc2eMail(serie, folio);
  }

 private:
  std::unique_ptr<StoredDocumentPrinter> printer_;
  bool trasError_;
};

}  // namespace

// Each call makes a fresh printer, passing mailDialog to printer(), together with the kind's
// reimprimeTrasError rule.
std::unique_ptr<RegisterPrintActions> OneStepRegister::printActions(bool mailDialog) {
  return std::make_unique<StoredPrintActions>(printer(mailDialog), kind_.reimprimeTrasError);
}

// Errors from cancelCurrent() are shown under the kind's cancel title instead of propagating; the
// list refreshes either way.
void DocumentRegister::Cancelacion() {
  if (!oDataSet || oDataSet->Eof()) return;
  try {
    cancelCurrent();
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(e.what(), kind_.tituloCancelar);
  }
  refreshAfterPrint();
}

// No menu when context menus are off, for another grid, without a current row, or when the list
// document cannot seek the current serie and folio. The menu is parented to this window.
QMenu* OneStepRegister::BrowseContextMenu(ui::TDBBrowse& grid, const QPoint&) {
  if (lNoContext || &grid != oDBBrowse1 || !oDataSet || oDataSet->Eof()) return nullptr;
  RegisterDocument& doc = listDocument();
  if (!doc.seek(CurrentSerie(), CurrentFolio())) return nullptr;
  auto* menu = new QMenu(this);
  const std::string status = cfdi_xml::fieldTrim(oDataSet.get(), "STATUS");
  const bool cfdi = currentIsCfdi();
  const bool stamped = !doc.uuid().empty();
  QAction* more = menu->addAction(QStringLiteral("Más Datos.."));
  QObject::connect(more, &QAction::triggered, menu, [this] { showMoreData(); });
  addMenuItems(*menu, status, cfdi, stamped);
  // "Ubicación de PDF" and "Abrir PDF" when the document's PDF was written.
  addPdfItems(this, *menu, *printer(true), CurrentSerie(), CurrentFolio(), kind_.asuntoPdf);
  menu->addSeparator();
  XmlToolsState tools{status, cfdi, stamped, kind_.exportaXml, {}};
  if (kind_.exportaXml)
    tools.rows = [this] {
      std::vector<uint32_t> rows = oDBBrowse1->SelectedRecNos();
      if (rows.size() < 2) rows = {oDataSet->RecNo()};
      return rows;
    };
  addXmlTools(this, *menu, doc, oContexto, tools, [this] { oDBBrowse1->Refresh(); });
  addMenuTools(*menu);
  return menu;
}

void DocumentRegister::addColumn(ui::TDBBrowse& grid, const char* header, const char* field,
                                 std::vector<std::string> tags, const char* picture) {
  grid.AddColumn(ui::listColumn(header, field, std::move(tags), picture));
}

// Dates in the list read like "05-ene-2024" in the dd-mmm-yyyy pattern.
std::string listDate(const core::Date& d) {
  return foundation::ZDTOSTR(d, "dd-mmm-yyyy");
}

void addStatusColumn(ui::TDBBrowse& grid) {
  grid.AddColumn(ui::listColumn("st", "STATUS"));
  // The status column draws an image from DOCPOSSTATUS instead of the raw STATUS text.
  grid.Columns().back().bImage = [](const core::Value& v) { return ui::DOCPOSSTATUS(v); };
}

void addMailColumn(ui::TDBBrowse& grid) {
  grid.AddColumn(ui::listColumn("C", "CORREO"));
  grid.Columns().back().bImage = [](const core::Value& v) { return ui::DOCPOSMAIL(v); };
}

void DocumentRegister::addStatusColumns(ui::TDBBrowse& grid) {
  addStatusColumn(grid);
  addMailColumn(grid);
}

// The CFDDocs key is the header's raw SERIE followed by FOLIO. On success the answer is the
// follower itself, standing on the row found; null when there is no follower or no row.
data::TDBFDataSet* DocumentRegister::cfdRowOf(data::TDBFDataSet& h) {
  if (!cfdList_ ||
      !cfdList_->Seek(core::Value(cfdi_xml::fieldRaw(&h, "SERIE") + cfdi_xml::fieldRaw(&h, "FOLIO"))))
    return nullptr;
  return cfdList_.get();
}

std::string DocumentRegister::customerName(data::TDBFDataSet& h) {
  return documents::customerName(clientesList_.get(), cfdi_xml::fieldRaw(&h, "CLIENTE"));
}

void DocumentRegister::BrowseCreate(ui::TDBBrowse& grid) {
  ui::ZDocsMaintenance::BrowseCreate(grid);
  grid.OnSeek = [this](ui::TDBBrowse&, const QString& text) { return PreSeek(text); };
  // For general-level users of a kind listed only for them, double clicks are disconnected so rows
  // do not open.
  if (GeneralLevel() && kind_.generalSoloLista)
    QObject::disconnect(&grid, &QAbstractItemView::doubleClicked, this, nullptr);
}

void DocumentRegister::BrwSeek(ui::TDBBrowse& grid, const QString& text) {
  PreSeek(text);
  grid.setFocus();
}

// The order switches to Folios and stays there. Each part is cut or blank-padded to its field's
// width: SERIE width 3 and "A" gives "A  ", FOLIO width 6 and "12345678" gives "123456". Follow()
// runs even when nothing is found.
bool DocumentRegister::StandOn(const std::string& serie, const std::string& folio) {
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

// After a save the list stands on the new document and prints it; DocPrint(folio) takes the serie
// of the row the grid stands on, which is the saved one only when StandOn() found it.
void OneStepRegister::Grabado(const std::string& serie, const std::string& folio) {
  oDBBrowse1->Refresh();
  StandOn(serie, folio);
  fireBrwChange(false);
  DocPrint(folio);
}

void DocumentRegister::AbrePagina(ui::ZFolderPage* page, const QString& caption,
                                  const std::function<QString()>& folio) {
  OpenPage(page, caption);
  // The tab reads "<caption>: <folio>", the folio asked for when the page opens.
  oFolder1->setTabText(oFolder1->indexOf(page), caption + QStringLiteral(": ") + folio());
}

// The value always goes to the program's settings. It also goes to the user's INI file when a user
// folder exists and the name has "_": "LPT_NOTAS" is section "LPT", key "NOTAS". A failed write is
// only reported, and the value holds for this session.
void storeRegisterSetting(const std::string& setting, const std::string& value) {
  foundation::ZSETAPPDATA(setting, core::Value(value));
  const size_t sep = setting.find('_');
  const printing::AssignmentFolders folders = printing::AssignmentFolders::current();
  if (sep == std::string::npos || folders.user.empty()) return;
  try {
    foundation::TIni(folders.userFile(folders.user))
        .set(setting.substr(0, sep), setting.substr(sep + 1), core::Value(value));
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP("No se pudo guardar la configuración del usuario " + folders.user + ":\r\n" +
                         e.what() + "\r\nEl cambio sólo aplica en esta sesión.");
  }
}

// Changing is allowed with the change-printer right or to a supervisor; the chosen LPT text is
// parsed into printer, preview and copies. The bar is refreshed from the stored value even when
// nothing changed.
void changeRegisterPrinter(ui::ZDocsMaintenance& w, const std::string& setting,
                           const std::string& defaultValue) {
  const auto current = [defaultValue](const std::string& name) {
    return foundation::appdataGet<std::string>(name, defaultValue);
  };
  const bool granted = ui::rightGranted(receivables::kRightChangePrinter) || ui::currentUserIsSupervisor();
  receivables::CAMBIARIMPRESORA(
      setting, granted,
      [&w](const std::string& now) -> std::optional<receivables::PrinterChoice> {
        const std::optional<std::string> chosen = printing::chooseRegisterPrinter(&w, now);
        if (!chosen) return std::nullopt;
        const printing::LptSetting lpt = printing::parseLpt(*chosen);
        return receivables::PrinterChoice{lpt.printer, lpt.preview, lpt.copies};
      },
      current, storeRegisterSetting);
  w.SetBarPrinter(current(setting));
}

// Same rule as the printer, with the change-format right; answers whether the format changed,
// which CambiaFormato() uses to rebuild its printer.
bool changeRegisterFormat(ui::ZDocsMaintenance& w, const std::string& setting,
                          const std::string& defaultValue) {
  const auto current = [defaultValue](const std::string& name) {
    return foundation::appdataGet<std::string>(name, defaultValue);
  };
  const bool granted = ui::rightGranted(receivables::kRightChangeFormat) || ui::currentUserIsSupervisor();
  const bool changed = receivables::CAMBIAFORMATO(
      setting, granted,
      [&w](const std::string& now) {
        return printing::chooseRegisterFormat(&w, printing::settingsFormatFolders().formats, now);
      },
      current, storeRegisterSetting);
  w.SetBarFormat(current(setting));
  return changed;
}

// Fills only what the caller left empty. The dialogs are rebuilt only when there is no question
// callback, keeping the existing authorization. The user's name and general level (level 1) are
// set only when current rights exist. The reason prompt starts empty and answers nothing when
// cancelled.
void desktopCancelBasics(CancelServices& services) {
  if (services.cfdi && !services.cfdi->dialogos.pregunta) {
    services.cfdi->dialogos = cfdi_services::dialogosCfdi(services.cfdi->dialogos.autoriza);
  }
  if (!services.user.derecho) {
    if (const auto rights = ui::currentUserRights()) {
      services.user.nombre = rights->userName();
      services.user.general = rights->level() == 1;
    }
    services.user.derecho = [](int right) {
      return ui::rightGranted(right) || ui::currentUserIsSupervisor();
    };
  }
  if (!services.motivo) {
    services.motivo = [](const std::string& titulo) -> std::optional<std::string> {
      core::Value razon{std::string()};
      foundation::MsgEditOptions o;
      o.title = titulo;
      o.prompt = "Indique el Motivo de la Cancelación";
      if (!foundation::MSGEDIT(razon, o)) return std::nullopt;
      return razon.asText();
    };
  }
}

// The working date falls back to today. The cancel request opens the cancel dialog with the RFC
// and the possible substitutes, and answers nothing unless the dialog returns 1.
CancelServices desktopOneStepCancel(QWidget* owner, std::shared_ptr<data::TDataSource> source,
                                    cfdi_services::ContextoCfdi& ctx,
                                    const cfdi_services::StoredCfdiKind& kind) {
  CancelServices s;
  s.source = std::move(source);
  s.workingDate = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  s.cfdi = &ctx;
  s.solicitud = [owner, source = s.source, kind](
                    cfdi_services::CfdiSource& doc,
                    const std::string& rfc) -> std::optional<cfdi_services::PeticionCancelacion> {
    cfdi_services::TCancelaCFDi dialogo(doc, owner);
    dialogo.cRFC = rfc;
    ofreceSustitutos(dialogo, doc, source, kind);
    if (dialogo.exec() != 1) return std::nullopt;
    return dialogo.peticion();
  };
  desktopCancelBasics(s);
  return s;
}

// Order in the menu: repair tools, the optional export, then the SAT tools.
void addXmlTools(QWidget* owner, QMenu& menu, cfdi_services::CfdiSource& doc,
                 cfdi_services::ContextoCfdi& ctx, const XmlToolsState& st,
                 const std::function<void()>& refresh) {
  XmlMenuFila fila;
  fila.status = st.status;
  fila.cfdi = st.cfdi;
  fila.stamped = st.stamped;
  fila.general = ui::ZDocsMaintenance::GeneralLevel();
  fila.supervisor = ui::currentUserIsSupervisor();
  MENUXMLREPARA(owner, menu, doc, ctx, fila, refresh);
  if (st.exportar) {
    QAction* a = menu.addAction(QStringLiteral("Exportar XML"));
    a->setEnabled(st.cfdi);
    QObject::connect(a, &QAction::triggered, &menu,
                     [owner, d = &doc, rows = st.rows] { cfdi_services::exportarXmls(*d, rows(), owner); });
  }
  MENUXMLSAT(menu, doc, ctx, fila);
}

// Answers nothing when the pick is cancelled or ends past the last invoice; otherwise the stored
// SERIE and FOLIO of the invoice chosen.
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

// Everything before the first digit is the serie, with one trailing '-' dropped; the rest, from
// the first digit on, is passed to ZFILLZERO with nFolioDigs (6 when unset). "AB-123" splits into
// "AB" and "123"; "45" keeps the given serie; "AB" has no digits and answers nothing.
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
