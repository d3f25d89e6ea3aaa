/*
 * Tests the invoice editor's rules without a store. subtipoEstado sets switches and rates for each
 * sub-kind letter and type of person, subtipoLetra and subtipoIndice map letters to items and
 * back, and cambiaSubtipo applies retentions to a draft's lines and recomputes totals, including
 * the customer's own retentions. Other cases check RFC structure, fiscal data checked in a fixed
 * order, line limits and space trimming. The fixture-based cases check SAT catalog keys,
 * condicionVenta's credit decision, related-document rules and folioFiscal's UUID lookup in
 * CFDDocs.
 */
#include "invoices/invoice_subkinds.h"

#include <gtest/gtest.h>

#include "documents/document_checks.h"
#include "invoice_editor_fixture.h"

namespace noravik::invoices {
namespace {

using core::Decimal;
using testing::dec;

// One line of 1000 at 16 % IVA, with a local tax typed.
InvoiceDraft draftWithOneLine() {
  // One line of 1000 with 16 % IVA, plus a local retention of 10, a local transfer of 20 and a tip
  // of 50, all of which a withholding sub-kind must clear.
  InvoiceDraft d;
  sales::SalesLine l = sales::PARTIDANUEVA(Decimal(1));
  l.codigo = "84111506";
  l.precio = l.precioNeto = Decimal(1000);
  l.tasaIVA = Decimal(16);
  d.doc.aPartidas.push_back(l);
  d.doc.aRetenciones.push_back({"CEDULAR", Decimal(1), Decimal(10)});
  d.doc.aTraslados.push_back({"SERVICIOS", Decimal(2), Decimal(20)});
  d.doc.nPropina = Decimal(50);
  d.doc.CalculaTotal();
  return d;
}

TEST(InvoiceSubkinds, EachChoiceSetsItsSwitchesAndRatesAfterTheCommonReset) {
  // ISR and retained-IVA rates are fractions, and the IVA field is a percent. Only ISR changes
  // between a legal person (0.10) and a natural person (0.04). The value 0.106667 is two thirds of
  // 0.16.
  const struct {
    const char* letra;
    bool moral;
    bool retISR, retIVA, retIVAHabilitado, predial, ish, alumno, iepsGas;
    const char* tasaISR;  // fraction
    const char* tasaIVARet;
    const char* campoIVA;  // percent
    const char* comprobante;
  } cases[] = {
      {"F", true, false, false, false, false, false, false, false, "0.10", "0.04", "16", "I"},
      {"F", false, false, false, false, false, false, false, false, "0.04", "0.04", "16", "I"},
      {"V", true, false, false, false, false, false, false, false, "0", "0.106667", "16", "I"},
      {"H", true, true, true, true, false, false, false, false, "0.10", "0.106667", "0", "I"},
      {"H", false, true, true, true, false, false, false, false, "0.04", "0.106667", "0", "I"},
      {"A", true, true, true, true, true, false, false, false, "0.10", "0.106667", "0", "I"},
      {"T", true, false, false, false, false, true, false, false, "0", "0.04", "0", "I"},
      {"C", true, false, true, true, false, false, false, false, "0", "0.04", "16", "T"},
      {"E", true, false, false, false, false, false, true, false, "0", "0.04", "0", "I"},
      {"G", false, false, false, false, false, false, false, true, "0.04", "0.04", "16", "I"},
  };
  // Every case starts from a fresh context with 16 % IVA and a retained-IVA rate of 0.04. Kinds
  // that do not withhold at two thirds must report that 0.04.
  for (const auto& c : cases) {
    SubtipoContexto ctx;
    ctx.nImpuesto = dec("0.16");
    ctx.tasaIVARetenido = dec("0.04");
    ctx.rfcMoral = c.moral;
    const SubtipoEstado e = subtipoEstado(c.letra, ctx);
    const std::string at = std::string(c.letra) + (c.moral ? " moral" : " fisica");
    EXPECT_EQ(e.retISR, c.retISR) << at;
    EXPECT_EQ(e.retIVA, c.retIVA) << at;
    EXPECT_EQ(e.retIVAHabilitado, c.retIVAHabilitado) << at;
    EXPECT_EQ(e.predial, c.predial) << at;
    EXPECT_EQ(e.ish, c.ish) << at;
    EXPECT_EQ(e.ishHabilitado, c.ish) << at;
    EXPECT_EQ(e.columnaAlumno, c.alumno) << at;
    EXPECT_EQ(e.columnaIEPSGas, c.iepsGas) << at;
    // IEPS and the tip stay off for every letter in the table.
    EXPECT_FALSE(e.ieps) << at;
    EXPECT_FALSE(e.propinaHabilitada) << at;
    EXPECT_EQ(e.tasaISRRet, dec(c.tasaISR)) << at;
    EXPECT_EQ(e.tasaIVARet, dec(c.tasaIVARet)) << at;
    EXPECT_EQ(e.tasaIVACampo, dec(c.campoIVA)) << at;
    EXPECT_EQ(e.comprobante, c.comprobante) << at;
  }
  // Outside CFDI 3.3/4.0 the transport sub-kind keeps the income voucher type.
  SubtipoContexto old;
  // The old-format context changes only the cfdi flag.
  old.cfdi = false;
  EXPECT_EQ(subtipoEstado("C", old).comprobante, "I");
}

TEST(InvoiceSubkinds, LettersAndItemsMapBothWaysAndAnythingUnknownIsThePlainInvoice) {
  // Items 1 to 8 round-trip through their letters. Items 0 and 9 give "F", and an unknown or empty
  // letter gives item 1.
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(subtipoIndice(subtipoLetra(i)), i);
  EXPECT_EQ(subtipoLetra(8), "G");
  EXPECT_EQ(subtipoLetra(0), "F");
  EXPECT_EQ(subtipoLetra(9), "F");
  EXPECT_EQ(subtipoIndice("X"), 1);
  EXPECT_EQ(subtipoIndice(""), 1);
}

TEST(InvoiceSubkinds, HonorariosOnADraftWithholdsOnEveryLineAndEmptiesTheLocalTaxes) {
  // A legal person: ISR 10 % and IVA two thirds of 16 %; a natural person: ISR 4 %.
  const struct {
    bool moral;
    const char* isr;
    const char* iva;
    const char* total;
  } cases[] = {{true, "100.00", "106.67", "953.33"}, {false, "40.00", "106.67", "1013.33"}};
  for (const auto& c : cases) {
    InvoiceDraft d = draftWithOneLine();
    SubtipoContexto ctx;
    ctx.nImpuesto = dec("0.16");
    ctx.rfcMoral = c.moral;
    const SubtipoEstado e = cambiaSubtipo(d, "H", ctx);
    EXPECT_TRUE(e.retISR && e.retIVA);
    EXPECT_EQ(d.cDoctoCFD, "H");
    EXPECT_EQ(d.isrRetTasa, c.moral ? dec("0.10") : dec("0.04"));
    EXPECT_EQ(d.ivaRetTasa, dec("0.106667"));
    // The draft holds the retained-IVA rate as a fraction, while the line holds it as a percent:
    // 0.106667 becomes 10.6667.
    EXPECT_EQ(d.doc.aPartidas[0].tasaRetIVA, dec("10.6667"));
    EXPECT_EQ(d.doc.totals.isrRetenido, dec(c.isr)) << c.moral;
    EXPECT_EQ(d.doc.totals.ivaRetenido, dec(c.iva)) << c.moral;
    EXPECT_EQ(d.doc.totals.total, dec(c.total)) << c.moral;
    EXPECT_TRUE(d.doc.aRetenciones.empty());
    EXPECT_TRUE(d.doc.aTraslados.empty());
    EXPECT_TRUE(d.doc.nPropina.isZero());
  }
  // Back to the plain invoice: no retention left on the line, an unknown letter counts as "F".
  InvoiceDraft d = draftWithOneLine();
  // Switching to "H" and then to the unknown "Z" returns to "F" with no line retentions. "H" has
  // already emptied the local taxes and the tip, so the total is 1000 + 160 = 1160.
  cambiaSubtipo(d, "H", {dec("0.16"), {}, true, true});
  cambiaSubtipo(d, "Z", {dec("0.16"), {}, true, true});
  EXPECT_EQ(d.cDoctoCFD, "F");
  EXPECT_TRUE(d.doc.aPartidas[0].tasaRetISR.isZero());
  EXPECT_TRUE(d.doc.aPartidas[0].tasaRetIVA.isZero());
  EXPECT_EQ(d.doc.totals.total, dec("1160.00"));
  EXPECT_EQ(d.ivaTasa, dec("0.16"));
}

// The customer's own retentions apply on the plain invoice; a sub-kind that withholds keeps its rates.
TEST(InvoiceSubkinds, TheCustomersRetentionsApplyWhereTheSubkindSetsNone) {
  const struct {
    const char* letra;
    bool iva, isr;
    const char *tasaIVA, *tasaISR;  // the customer's, percent
    const char *lineaIVA, *lineaISR;
  } cases[] = {
      {"F", true, false, "0", "0", "10.6667", "0"},     // no rate given: two thirds of the IVA
      {"F", true, true, "4", "1.25", "4", "1.25"},      // the customer's rates
      {"G", false, true, "0", "0", "0", "10"},          // ISR without a rate: 10 % for a company
      {"F", false, false, "4", "10", "0", "0"},         // rates without the switches: nothing
      {"H", true, true, "4", "1.25", "10.6667", "10"},  // the fees' own rates rule
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.letra) + (c.iva ? " IVA" : "") + (c.isr ? " ISR" : ""));
    InvoiceDraft d = draftWithOneLine();
    SubtipoContexto ctx;
    ctx.nImpuesto = dec("0.16");
    ctx.rfcMoral = true;
    ctx.clienteRetieneIVA = c.iva;
    ctx.clienteRetieneISR = c.isr;
    ctx.clienteTasaIVARet = dec(c.tasaIVA);
    ctx.clienteTasaISRRet = dec(c.tasaISR);
    cambiaSubtipo(d, c.letra, ctx);
    EXPECT_EQ(d.doc.aPartidas[0].tasaRetIVA, dec(c.lineaIVA));
    EXPECT_EQ(d.doc.aPartidas[0].tasaRetISR, dec(c.lineaISR));
    // The document's retained IVA must be the line's percent applied to 1000 and rounded to
    // centavos.
    EXPECT_EQ(d.doc.totals.ivaRetenido, (dec("1000") * dec(c.lineaIVA) / dec("100")).round(2));
  }
}

