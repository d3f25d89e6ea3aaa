/*
 * Handles the header fields of the invoice page. SerieCreate asks OnFolio for the series and folio
 * of a new invoice, and ComboBox1Change rebuilds the retention state and the document for a new
 * sub-kind. CbxDolaresChange sets the exchange rate. RMCondicionChange lets condicionVenta decide
 * the condition, due date and whether fillFormasPago offers the 99 forms. Sustituye and
 * GlassBtn1Click fill the related CFDI, either from a list of stamped invoices to substitute
 * (relation 04) or from a picked invoice whose UUID is read from the CFD documents table.
 */
#include "cfdi_services/stored_cfdi_source.h"
#include "data/catsat_readers.h"
#include "data/row_fields.h"
#include "documents/document_substitute.h"
#include "documents/substitute_picker.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "invoices/factura_page.h"
#include "invoices/factura_page_parts.h"
#include "sales/consulta_docs.h"

// The invoice page's header: the series and folio, the sub-kind, the currency, the payment condition and
// form, and the related CFDI.

namespace noravik::invoices {

using core::Decimal;
using core::Value;
using foundation::appdataGet;
using namespace factura_parts;

void TFactura::SerieCreate() {
  if (lConsulta || lEdicion) return;
  // Without an OnFolio handler the fields get FolioMostrado's defaults. The no-folios message and
  // the disabled save button follow only when a handler answers invalid.
  const FolioMostrado f = OnFolio ? OnFolio() : FolioMostrado{};
  cSerie = f.serie;
  cFolio = f.folio;
  oSerie->setText(qs(f.serie));
  oFolio->setText(qs(f.folio));
  setWindowTitle(qs("Factura: " + f.folio));
  editor.lFolioValido = f.valido;
  if (OnFolio && !f.valido) {
    foundation::showSystemMessage("No hay Folios Disponibles para Facturar");
    oBtnGrabar->setEnabled(false);
  }
}

void TFactura::ComboBox1Change() {
  if (lConsulta || lEdicion) return;
  InvoiceDraft draft;
  draft.doc = doc();
  // The combo is zero-based and subtipoLetra is one-based, so index 0 maps to sub-kind 1.
  // cambiaSubtipo works on a draft that holds the current document and returns the new retention
  // state.
  estado = cambiaSubtipo(draft, subtipoLetra(oSubtipo->currentIndex() + 1), contextoDe(editor));
  cDoctoCFD = draft.cDoctoCFD;
  // The document is moved back only after the draft's sub-kind letter has been copied out.
  doc() = std::move(draft.doc);
  applyEstado();
  showLocalTaxes();
  RefreshLines();
}

void TFactura::CbxDolaresChange() {
  // Index 1 is dollars. Any other currency gets rate 1.
  if (oMoneda->currentIndex() != 1) {
    oTipoCambio->SetNumber(Decimal(1));
    return;
  }
  // A dollar is never taken at 1: the configured rate, else the clerk's (0 when none is given, which
  // the save refuses).
  Decimal dolar = foundation::appdataNumber("CONFIG_Dollar", Decimal());
  if (dolar.sign() <= 0 || dolar == Decimal(1)) {
    core::Value typed{Decimal()};
    foundation::MsgEditOptions o;
    o.title = "Tipo de Cambio";
    o.prompt = "Capture el Tipo de Cambio del Dólar:";
    o.picture = "@E 99,999.9999";
    // A cancelled box, a non-number, zero, a negative value or exactly 1 all give 0.
    dolar = foundation::MSGEDIT(typed, o) && typed.isNumber() && typed.asNumber().sign() > 0 &&
                    typed.asNumber() != Decimal(1)
                ? typed.asNumber()
                : Decimal();
  }
  oTipoCambio->SetNumber(dolar);
}

void TFactura::RMCondicionChange() {
  if (lConsulta || !tablas_.clientes || !tablas_.facturas) return;
  // The condition is one-based: combo index 0 becomes 1.
  const int pedida = oCondicion->currentIndex() + 1;
  const CondicionVenta c = condicionVenta(*tablas_.clientes, *tablas_.facturas, editor.cliente.clave, pedida,
                                          workingDate(), appdataGet<bool>("CONFIG_CxC_Forzar", false));
  if (!c.mensaje.empty()) foundation::showSystemMessage(c.mensaje);
  editor.nCondicion = c.condicion;
  // When credit (2) was asked for but cash (1) was granted, lCredito takes the value of the
  // CONFIG_CxC_Forzar setting.
  if (c.condicion == 1 && pedida == 2) editor.lCredito = appdataGet<bool>("CONFIG_CxC_Forzar", false);
  oCondicion->setCurrentIndex(c.condicion - 1);
  oCondicionTexto->setText(qs(c.texto));
  oVence->setDate(toQDate(c.vence));
  fillFormasPago(c.conCodigo99);
  // The method combo is set to the same position as the condition only when it has that many
  // items.
  if (oMetodoPago->count() >= c.condicion) oMetodoPago->setCurrentIndex(c.condicion - 1);
}

void TFactura::fillFormasPago(bool con99) {
  // The chosen text is kept so that it stays selected after the refill if it is still offered.
  const QString current = oFormaPago->currentText();
  oFormaPago->clear();
  const Value forms = data::SQLFORMAPAGOCARGA(false);
  if (forms.isArray())
    for (const Value& f : forms.asArray())
      if (f.isText() && (con99 || f.asText().rfind("99", 0) != 0)) oFormaPago->addItem(qs(f.asText()));
  // An empty or non-array catalog read still leaves one form to choose.
  if (oFormaPago->count() == 0) oFormaPago->addItem(QStringLiteral("01-Efectivo"));
  const int keep = oFormaPago->findText(current);
  oFormaPago->setCurrentIndex(keep >= 0 ? keep : 0);
}

void TFactura::Sustituye(const std::string& uuid) {
  // Each item starting with 04 is selected in turn, so the last such item ends up chosen. With
  // none, the selection is left unchanged.
  for (int i = 0; i < oTipoRelacion->count(); ++i)
    if (oTipoRelacion->itemText(i).left(2) == QStringLiteral("04")) oTipoRelacion->setCurrentIndex(i);
  oFolioRelacionado->setText(qs(uuid));
}

void TFactura::GlassBtn1Click() {
  if (editor.cliente.clave.empty()) {
    foundation::showSystemMessage("No se ha definido el Cliente.");
    return;
  }
  if (!tablas_.facturas) return;
  const std::string tipo = ss(oTipoRelacion->currentText()).substr(0, 2);
  data::TDBFDataSet& facturas = *tablas_.facturas;
  // Restores the invoices table's state on return, because the picks below move its cursor.
  data::ScopedDataSetState keep(facturas);
  if (tipo == "04" && tablas_.cfdDocs) {
    // A substitute: the customer's stamped invoices, cancelled or about to be, the newest first.
    std::vector<documents::CandidatoSustituto> candidatos;
    {
      data::ScopedDataSetState keepCfd(*tablas_.cfdDocs);
      // An invoice being edited does not substitute itself.
      std::string propia;
      if (lEdicion) {
        std::string serie = ss(oSerie->text()), folio = ss(oFolio->text());
        // Series and folio are padded with blanks to the stored field widths so they compare equal
        // to the stored key. For example, series A in a field 4 wide becomes A followed by three
        // blanks.
        serie.resize(static_cast<size_t>(facturas.FieldObject("SERIE").length), ' ');
        folio.resize(static_cast<size_t>(facturas.FieldObject("FOLIO").length), ' ');
        propia = serie + folio;
      }
      candidatos = documents::sustituiblesDelCliente(facturas, *tablas_.cfdDocs, cfdi_services::invoiceKind(),
                                                     editor.cliente.clave, propia);
    }
    if (const auto elegida = documents::eligeDeLista(this, std::move(candidatos),
                                                     "El Cliente no tiene Facturas timbradas que sustituir."))
      oFolioRelacionado->setText(qs(elegida->uuid));
    return;
  }
  const std::string tag = "CliexAntic";
  bool picked = false;
  if (OnBuscaDocumento) {
    picked = OnBuscaDocumento(tag);
  } else {
    sales::TConsultaDocs pick(this);
    pick.oDataSet = tablas_.facturas;
    pick.oDBFClientes = tablas_.clientes;
    pick.cDataSetScope = editor.cliente.clave;
    pick.cLabelBand = QStringLiteral("Facturas");
    pick.New(this);
    pick.SetTag(tag);
    picked = pick.ShowModal() == 1;
  }
  // The picker leaves the chosen invoice as the current record of facturas. A cancel or the end of
  // the file takes nothing.
  if (!picked || facturas.Eof()) return;
  const std::string serie = data::storedText(facturas, "SERIE");
  const std::string folio = data::storedText(facturas, "FOLIO");
  // A blank FOLIO means no invoice record was picked.
  if (data::textField(facturas, "FOLIO").empty()) return;
  const std::string refusal = relacionadoValidar(tipo, data::textField(facturas, "STATUS"),
                                                 data::textField(facturas, "CLIENTE"), editor.cliente.clave);
  if (!refusal.empty()) {
    foundation::showSystemMessage(refusal);
    return;
  }
  // The UUID is looked up in cfdDocs by series and folio. Without that table the field keeps its
  // value.
  if (tablas_.cfdDocs) oFolioRelacionado->setText(qs(folioFiscal(*tablas_.cfdDocs, serie, folio)));
}

}  // namespace noravik::invoices
