/*
 * Checks the receivables print support and register settings. The binders fill a DocumentPrintData
 * from invoice, line, student, customer, local-tax and federal-tax rows, and its text dump is
 * compared whole. The daily cut calls back the right method of its register, builds report headers
 * from its caller and totals the invoices in its date range. The settings helpers change the
 * printer or the format only when the right is given and the picker returns a choice, and fill the
 * company's spreadsheet tags.
 */
#include "receivables/print_data.h"

#include <gtest/gtest.h>

#include "ledger_fixture.h"
#include "receivables/daily_cut.h"

namespace noravik::receivables {
namespace {

using core::Date;
using testing::dec;

class PrintData : public testing::LedgerTest {};

// A dollar invoice of an education customer with federal retentions, a local tax and a student:
// every structure the binders fill, as the print format reads it.
TEST_F(PrintData, BindersFillTheDocumentCustomerLinesAndTaxes) {
  // Customer row with address, phones and mail, which end up in the dump's cliente section.
  add("Clientes", {{"CLAVE", "00010"},
                   {"NOMBRE", "COLEGIO DEL VALLE"},
                   {"RFC", "CVA010101AB1"},
                   {"DIRECCION", "AV. UNO"},
                   {"CIUDAD", "LEON"},
                   {"ESTADO", "GTO"},
                   {"CODPOSTAL", "37000"},
                   {"TELOFICINA", "477 1"},
                   {"CELULAR", "477 2"},
                   {"CORREOS", "a@b.mx"}});
  // Invoice E-000042: 1000 + 160 - 100 - 106.67 = 953.33, the TOTAL stored and dumped.
  const uint32_t inv = add("Facturas", {{"SERIE", "E"},
                                        {"FOLIO", "000042"},
                                        {"FECHA", Date(2026, 6, 1)},
                                        {"HORA", "10:20:30"},
                                        {"FVENCE", Date(2026, 7, 1)},
                                        {"CLIENTE", "00010"},
                                        {"CONDICION", "R"},
                                        {"DESGLOSIVA", "N"},
                                        {"IMPRESO", true},
                                        {"MONEDA", "USD"},
                                        {"TIPOCAMBIO", dec("18.25")},
                                        {"SUBTOTAL", dec("1000")},
                                        {"SUBTNETO", dec("1000")},
                                        {"IVA", dec("160")},
                                        {"IVATASA", dec("0.16")},
                                        {"ISRRTASA", dec("0.1")},
                                        {"ISR_RET", dec("100")},
                                        {"IVARTASA", dec("0.106667")},
                                        {"IVA_RET", dec("106.67")},
                                        {"TOTAL", dec("953.33")},
                                        {"CFDDOCTO", "E"}});
  // Retention rates on the line are percentages, and the dump shows each as a fraction and a
  // percent, e.g. 10.6667 -> nIvaRetTasa 0.106667. nPrecio and nImporte come out as the 1160 of
  // PRECIONETO, not PRECIO.
  const uint32_t line = add("FactPar", {{"SERIE", "E"},
                                        {"FOLIO", "000042"},
                                        {"CODIGO", "COLEG"},
                                        {"DESCRIP", "Colegiatura junio"},
                                        {"CANTIDAD", dec("1")},
                                        {"PRECIO", dec("1000")},
                                        {"PRECIONETO", dec("1160")},
                                        {"IVA", dec("16")},
                                        {"ISRRTASA", dec("10")},
                                        {"IVARTASA", dec("10.6667")},
                                        {"CVEPROSER", "86121500"},
                                        {"UNIMEDCVE", "E48"},
                                        {"ALUMNO", "ROVL100101HGTDRS09"}});
  // The student row is found by the CURP stored in the line's ALUMNO.
  add("Alumnos", {{"CURP", "ROVL100101HGTDRS09"},
                  {"NOMBRE", "LUIS ROJAS"},
                  {"NIVEL", "PRIMARIA"},
                  {"GRADO", "3"},
                  {"GRUPO", "B"},
                  {"RVOE", "ES-123"},
                  {"RFCTUTOR", "ROPA800101AB1"}});
  add("CFDRtLoc", {{"SERIE", "E"},
                   {"FOLIO", "000042"},
                   {"TIPO", "T"},
                   {"DESCRIP", "ISH"},
                   {"PORCENT", dec("2")},
                   {"MONTO", dec("20")}});
  // One transfer row and two retention rows, which the dump groups under impuestos 7, 8 and 9.
  for (const auto& [clave, tr, tasa, monto] :
       std::vector<std::tuple<const char*, const char*, const char*, const char*>>{
           {"002", "T", "0.16", "160"}, {"001", "R", "0.10", "100"}, {"002", "R", "0.106667", "106.67"}})
    add("ImpDoctos", {{"DOCUMENTO", "F"},
                      {"SERIE", "E"},
                      {"FOLIO", "000042"},
                      {"CLAVE", clave},
                      {"TRASLRETEN", tr},
                      {"FEDLOC", "F"},
                      {"FACTOR", "T"},
                      {"TASA", dec(tasa)},
                      {"MONTO", dec(monto)}});

  DocumentPrintData d;
  auto facturas = open("Facturas");
  facturas->Goto(inv);
  // Fills the documento section from the invoice row at inv.
  REPENCABEZADO(d.documento, *facturas, "CFDV4.0");
  auto partidas = open("FactPar");
  partidas->Goto(line);
  core::Object p;
  REPPARTIDAS(p, *partidas, false, "CFDV4.0");
  auto alumnos = open("Alumnos");
  // Adds the student's fields and comment to the same line object p.
  REPCFDIEDUCACION(p, *partidas, *alumnos);
  d.partidas.push_back(p);
  auto clientes = open("Clientes");
  REPDATOSCLIENTE(d.cliente, "00010", {clientes.get(), nullptr, nullptr, nullptr, "00001"}, "F", "", "E",
                  "000042");
  auto rt = open("CFDRtLoc");
  // Returns the local taxes' total, 20 from the single row.
  EXPECT_EQ(REPIMPUESTOSLOCALES(d, *rt, "T", "", "E", "000042"), dec("20"));
  auto imp = open("ImpDoctos");
  // One entry for each ImpDoctos row of the invoice.
  EXPECT_EQ(DOCREPIMPUESTOS(d, *imp, "F", "", "E", "000042").size(), 3u);

  // impuestos 7 lists all three federal rows, 8 only the two retentions and 9 only the transfer;
  // the timbre flags are both true with both kinds present. nDiasCredito 30 is the span from FECHA
  // to FVENCE.
  EXPECT_EQ(dumpPrintData(d), R"([documento]
cReimpresion=REIMPRESION
cSerie=E
cFolio=000042
dFecha=01/06/2026
cHora=10:20:30
cFechaHora=2026-06-01T10:20:30
cCondicion=Crédito
lDesglosaImpuestos=.F.
mComentario=
nSubTotal=1000.00
nSubTNeto=1000.00
nIva=160.000000
nTotal=953.33
nTasaIva=0.160000
nPorcientoIva=16.000000
dFechaVence=01/07/2026
nDiasCredito=30
lCredito=.T.
cMoneda=USD
nTipoCambio=18.2500
nIEPS_Tasa=0.000000
nIEPS_Porcentaje=0.000000
nISR_Ret=100.00
nTasaISR_Ret=0.100000
nPorcientoISR_Ret=10.000000
nIVA_Ret=106.67
nTasaIVA_Ret=0.106667
nPorcientoIVA_Ret=10.666700
[cliente]
cClave=00010
cRFC=CVA010101AB1
cNombre=COLEGIO DEL VALLE
cRepresentante=
cTelefonos=, 477 1, 477 2
cDireccion=AV. UNO
cCalle=AV. UNO
cNumExterior=
cNumInterior=
cColonia=
cLocalidad=
cCiudad=LEON
cEstado=GTO
cPais=
cCodPostal=37000
cCiudadEdo=LEON, GTO
ceCorreo=a@b.mx
[partida 1]
cCodigo=COLEG
cDescrip=Colegiatura junio
nCantidad=1.0000
nPrecio=1160.000000
nImporte=1160.0000000000
nCantidadEmpaque=0
nEmpaque=0
nIvaTasa=16.0000
nPorcientoIva=16.0000
nIvaRetTasa=0.10666700
nPorcientoIvaRet=10.666700
nIsrTasa=0.00000000
nPorcientoIsr=0.000000
nIsrRetTasa=0.10000000
nPorcientoIsrRet=10.000000
nDescuentoTasa=0.0000
nDescuentoImporte=0.000000
lDescuento=.F.
cClaveProdServicio=86121500
cClaveUniMedida=E48
cPartImpIva=I.V.A.
cPartImpIvaRet=I.V.A. Ret.
cPartImpIsr=I.S.R.
cPartImpIsrRet=I.S.R. Ret.
cPartImpIeps=I.E.P.S.
mComentario=\r\nAlumno: \r\nALUMNO: LUIS ROJAS\r\nCURP: ROVL100101HGTDRS09\r\nNIVEL ESCOLAR: PRIMARIA\r\nGRADO: 3\r\nGRUPO: B\r\nRVOE: ES-123\r\n
cAlNombre=LUIS ROJAS
cAlCurp=ROVL100101HGTDRS09
cAlNivel=PRIMARIA
cAlGrado=3
cAlGrupo=B
cAlCveEscuela=ES-123
cAlRfcPaga=ROPA800101AB1
[impuestos 5]
nMonto=20.00
nPorcentaje=2.0000
cDescrip=ISH
[impuestos 7]
cClaveSAT=001
cDescrip=Ret. ISR
cNombre=Ret. ISR
nTasa=0.100000
nPorcentaje=10.000000
nMonto=100.000000
[impuestos 7]
cClaveSAT=002
cDescrip=IVA
cNombre=IVA
nTasa=0.160000
nPorcentaje=16.000000
nMonto=160.000000
[impuestos 7]
cClaveSAT=002
cDescrip=Ret. IVA
cNombre=Ret. IVA
nTasa=0.106667
nPorcentaje=10.666700
nMonto=106.670000
[impuestos 8]
cClaveSAT=001
cDescrip=Ret. ISR
cNombre=Ret. ISR
nTasa=0.100000
nPorcentaje=10.000000
nMonto=100.000000
[impuestos 8]
cClaveSAT=002
cDescrip=Ret. IVA
cNombre=Ret. IVA
nTasa=0.106667
nPorcentaje=10.666700
nMonto=106.670000
[impuestos 9]
cClaveSAT=002
cDescrip=IVA
cNombre=IVA
nTasa=0.160000
nPorcentaje=16.000000
nMonto=160.000000
[timbre]
lRetencionFederal=.T.
lTrasladoFederal=.T.
)");
  // A student who is not in the table still gets the labels, empty.
  core::Object unknown;
  // A line of folio 000043 whose student key has no Alumnos row.
  add("FactPar", {{"SERIE", "E"}, {"FOLIO", "000043"}, {"ALUMNO", "NOEXISTE"}});
  partidas->OrdSetFocus("Folios", {}, false);
  // In the Folios order the bottom row is this 000043 line.
  partidas->GoBottom();
  REPCFDIEDUCACION(unknown, *partidas, *alumnos);
  EXPECT_NE(unknown.get("mComentario").toDisplay().find("ALUMNO: \r\nCURP: NOEXISTE\r\nNIVEL ESCOLAR: \r\n"),
            std::string::npos);
}

// Records which register method the cut called back, and with what format.
struct Recorder : CutRegister {
  std::string called;
  void DiarioVentaFormato(const CutOptions& c) override { called = "formato " + c.formato; }
  void DiarioVentaFijo(const CutOptions&) override { called = "fijo"; }
};

TEST_F(PrintData, TheCutCallsItsRegisterBackAndSetsUpItsReport) {
  Recorder r;
  CutOptions cut;
  cut.fecha = cut.fechaFin = Date(2026, 6, 15);
  acceptCut(cut, r);
  // Options that don't ask for a format go to the fixed cut.
  EXPECT_EQ(r.called, "fijo");
  cut.porFormato = true;
  cut.formato = "Factura-CorteDiario.z";
  acceptCut(cut, r);
  // With porFormato set, the format name reaches the register.
  EXPECT_EQ(r.called, "formato Factura-CorteDiario.z");

  // One day: the second header line is the date alone; a range reads "de ... al ...".
  ReportCaller caller{"  Corte de Facturas ", std::make_pair(cut.fecha, Date(2026, 6, 20)), false, true,
                      false};
  // The printer name is the first ;-separated part of the setting.
  ReportSetup s = REPORTEXCORTES(caller, "Laser;Sí;1", {}, "Folio Cobranza: 000007");
  EXPECT_EQ(s.printer, "Laser");
  // The title loses its surrounding blanks, and with ciclo off only the start date is written.
  EXPECT_EQ(s.headers, (std::vector<std::string>{"Corte de Facturas", "15 de Junio de 2026"}));
  EXPECT_EQ(s.titles, (std::vector<std::string>{"Folio Cobranza: 000007"}));
  EXPECT_TRUE(s.summary);
  EXPECT_FALSE(s.preview);
  caller.ciclo = true;
  EXPECT_EQ(REPORTEXCORTES(caller, "").headers.back(), "de 15 de Junio de 2026 al 20 de Junio de 2026");
  EXPECT_TRUE(REPORTEXCORTES(ReportCaller{}, "").headers.empty())
      << "a caller without a title adds no header";

  // The fixed cut: the range's invoices, cancelled ones apart.
  const char* rows[][4] = {{"1", "2026-06-14", "A", "100"},
                           {"2", "2026-06-15", "A", "200"},
                           {"3", "2026-06-15", "C", "50"},
                           {"4", "2026-06-16", "A", "400"}};
  // Four cash invoices: one on 06-14, two on 06-15 (the second cancelled, status C) and one on
  // 06-16.
  for (const auto& row : rows)
    add("Facturas", {{"SERIE", "A"},
                     {"FOLIO", row[0]},
                     {"FECHA", *Date::fromIso(row[1])},
                     {"STATUS", row[2]},
                     {"CONDICION", "C"},
                     {"TOTAL", dec(row[3])}});
  CutTotals totals;
  auto facturas = open("Facturas");
  // For 06-15 alone both rows are returned, but the total only counts 200, and the cancelled row
  // is counted apart.
  const auto day = DIARIOCORTEFIJO(*facturas, "FA", cut, &totals);
  EXPECT_EQ(day.size(), 2u);
  EXPECT_EQ(totals.total, dec("200"));
  EXPECT_EQ(totals.cancelados, 1);
  cut.ciclo = true;
  cut.fechaFin = Date(2026, 6, 16);
  EXPECT_EQ(DIARIOCORTEFIJO(*facturas, "FA", cut, &totals).size(), 3u);
  // Over 06-15 to 06-16 the cash total is 200 + 400 = 600; the cancelled 50 is left out.
  EXPECT_EQ(totals.contado, dec("600"));
}

TEST(RegisterSettings, PrinterAndFormatChangeOnlyWithTheirRight) {
  std::map<std::string, std::string> settings{{"LPT_Factura", "Laser;No;1"}};
  // The settings live in a map, read and written through these two lambdas.
  auto get = [&](const std::string& k) { return settings[k]; };
  auto set = [&](const std::string& k, const std::string& v) { settings[k] = v; };
  int asked = 0;
  auto picker = [&](const std::string& current) -> std::optional<PrinterChoice> {
    ++asked;
    EXPECT_EQ(current, "Laser;No;1");
    return PrinterChoice{"Ticket", true, 2};
  };
  // Without the right the helper returns false before it asks anything.
  EXPECT_FALSE(CAMBIARIMPRESORA("LPT_Factura", false, picker, get, set));
  EXPECT_EQ(asked, 0) << "no right: no picker at all";
  EXPECT_TRUE(CAMBIARIMPRESORA("LPT_Factura", true, picker, get, set));
  // The choice is stored as name;Sí;2, the true flag written as Sí.
  EXPECT_EQ(settings["LPT_Factura"], "Ticket;Sí;2");
  EXPECT_TRUE(CAMBIAFORMATO(
      "FORMS_Factura", true, [](const std::string&) { return std::optional<std::string>(" F.z "); }, get,
      set));
  // Blanks around the chosen name are trimmed before it is stored.
  EXPECT_EQ(settings["FORMS_Factura"], "F.z");
  // An empty choice changes nothing and returns false.
  EXPECT_FALSE(CAMBIAFORMATO(
      "FORMS_Factura", true, [](const std::string&) { return std::optional<std::string>(); }, get, set));

  ExcelTags tags;
  tags.set("docto.total", "1");
  tags.set("docto.total", "2");
  // A later set on the same tag replaces the earlier value.
  EXPECT_EQ(tags.get("docto.total"), "2");
  XLSEMPRESADATOS(
      tags, [](const std::string& k) { return k == "EMPRESA_Ciudad" ? std::string("León") : std::string(); });
  EXPECT_EQ(tags.get("empresa.regimenfiscal"), "Regimen Fiscal");
  // Only EMPRESA_Ciudad has a value, so the place of issue reads León followed by a comma with
  // nothing after it.
  EXPECT_EQ(tags.get("cfdi.lugarexpedicion"), "León,");
}

}  // namespace
}  // namespace noravik::receivables