TEST(InvoiceCustomerChecks, TheRfcMustMatchTheWholeSatPattern) {
  const struct {
    const char* rfc;
    bool ok;
  } cases[] = {
      {"CNO010101AB1", true},     // legal person
      {"GODE561231GR8", true},    // natural person
      {"ÑAÑO800101AB1", true},    // Ñ counts as a letter
      {"A&B010101XYA", true},     // & and a final "A"
      {"C,N010101AB1", false},    // a comma is no letter
      {"XCNO010101AB1X", false},  // text around a valid RFC
      {" CNO010101AB1", false},
      {"CNO010101AB1 ", false},
      {"CNO011301AB1", false},    // month 13
      {"CNO010100AB1", false},    // day 0
      {"CNO010132AB1", false},    // day 32
      {"cno010101ab1", false},    // lower case
      {"CN010101AB1", false},     // two letters
      {"CNOPQ010101AB1", false},  // five letters
      {"CNO010101AB", false},     // short homoclave
      {"CNO010101ABZ", false},    // the check character is a digit or "A"
      {"", false},
  };
  // Every case has to match exactly: surrounding text, spaces, lower case, wrong counts, an
  // impossible month or day, and a bad check character all fail.
  for (const auto& c : cases) EXPECT_EQ(documents::rfcValido(c.rfc), c.ok) << c.rfc;
}

