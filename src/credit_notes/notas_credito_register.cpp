/*
 * Builds the credit-note register window from the generic paged register. The constructor opens
 * the notes list and makes NCredPar and Mostrado follow it. Before the list is shown, calculated
 * fields turn each note row into multi-line cell texts for the columns. LoadLines fills the lines
 * pane from NCredPar for the current note's series and folio. The context menu can change the CFDi
 * use of an active note that is not stamped yet, and registerCreditNoteWindows hands the
 * register's factory, with the authorisation callback, to the window registry.
 */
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
#include "documents/document_cut_windows.h"
#include "documents/menu_pdf.h"
#include "documents/register_windows.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/dates.h"
#include "foundation/text/picture.h"
#include "messaging/correo_window.h"
#include "printing/cfdi/xml_report.h"
#include "printing/forms/document_printer.h"
#include "sales/document_utils.h"
#include "ui/browse_common.h"
#include "ui/grid_images.h"
#include "ui/user_rights.h"

namespace noravik::credit_notes {

using cfdi_xml::fieldNumber;
using cfdi_xml::fieldTrim;
using core::Decimal;
using core::Value;

namespace {

// The positional values name the notes' table key, their print and format settings, the CFDi
// format file, the captions and the re-issue right; the page caption goes in a separate field.
documents::RegisterKind noteRegister() {
  documents::RegisterKind k{"NCredito",
                            "LPT_NotaCredito",
                            "FORMS_NotaCredito",
                            "NotaCreditoCFDi40.z",
                            "CFDi Egreso",
                            "Más Datos",
                            "Envío de Nota de Crédito",
                            "Cancelación de Nota de Crédito",
                            kRightReissueNote,
                            true};
  k.pagina = "Nota Crédito";
  return k;
}

}  // namespace

tNotasCredito::tNotasCredito(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : PagedKindRegister(std::move(source), noteRegister(), parent) {
  setWindowTitle(QStringLiteral("Notas de Crédito"));
  setObjectName(QStringLiteral("tNotasCredito"));
  openList("NotaCred");
  oPartidas = openFollower("NCredPar");
  oMostrado = openFollower("Mostrado", "Documento");
  // A column's total counts the active notes.
  countRowsWhen([](data::TDBFDataSet& n) { return fieldTrim(&n, "STATUS") == "A"; });
}

tNotasCredito::~tNotasCredito() = default;

// cfdRow wraps cfdRowOf so the lambdas below can look up the note's CFDi row; it yields null when
// the note has none, and then the UUID texts come out empty.
void tNotasCredito::addCalculatedFields() {
  data::TDBFDataSet& n = *oDataSet;
  const auto cfdRow = [this](data::TDBFDataSet& h) { return cfdRowOf(h); };
  // TIPO "D" reads as a return and "M" as a fixed amount; any other code, including an empty one,
  // shows the DESCUENTO percentage, with the label and picture chosen by the first letter of the
  // second argument.
  const auto tipoTexto = [](data::TDBFDataSet& h, const char* picture) {
    const std::string tipo = fieldTrim(&h, "TIPO");
    if (tipo == "D") return std::string("Devolución");
    if (tipo == "M") return std::string("Descto $");
    return std::string(picture[0] == 'D' ? "Descuento:" : "Descto: ") +
           foundation::ZTRANSFORM(Value(fieldNumber(&h, "DESCUENTO")),
                                  picture[0] == 'D' ? "999.99" : "999.99%");
  };
  // Date over time, split by CRLF so each fits one line of a two-line cell.
  n.AddUserField("dFecha", [](data::TDBFDataSet& h) {
    return Value(documents::listDate(cfdi_xml::fieldDate(&h, "FECHA")) + "\r\n" + fieldTrim(&h, "HORA"));
  });
  // Series and folio run together, then the UUID only when a CFDi row with one exists, then the
  // kind. For example, "A" and "42" with no CFDi row give "A42", a line break and the kind text.
  n.AddUserField("SFolio", [cfdRow, tipoTexto](data::TDBFDataSet& h) {
    data::TDBFDataSet* c = cfdRow(h);
    const std::string uuid = c ? fieldTrim(c, "FOLFISCAL") : std::string();
    return Value(fieldTrim(&h, "SERIE") + fieldTrim(&h, "FOLIO") + (uuid.empty() ? "" : "\r\n" + uuid) +
                 "\r\n" + tipoTexto(h, "Descuento"));
  });
  // A DOCTOCONDI of "C" shows Contado; anything else, including an empty field, shows Crédito.
  n.AddUserField("cDoctoFC", [](data::TDBFDataSet& h) {
    return Value("Factura\r\n" + fieldTrim(&h, "DOCTOSERIE") + fieldTrim(&h, "DOCTOFOLIO") + "\r\n" +
                 (fieldTrim(&h, "DOCTOCONDI") == "C" ? "Contado" : "Crédito"));
  });
  n.AddUserField("NomCliente", [this](data::TDBFDataSet& h) {
    // The raw key is trimmed so its padding does not sit between the key and the name.
    return Value(trimmed(cfdi_xml::fieldRaw(&h, "CLIENTE")) + "-" + customerName(h));
  });
  // USD when the code begins with "D" or is "USD" (a code of "DLS" shows USD); every other code,
  // empty included, shows MXN.
  n.AddUserField("cMoneda", [](data::TDBFDataSet& h) {
    const std::string m = fieldTrim(&h, "MONEDA");
    return Value(std::string(!m.empty() && (m[0] == 'D' || m == "USD") ? "USD" : "MXN"));
  });
  n.AddUserField("cFolioFiscal", [cfdRow](data::TDBFDataSet& h) {
    data::TDBFDataSet* c = cfdRow(h);
    return Value(c ? fieldTrim(c, "FOLFISCAL") : std::string());
  });
  n.AddUserField("cTipoNota", [tipoTexto](data::TDBFDataSet& h) { return Value(tipoTexto(h, "Descto")); });
  // Empty when the note has no cancellation date, so active notes show a blank cell.
  n.AddUserField("dFechaHCancela", [](data::TDBFDataSet& h) {
    const core::Date d = cfdi_xml::fieldDate(&h, "FCANCELADA");
    return Value(d.isEmpty() ? std::string() : documents::listDate(d) + "\r\n" + fieldTrim(&h, "HCANCELADA"));
  });
}

void tNotasCredito::addColumns(ui::TDBBrowse& grid) {
  addStatusColumns(grid);
  addColumn(grid, "Fecha", "dFecha", {"Fecha"});
  addColumn(grid, "Folio/Tipo", "SFolio", {"Folios"});
  addColumn(grid, "Doc/F/C", "cDoctoFC", {"Factura"});
  addColumn(grid, "Cliente", "NomCliente", {"Cliente"});
  addColumn(grid, "Total", "TOTAL", {}, "999,999,999.99");
  addColumn(grid, "Moneda", "cMoneda");
  addColumn(grid, "Folio Fiscal", "cFolioFiscal");
  addColumn(grid, "Tipo", "cTipoNota");
  addColumn(grid, "F.Cancelación", "dFechaHCancela", {"FechaCance"});
}

void tNotasCredito::addOptions() {
  oOptionList2->AddItem(QStringLiteral("Corte"), [this] {
    documents::abreCorteDiario(this, source_, noteCutKind(), kNoteCutCaption, kNoteCutTitle,
                               noteCutFormatName(), false);
  });
}

// The eight columns match, in order, the eight values LoadLines puts in each row.
ui::TArrayBrowse* tNotasCredito::addLinesPane() {
  return AddDetailPane(QStringLiteral("partidas"), {{"Cantidad", "999,999.99"},
                                                    {"Uni.Med.", ""},
                                                    {"Código", ""},
                                                    {"Cve.Prod/Serv", ""},
                                                    {"Descripción", ""},
                                                    {"Precio", "99,999,999.99"},
                                                    {"% I.V.A.", "999.99"},
                                                    {"Importe", "999,999,999.99"}});
}

// Without a pane there is nothing to fill. With no current note or no lines table, an empty array
// still replaces the pane's rows, so the previous note's lines do not stay shown.
void tNotasCredito::LoadLines() {
  if (!oBrwPartidas) return;
  Value rows = Value::array();
  if (oDataSet && !oDataSet->Eof() && oPartidas) {
    data::TDBFDataSet* l = oPartidas.get();
    // Walks the NCredPar rows whose "Folios" key matches the current note's series and folio.
    cfdi_xml::forEachKey(l, "Folios", CurrentSerie() + CurrentFolio(), [&] {
      // Importe is quantity times price before tax; for example, 3 at 10.50 gives 31.50.
      rows.asArray().push_back(Value::array(
          {Value(fieldNumber(l, "CANTIDAD")), Value(fieldTrim(l, "UNIMEDIDA")), Value(fieldTrim(l, "CODIGO")),
           Value(fieldTrim(l, "CVEPROSER")), Value(fieldTrim(l, "DESCRIP")), Value(fieldNumber(l, "PRECIO")),
           Value(fieldNumber(l, "IVA")), Value(fieldNumber(l, "CANTIDAD") * fieldNumber(l, "PRECIO"))}));
    });
  }
  oBrwPartidas->SetArray(std::move(rows));
}

void tNotasCredito::addMenuItems(QMenu& menu, const std::string& status, bool cfdi, bool stamped) {
  const bool supervisor = ui::currentUserIsSupervisor();
  // "Cambiar Uso CFDi": the uses the customer's RFC and regime allow, for an active note not stamped
  // yet, from the list with no editor page open.
  QMenu* usos = menu.addMenu(QStringLiteral("Cambiar Uso CFDi"));
  // The submenu is always added but stays disabled unless the user is a supervisor, the note is
  // active ("A") and a CFDi not yet stamped, and oFolder1 holds only its one list page.
  usos->setEnabled(supervisor && status == "A" && cfdi && !stamped && oFolder1->count() == 1);
  if (usos->isEnabled()) {
    // A failure while building the entries is only logged, so the menu still opens with whatever
    // entries were already added.
    try {
      std::string rfc, regimen;
      // When the customer is not found, the RFC and regime stay empty and the catalog is asked
      // with those.
      if (clientesList_ && clientesList_->Seek(Value(cfdi_xml::fieldRaw(oDataSet.get(), "CLIENTE")))) {
        rfc = fieldTrim(clientesList_.get(), "RFC");
        regimen = fieldTrim(clientesList_.get(), "REGFISCAL").substr(0, 3);
      }
      data::TDBFDataSet& cfd = *listDoc_->documento().oDBFCFDDocumentos;
      const std::string actual = fieldTrim(&cfd, "USOCFDI");
      // The flag is true for a 12-character RFC; the regime is cut to its first three characters.
      const Value lista = data::SQLUSOCFDICARGA40(Value(rfc.size() == 12), Value(regimen));
      if (lista.isArray())
        for (const Value& uso : lista.asArray()) {
          const std::string texto = trimmed(uso.toDisplay());
          if (texto.empty()) continue;
          QAction* a = usos->addAction(QString::fromStdString(texto));
          a->setCheckable(true);
          // Each entry begins with its 3-character key, and the entry matching the stored USOCFDI
          // is shown checked.
          a->setChecked(texto.substr(0, 3) == actual);
          // The row number is captured while the menu is built, so a click edits that CFDi row
          // even if the cursor moves before then.
          const uint32_t recno = cfd.RecNo();
          QObject::connect(a, &QAction::triggered, &menu, [this, texto, recno] {
            try {
              // A failed edit is shown as a stop message, and the grid is refreshed in either
              // case.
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
}

// Each window the registry opens receives the same autoriza callback; the listed tables are
// NotaCred and NCredPar.
void registerCreditNoteWindows(ui::WindowRegistry& registry,
                               std::function<bool(int right, const std::string& title)> autoriza) {
  registry.Register({"tNotasCredito",
                     [autoriza](QWidget* parent) -> QWidget* {
                       return documents::openRegister<tNotasCredito>(parent, autoriza);
                     },
                     ui::WindowKind::MdiChild,
                     0,
                     {"NotaCred", "NCredPar"}});
}

}  // namespace noravik::credit_notes
