/*
 * Tests SalesDocument and the free functions around sales lines: numbered element access, totals,
 * price validation, taxes, cleaners and the global-invoice cap. Each test builds lines with the
 * line helper and calls CalculaTotal or a narrower calculation. It then checks the fields those
 * calls fill. SalesTest resets the settings before each test and selects CFDI 4.0, so tests that
 * change a setting do not affect one another.
 */
#include "sales/sales_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/settings/appdata.h"
#include "platform/core/error.h"
#include "sales_testing.h"

namespace noravik::sales {
namespace {

using core::Decimal;
using core::Value;

using testing::dec;

// Starts from PARTIDANUEVA's defaults. The IVA rate is a percent, 16 unless given, and precioNeto
// stays at its default for the calculation to fill.
SalesLine line(const char* codigo, const char* cantidad, const char* precio, const char* iva = "16") {
  SalesLine l = PARTIDANUEVA(dec(cantidad));
  l.codigo = codigo;
  l.descripcion = "Servicio";
  l.precio = dec(precio);
  l.tasaIVA = dec(iva);
  return l;
}

using SalesDocumentTest = testing::SalesTest;

TEST_F(SalesDocumentTest, AnEmptyLineHasItsDefaultsAndElementsAnswerByNumber) {
  SalesLine l = PARTIDANUEVA(5);
  EXPECT_EQ(l.get(SalesLine::kCantidad), Value(5));
  // By default elements 25, 45 and 46 are true and 48 is false; the numeric elements listed below
  // are zero and 41 is nil.
  EXPECT_TRUE(l.get(25).asLogical());
  EXPECT_TRUE(l.get(45).asLogical());
  EXPECT_TRUE(l.get(46).asLogical());
  EXPECT_FALSE(l.get(48).asLogical());
  EXPECT_TRUE(l.impuestos.empty());
  for (int n : {6, 7, 14, 15, 18, 23, 26, 30}) EXPECT_TRUE(l.get(n).asNumber().isZero()) << n;
  EXPECT_TRUE(l.get(41).isNil());

  // set converts the text "12.50" into the decimal price.
  l.set(SalesLine::kPrecio, Value("12.50"));
  l.set(SalesLine::kDescripcion, Value("Renta"));
  EXPECT_EQ(l.precio, dec("12.5"));
  EXPECT_EQ(l.get(5), Value("Renta"));
  // set refuses element 22 and refuses a value of the wrong kind (text into element 3, a number
  // into element 25); get refuses element 49.
  EXPECT_THROW(l.set(22, Value(1)), core::Error);
  EXPECT_THROW(l.get(49), core::Error);
  EXPECT_THROW(l.set(3, Value("tres")), core::Error);
  EXPECT_THROW(l.set(25, Value(1)), core::Error);
}

// With an error pointer, CalculaTotal reports the message for the first line that fails, or "0"
// when every line passes.
TEST_F(SalesDocumentTest, PriceValidationReturnsTheFirstFailingLine) {
  struct Case {
    const char* name;
    std::vector<SalesLine> lines;
    const char* expected;
  };
  SalesLine zero = line("A", "1", "0");
  SalesLine belowCost = line("B", "1", "90");
  belowCost.costo = dec("100");
  SalesLine belowMinimum = line("C", "1", "90");
  belowMinimum.precioMinimo = dec("95");
  SalesLine fine = line("D", "1", "100");
  fine.costo = dec("50");
  fine.precioNeto = dec("100");
  // These lines get a precioNeto so the cost and minimum checks compare 90 against 100 and 95.
  belowCost.precioNeto = belowMinimum.precioNeto = dec("90");
  const Case cases[] = {
      {"precio en cero gana", {zero, belowCost}, "Precio en Cero"},
      {"costo", {fine, belowCost, belowMinimum}, "Precio de Venta menor al Costo"},
      {"mínimo", {fine, belowMinimum}, "Precio de Venta menor al Precio Mínimo"},
      {"todo bien", {fine}, "0"},
  };
  for (const Case& c : cases) {
    SalesDocument doc;
    doc.aPartidas = c.lines;
    std::string error;
    doc.CalculaTotal(&error);
    EXPECT_EQ(error, c.expected) << c.name;
  }
  // A message already set is kept: the caller asked for no validation.
  SalesDocument doc;
  doc.aPartidas = {zero};
  std::string error = "previo";
  doc.CalculaTotal(&error);
  EXPECT_EQ(error, "previo");
}

TEST_F(SalesDocumentTest, ProfitRateIsZeroWithoutCostAndHeaderDiscountsApplyOutsideCfdi) {
  SalesDocument doc;
  doc.aPartidas = {line("A", "2", "100")};
  doc.CalculaTotal();
  EXPECT_EQ(doc.nUtilidadMonto, dec("200"));
  EXPECT_TRUE(doc.nUtilidadTasa.isZero());

  doc.aPartidas[0].costo = dec("80");
  doc.CalculaTotal();
  EXPECT_EQ(doc.nSubtCosto, dec("160"));
  // 0.25 is the profit of 200 - 160 = 40 over the cost of 160.
  EXPECT_EQ(doc.nUtilidadTasa, dec("0.25"));

  // Under CFDV2 the header discounts apply: 10% of 200 is 20, then 5% of the remaining 180 is 9,
  // leaving 171.
  foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV2");
  doc.nDescuento1 = dec("10");
  doc.nDescuento2 = dec("5");
  doc.CalculaTotal();
  EXPECT_EQ(doc.nDescuento1_Importe, dec("20"));
  EXPECT_EQ(doc.nDescuento2_Importe, dec("9"));  // on what the first left
  EXPECT_EQ(doc.totals.subtotalNeto, dec("171"));
}

TEST_F(SalesDocumentTest, AGlobalInvoiceKeepsTheLinesItWasGiven) {
  SalesDocument doc;
  doc.lFacturaGlobal = true;
  SalesLine nota = line("A0001", "1", "1000");
  nota.importe = dec("1000");
  nota.montoIVA = dec("160");
  // The line brings its own tax entry, which CalculaTotal keeps as given for a global invoice.
  AGREGAPARTIMPUESTO(nota.impuestos, "", 'T', 'F', "002", dec("0.16"), dec("160"), 'T', 1, dec("1000"));
  doc.aPartidas = {nota};
  doc.CalculaTotal();
  EXPECT_EQ(doc.aPartidas[0].impuestos.size(), 1u);
  EXPECT_TRUE(doc.aPartidas[0].precioNeto.isZero());  // not recalculated
  EXPECT_EQ(doc.totals.iva, dec("160"));
  EXPECT_EQ(doc.totals.total, dec("1160"));
}

TEST_F(SalesDocumentTest, LineKeysFollowTheRateDecimalsSettingAndDocumentKeysKeepSix) {
  // With this setting at 4, a line's tax key shows the rate to four decimals while the document's
  // summary key keeps six.
  foundation::ZSETAPPDATA("Config_Tasa33", "4");
  SalesDocument doc;
  doc.aPartidas = {line("A", "1", "100")};
  doc.CalculaTotal();
  EXPECT_EQ(doc.aPartidas[0].impuestos.entries()[0].key, "002T0.1600");
  EXPECT_EQ(doc.aImpuestos.entries()[0].key, "002T0.160000");
}

TEST_F(SalesDocumentTest, LocalTaxesTipAndSummaryRows) {
  SalesDocument doc;
  SalesLine a = line("A", "1", "1000");
  a.tasaISH = dec("3");
  a.tasaRetIVA = dec("10.6667");
  SalesLine b = line("B", "1", "100", "0");
  b.exento = true;
  doc.aPartidas = {a, b};
  doc.aRetenciones = {{"Cedular", dec("0.01"), dec("10")}};
  doc.aTraslados = {{"Hospedaje", dec("0.02"), dec("20")}};
  doc.nPropina = dec("50");
  doc.CalculaTotal();
  // 1100 + 160 + 30 - 106.67 - 10 + 20 + 50
  EXPECT_EQ(doc.totals.total, dec("1243.33"));
  // Rates appear as fractions. Traslados 210 is ISH 30, IVA 160 and Hospedaje 20; Retenidos 116.67
  // is the retained IVA rounded to 106.67, plus the Cedular 10.
  const std::vector<TaxSummaryRow> expected = {
      {"ISH", dec("0.03"), dec("30")},          {"IVA", dec("0.16"), dec("160")},
      {"IVA Exento", dec("0"), dec("0")},       {"Ret.IVA", dec("0.106667"), dec("106.667")},
      {"Ret.Cedular", dec("0.01"), dec("10")},  {"Hospedaje", dec("0.02"), dec("20")},
      {"Traslados:", std::nullopt, dec("210")}, {"Retenidos:", std::nullopt, dec("116.67")},
  };
  EXPECT_EQ(doc.totals.resumen, expected);
}

TEST_F(SalesDocumentTest, AnAmountThatCannotBeComputedIsAnErrorAndLeavesTheDocumentAsItWas) {
  SalesDocument doc;
  doc.aPartidas = {line("A", "2", "100")};
  doc.CalculaTotal();
  doc.aPartidas.push_back(line("B", "100000000000000000000", "100000000000000000000"));
  // The oversized product throws core::NumericError. The totals keep the earlier 232 (2 × 100 ×
  // 1.16), and the added line's importe stays zero.
  EXPECT_THROW(doc.CalculaTotal(), core::NumericError);
  EXPECT_EQ(doc.totals.total, dec("232"));
  EXPECT_TRUE(doc.aPartidas[1].importe.isZero());
}

TEST_F(SalesDocumentTest, CardCommissionAndThePerUnitVariant) {
  foundation::ZSETAPPDATA("CONFIG_COMTARJETAS", true);
  foundation::ZSETAPPDATA("CONFIG_COMTCREDITOTASA", "0.03");
  SalesDocument doc;
  doc.aPartidas = {line("A", "3", "10.005")};
  doc.nLinea = 1;
  doc.nComsionxPrecio = 2;
  doc.CalculaLinea();
  EXPECT_EQ(doc.aPartidas[0].importe, dec("30.91545"));  // 3 x r(10.005 x 1.03, 6)

  doc.nComsionxPrecio = 1;
  doc.aPartidas[0].descuento = dec("10");
  doc.CalculaLineaImpuestos(1, false, true);
  const SalesLine& l = doc.aPartidas[0];
  // price 10.01, discount per unit 1.00, unit net 9.01, IVA r(1.4416, 2) x 3
  EXPECT_EQ(l.montoIVA, dec("4.32"));
  EXPECT_EQ(l.importe, dec("31.35"));  // 27.03 + 4.32
  EXPECT_EQ(l.impuestos.entries().front().base, dec("27.03"));
}

TEST_F(SalesDocumentTest, PriceHelpersUseTheCurrentLinesRates) {
  SalesDocument doc;
  SalesLine l = line("A", "2", "100");
  l.tasaIEPS = dec("0.08");
  l.tasaISH = dec("3");
  l.descripcion = "Una descripción que pasa de los treinta caracteres";
  doc.aPartidas = {l};
  doc.nLinea = 1;
  // 128.28 matches 100 plus 8 of IEPS at 0.08, plus 16% IVA on that 108, plus 3% ISH on the 100.
  EXPECT_EQ(doc.SumaImpuestos(dec("100")), dec("128.28"));
  EXPECT_EQ(doc.RestaImpuestos(dec("128.28")), dec("99.41"));  // IVA, then ISH, then IEPS out
  doc.CalculaTotal();
  const auto rows = doc.VENTAIMPUESTOSINCLUIDOS();
  ASSERT_EQ(rows.size(), 1u);
  // The description is cut to its first 30 characters.
  EXPECT_EQ(rows[0].descripcion, "Una descripción que pasa de lo");
  EXPECT_EQ(rows[0].precioNeto, dec("128.28"));
  // Two units at the tax-included unit price of 128.28.
  EXPECT_EQ(rows[0].importe, dec("256.56"));
  EXPECT_EQ(doc.CalculaISHxLinea(1), dec("6"));
  EXPECT_EQ(IMPUESTOSPARTIDA(doc.aPartidas[0], dec("200")), dec("254"));  // + 32 + 6 + 16
}

TEST_F(SalesDocumentTest, CleanersRemoveZeroAndEmptyRows) {
  SalesDocument doc;
  for (const char* q : {"2", "0", "0", "1"}) doc.aPartidas.push_back(line("A", q, "10"));
  // Lines whose quantity is zero are removed, and the lines left are recalculated.
  doc.EliminaCeros(SalesLine::kCantidad);
  ASSERT_EQ(doc.aPartidas.size(), 2u);
  EXPECT_EQ(doc.aPartidas[1].cantidad, dec("1"));
  EXPECT_EQ(doc.aPartidas[0].importe, dec("20"));  // recalculated on the way

  doc.aPartidas[0].codigo.clear();
  // The line whose code was just cleared is dropped, leaving one.
  doc.EliminaVacios(SalesLine::kCodigo);
  EXPECT_EQ(doc.aPartidas.size(), 1u);
}

TEST_F(SalesDocumentTest, ConceptValidationNamesTheFirstMissingDatum) {
  SalesLine l = line("A", "1", "10");
  l.clave = "X";
  l.claveProdServ = "01010101";
  l.claveUnidad = "ACT";
  EXPECT_EQ(CFDVALIDACONCEPTO(l), "");
  l.claveUnidad = " ";
  // A blank unit key counts as empty.
  EXPECT_EQ(CFDVALIDACONCEPTO(l), "El Dato Clave de Unidad de Medida del SAT no Debe estar Vacío");
  l.descripcion.clear();
  // With both the unit and the description missing, the description is named, so it is checked
  // first.
  EXPECT_EQ(CFDVALIDACONCEPTO(l), "El Dato Descripción no Debe estar Vacío");
}

TEST_F(SalesDocumentTest, AGlobalInvoiceStopsAtItsCapAndLiveStubsChangeNothing) {
  SalesDocument doc;
  std::vector<SalesLine> notas;
  for (const char* p : {"900", "1200", "100"}) notas.push_back(line(p, "1", p, "0"));
  // Notes that would pass the cap are handed back. Notes are not stopped at the first one that
  // does not fit, so the later 100 is still added after 1200 is refused.
  const auto leftOut = AddNotesUnderCap(doc, notas);
  ASSERT_EQ(leftOut.size(), 1u);
  EXPECT_EQ(leftOut[0].codigo, "1200");
  ASSERT_EQ(doc.aPartidas.size(), 2u);
  EXPECT_EQ(doc.totals.total, dec("1000"));

  // Even a quantity of a million reports no shortage and no message.
  const StockVerdict v = doc.ProdValidaExistencia("900", dec("1000000"));
  EXPECT_FALSE(v.lFaltante);
  EXPECT_TRUE(v.cMensaje.empty());
}

}  // namespace
}  // namespace noravik::sales