TEST(InvoiceCustomerChecks, TheFirstFailingFieldIsReportedInTheFixedOrder) {
  // Every field is filled, so the full record passes. Each case below then spoils one field.
  const ClienteFiscal full{"CNO010101AB1", "CONSTRUCTORA", "JUAREZ", "100",   "CENTRO",
                           "MONTERREY",    "NUEVO LEON",   "MEXICO", "64000", "601"};
  EXPECT_EQ(clienteValidar(full, true, false), "");
  const struct {
    std::string ClienteFiscal::*field;
    const char* message;
  } cases[] = {
      {&ClienteFiscal::nombre, "Dato Nombre No debe estar Vacío."},
      {&ClienteFiscal::direccion, "Dato Dirección No debe estar Vacío."},
      {&ClienteFiscal::numExterior, "Dato Número Exterior No debe estar Vacío."},
      {&ClienteFiscal::colonia, "Dato Colonia No debe estar Vacío."},
      {&ClienteFiscal::ciudad, "Dato Ciudad No debe estar Vacío."},
      {&ClienteFiscal::estado, "Dato Estado No debe estar Vacío."},
      {&ClienteFiscal::pais, "Dato País No debe estar Vacío."},
      {&ClienteFiscal::codPostal, "Dato Código Postal No debe estar Vacío."},
      {&ClienteFiscal::regimen, "Dato Régimen Fiscal No debe estar Vacío."},
  };
  for (const auto& c : cases) {
    ClienteFiscal missing = full;
    // Two spaces count as empty, so the fields are trimmed before they are checked.
    missing.*c.field = "  ";
    EXPECT_EQ(clienteValidar(missing, true, false), std::string(c.message) + "\r\nCorrija y Reintente.");
    // A later empty field does not hide the earlier one.
    if (c.field != &ClienteFiscal::regimen) missing.codPostal.clear();
    EXPECT_EQ(clienteValidar(missing, true, false), std::string(c.message) + "\r\nCorrija y Reintente.");
  }
  // The RFC's structure comes first, even before an empty name.
  ClienteFiscal bad = full;
  // The RFC's structure is checked before any field is checked for emptiness.
  bad.rfc = "C,N010101AB1";
  bad.nombre.clear();
  EXPECT_EQ(clienteValidar(bad, true, false),
            "Dato R.F.C. Mal estructurado (XXXX999999XXX).\r\nCorrija y Reintente.");
  // The walk-in customer and a company without electronic invoicing pass unchecked.
  EXPECT_EQ(clienteValidar({}, true, true), "");
  EXPECT_EQ(clienteValidar({}, false, false), "");
}

TEST(InvoiceLines, LimitSpacesAndSatKeys) {
  const struct {
    size_t lineas;
    int limite;
    bool ok;
  } limits[] = {{0, 3, true}, {2, 3, true}, {3, 3, false}, {4, 3, false}, {500, 0, true}, {7, -1, true}};
  for (const auto& c : limits)
    EXPECT_EQ(documents::partidaPermitida(c.lineas, c.limite), c.ok) << c.lineas << "/" << c.limite;

  const std::pair<const char*, const char*> texts[] = {
      {"  SERVICIO   DE  FLETE ", "SERVICIO DE FLETE"}, {"UNO", "UNO"}, {"   ", ""}, {"", ""}};
  // validaEspacios trims both ends and collapses inner runs of spaces to one, so text made only of
  // spaces becomes empty.
  for (const auto& [typed, kept] : texts) EXPECT_EQ(validaEspacios(typed), kept) << typed;
}

class InvoiceEditorServices : public testing::InvoiceEditorTest {};

TEST_F(InvoiceEditorServices, SatKeysAreCheckedAgainstTheCatalogs) {
  // The fixture's SAT catalogs hold both of these keys and neither of the other two.
  EXPECT_EQ(documents::claveProdServValidar("10101500"), "");
  EXPECT_EQ(documents::claveProdServValidar("99999999"), "Clave de Producto o Servicio Inexistente.");
  EXPECT_EQ(documents::claveUnidadValidar("H87"), "");
  EXPECT_EQ(documents::claveUnidadValidar("XYZ"), "Clave de Unidad de Medida Inexistente.");
}

TEST_F(InvoiceEditorServices, WithoutTheProductsCatalogAKeyIsCheckedForItsFormOnly) {
  // The program does not carry the products catalog: a new company types its keys.
  std::filesystem::remove(dir.path() / "catSAT" / "catClaveProdServicio.txt");
  EXPECT_EQ(documents::claveProdServValidar("99999999"), "");
  // Seven digits, nine digits, a letter, or empty all fail the form check.
  for (const char* malformed : {"9999999", "999999999", "1010150A", ""})
    EXPECT_EQ(documents::claveProdServValidar(malformed),
              "La Clave de Producto o Servicio debe tener 8 dígitos.")
        << malformed;
  EXPECT_EQ(documents::claveUnidadValidar("XYZ"), "Clave de Unidad de Medida Inexistente.");
}

TEST_F(InvoiceEditorServices, CreditIsRefusedOverTheLimitOrWithAnOverdueInvoiceUnlessForced) {
  const core::Date hoy(2026, 3, 15);
  // Customer 00011's balance equals its limit and is refused, so reaching the limit counts as
  // going over it. Customer 00012 has an invoice due one day before today, which makes it overdue.
  addCliente({.clave = "00011", .credito = true, .limite = "1000", .saldo = "1000", .dias = 30});
  addCliente({.clave = "00012", .credito = true, .limite = "5000", .saldo = "100", .dias = 30});
  addCliente({.clave = "00013", .credito = true, .limite = "5000", .saldo = "100", .dias = 15});
  addCliente({.clave = "00014", .credito = true, .limite = "0", .saldo = "9000", .dias = 0});
  addFactura({.folio = "000010", .cliente = "00012", .vence = core::Date(2026, 3, 14)});
  // Customer 13's invoice is due today, and its cash invoice is long overdue: neither counts.
  addFactura({.folio = "000011", .cliente = "00013", .vence = hoy});
  addFactura({.folio = "000012", .cliente = "00013", .condicion = "C", .vence = core::Date(2025, 1, 1)});

  const std::string limite = "El Saldo Sobrepasa el Crédito Disponible.\r\nSólo Aplica Ventas de Contado";
  const std::string vencidas = "El Cliente tiene Facturas vencidas.\r\nSólo Aplica Ventas de Contado";
  const struct {
    const char* clave;
    // pedida 2 asks for credit and 1 for cash. With forzar, credit is granted but the refusal
    // message is still returned.
    int pedida;
    bool forzar;
    int condicion;
    std::string mensaje;
    const char* texto;
    long dias;
  } cases[] = {
      {"00011", 2, false, 1, limite, "Contado", 0},
      {"00011", 2, true, 2, limite, "CREDITO 30 Días", 30},
      {"00012", 2, false, 1, vencidas, "Contado", 0},
      {"00012", 2, true, 2, vencidas, "CREDITO 30 Días", 30},
      {"00013", 2, false, 2, "", "CREDITO 15 Días", 15},
      {"00014", 2, false, 2, "", "CREDITO 0 Días", 0},  // no limit and no credit days: no check
      {"00012", 1, false, 1, "", "Contado", 0},
  };
  // Index and position are recorded first, so the test can show that condicionVenta puts both
  // back.
  facturas->OrdSetFocus("Folios");
  facturas->GoTop();
  const uint32_t before = facturas->RecNo();
  for (const auto& c : cases) {
    const CondicionVenta r = condicionVenta(*clientes, *facturas, c.clave, c.pedida, hoy, c.forzar);
    const std::string at = std::string(c.clave) + (c.forzar ? " forzado" : "");
    EXPECT_EQ(r.condicion, c.condicion) << at;
    EXPECT_EQ(r.mensaje, c.mensaje) << at;
    EXPECT_EQ(r.texto, c.texto) << at;
    // The due date is today plus the granted credit days, or today itself for cash.
    EXPECT_EQ(r.vence, hoy.addDays(c.dias)) << at;
    // conCodigo99 must be set exactly when credit (condition 2) is granted.
    EXPECT_EQ(r.conCodigo99, c.condicion == 2) << at;
  }
  // The invoices keep their order and position.
  EXPECT_EQ(facturas->OrdSetFocus(), "Folios");
  EXPECT_EQ(facturas->RecNo(), before);
}

TEST_F(InvoiceEditorServices, RelatedDocumentRulesAndTheStoredUuid) {
  const struct {
    const char* tipo;
    const char* status;
    const char* cliente;
    const char* refusal;
  } cases[] = {
      {"07: CFDI por aplicación de anticipo", "C", "00001", "El Documento se encuentra Cancelado."},
      {"07", "S", "00001", "El Documento se encuentra Cancelado."},
      {"07", "A", "00001", ""},
      {"04: Sustitución de los CFDI previos", "C", "00001", ""},
      {"04", "S", "00001", ""},
      {"04", "A", "00002", "El Documento No pertenece al Cliente."},
      {"07", "A", "00002", "El Documento No pertenece al Cliente."},
  };
  // Both "04" and "07" refuse a document of another customer. Only "07" refuses one with status
  // "C" or "S". A code gives the same result with or without its label.
  for (const auto& c : cases)
    EXPECT_EQ(relacionadoValidar(c.tipo, c.status, c.cliente, "00001"), c.refusal)
        << c.tipo << " " << c.status;
  EXPECT_TRUE(relacionConDocumento("07: CFDI por aplicación de anticipo"));
  EXPECT_TRUE(relacionConDocumento("04"));
  EXPECT_FALSE(relacionConDocumento("01: Nota de crédito"));
  EXPECT_FALSE(relacionConDocumento(""));

  addFactura({.folio = "000041", .cliente = "00001", .uuid = "AAAAAAAA-1111-2222-3333-444444444444"});
  addFactura({.folio = "000042", .cliente = "00001", .uuid = "BBBBBBBB-1111-2222-3333-444444444444"});
  // folioFiscal finds the UUID by series and folio, and returns an empty string for a folio with
  // no row.
  EXPECT_EQ(folioFiscal(*cfdDocs, "A", "000042"), "BBBBBBBB-1111-2222-3333-444444444444");
  EXPECT_EQ(folioFiscal(*cfdDocs, "A", "000043"), "");

  // A credit note (and a transfer) of the invoice's series and folio, stored before it: the UUID is
  // the invoice's, and a series and folio that only a note holds has none. An invoice of the
  // transport sub-kind is a "T" voucher and still the invoice.
  const auto cfdRow = [this](const char* folio, const char* comprobante, const char* docto,
                             const char* uuid) {
    // The rows are added straight into CFDDocs with only the fields that folioFiscal tells apart.
    ASSERT_TRUE(cfdDocs->FastAddNew());
    cfdDocs->FieldPut("SERIE", std::string("A"));
    cfdDocs->FieldPut("FOLIO", std::string(folio));
    cfdDocs->FieldPut("COMPROBANT", std::string(comprobante));
    cfdDocs->FieldPut("CFDDOCTO", std::string(docto));
    cfdDocs->FieldPut("FOLFISCAL", std::string(uuid));
    cfdDocs->FastUpdate();
  };
  cfdRow("000044", "E", "N", "CCCCCCCC-1111-2222-3333-444444444444");
  cfdRow("000044", "T", "T", "EEEEEEEE-1111-2222-3333-444444444444");
  addFactura({.folio = "000044", .cliente = "00001", .uuid = "DDDDDDDD-1111-2222-3333-444444444444"});
  cfdRow("000045", "E", "N", "CCCCCCCC-5555-2222-3333-444444444444");
  cfdRow("000046", "T", "C", "FFFFFFFF-1111-2222-3333-444444444444");
  // Folio 000044 has a note and a transfer stored before the invoice, yet the invoice's UUID is
  // returned. Folio 000045 has only a note, so it gets none. Folio 000046's "T" row with CFDDOCTO
  // "C" counts as the invoice.
  EXPECT_EQ(folioFiscal(*cfdDocs, "A", "000044"), "DDDDDDDD-1111-2222-3333-444444444444");
  EXPECT_EQ(folioFiscal(*cfdDocs, "A", "000045"), "");
  EXPECT_EQ(folioFiscal(*cfdDocs, "A", "000046"), "FFFFFFFF-1111-2222-3333-444444444444");
}

}  // namespace
}  // namespace noravik::invoices
