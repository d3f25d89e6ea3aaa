// The list of cancelled invoices over a company folder, and the SAT's answers put into it.
#include "cfdi_services/facturas_canceladas.h"

#include <gtest/gtest.h>

#include "cfdi_source_fixture.h"

namespace noravik::cfdi_services {
namespace {

using cfdi_xml::testing::CfdiFolder;
using cfdi_xml::testing::Documento;

// Each test gets a fresh folder of six invoices from SetUp. `lista` runs `facturasCanceladas` over
// that folder's Facturas, CFDDocs and Clientes tables.
class FacturasCanceladas : public ::testing::Test {
 protected:
  // The dates are chosen so that three invoices share 2021-06-10. Of those three, 000003 has an
  // empty UUID and 000005 is never cancelled, so the ranges below prove both filters.
  void SetUp() override {
    add("000001", "2021-06-12", "AAAAAAAA-0000-0000-0000-000000000001");
    add("000002", "2021-06-10", "AAAAAAAA-0000-0000-0000-000000000002");
    add("000003", "2021-06-10", "");  // never stamped: left out
    add("000004", "2021-06-20", "AAAAAAAA-0000-0000-0000-000000000004");
    add("000005", nullptr, "AAAAAAAA-0000-0000-0000-000000000005");  // in force
    add("000006", "2021-06-10", "AAAAAAAA-0000-0000-0000-000000000006");
  }
  // The cancellation (STATUS "C" plus FCANCELADA) goes on the invoice's own dataset, while the
  // UUID always goes to the CFDDocumentos record, even when empty. An ASSERT failing here leaves
  // only this helper, not the test.
  void add(const char* folio, const char* cancelada, const char* uuid) {
    Documento d;
    d.folio = folio;
    folder.write(d);
    auto s = folder.source(d);
    if (cancelada) {
      ASSERT_TRUE(s.oDataSet->Edit());
      s.oDataSet->FieldPut("STATUS", std::string("C"));
      s.oDataSet->FieldPut("FCANCELADA", *core::Date::fromIso(cancelada));
      ASSERT_TRUE(s.oDataSet->Update());
    }
    ASSERT_TRUE(s.oDBFCFDDocumentos->Edit());
    s.oDBFCFDDocumentos->FieldPut("FOLFISCAL", std::string(uuid));
    ASSERT_TRUE(s.oDBFCFDDocumentos->Update());
  }
  // With no end date the range is the start day alone: "2021-06-12" by itself yields just 000001.
  std::vector<FilaCancelada> lista(const char* inicial, const char* final = nullptr) {
    FiltroCanceladas f;
    f.inicial = *core::Date::fromIso(inicial);
    if (final) f.final = *core::Date::fromIso(final);
    return facturasCanceladas(f, *folder.table("Facturas"), *folder.table("CFDDocs"),
                              folder.table("Clientes").get());
  }
  // Each folio gets a trailing space, so an empty list gives "".
  static std::string folios(const std::vector<FilaCancelada>& filas) {
    std::string out;
    for (const auto& f : filas) out += f.folio + " ";
    return out;
  }

  CfdiFolder folder;
};

// The rows come sorted by cancellation date, not by insertion. For 06-10 to 06-12 the result is
// 000002 and 000006 (both 06-10), then 000001 (06-12), although 000001 was added first.
TEST_F(FacturasCanceladas, ListsTheStampedInvoicesCancelledInTheRangeByCancellationDate) {
  EXPECT_EQ(folios(lista("2021-06-10")), "000002 000006 ");
  EXPECT_EQ(folios(lista("2021-06-10", "2021-06-12")), "000002 000006 000001 ");
  EXPECT_EQ(folios(lista("2021-06-11", "2021-06-30")), "000001 000004 ");
  EXPECT_EQ(folios(lista("2021-07-01", "2021-07-31")), "");

  const std::vector<FilaCancelada> filas = lista("2021-06-12");
  ASSERT_EQ(filas.size(), 1u);
  const FilaCancelada& f = filas[0];
  EXPECT_EQ(f.status, "C");
  EXPECT_EQ(f.uuid, "AAAAAAAA-0000-0000-0000-000000000001");
  // The customer column carries the customer code "00002-" followed by more text.
  EXPECT_TRUE(f.cliente.starts_with("00002-")) << f.cliente;
  EXPECT_GT(f.cliente.size(), 6u);
  EXPECT_EQ(f.condicion, "Contado");
  EXPECT_EQ(f.rfcReceptor, "URE180429TM6");
  EXPECT_EQ(f.total.toFixed(2), "116.00");
  EXPECT_GT(f.recno, 0u);
  // Without asking the SAT the status columns stay empty.
  EXPECT_EQ(f.estatusSAT, "");
  EXPECT_EQ(f.estatusCFDi, "");
}

// The fake query fails for UUIDs ending in "4", because a WS_SAT with no response is returned. The
// other rows get a canned answer whose third and fourth fields become estatusSAT and estatusCFDi.
TEST_F(FacturasCanceladas, TheSatsAnswerFillsEachRowAndAFailureIsNeverAStatus) {
  std::vector<FilaCancelada> filas = lista("2021-06-01", "2021-06-30");
  ASSERT_EQ(filas.size(), 4u);
  std::vector<std::string> preguntas;
  auto consulta = [&](const DatosConsultaSAT& d) {
    preguntas.push_back(d.rfcEmisor + "|" + d.rfcReceptor + "|" + d.total.toFixed(2) + "|" + d.uuid);
    auto ws = std::make_unique<WS_SAT>(DatosPAC{});  // no address: a failed query
    if (d.uuid.ends_with("4")) return ws;
    ws->GetResponse({"S - Comprobante obtenido satisfactoriamente.", "No cancelable", "Cancelado",
                     "Cancelado sin aceptación", "200"});
    return ws;
  };
  // There is no cancel flag and no progress callback. The return value counts the rows queried,
  // including the one that failed.
  EXPECT_EQ(consultarSATCanceladas(filas, "EKU9003173C9", nullptr, {}, consulta), 4u);
  // The first question is about the first row, 000002. It is laid out as
  // issuer|receiver|total|UUID.
  EXPECT_EQ(preguntas.front(), "EKU9003173C9|URE180429TM6|116.00|AAAAAAAA-0000-0000-0000-000000000002");
  EXPECT_EQ(filas[0].estatusSAT, "Cancelado");
  EXPECT_EQ(filas[0].estatusCFDi, "Cancelado sin aceptación");
  // 000004 is last because its cancellation date, 06-20, is the latest.
  EXPECT_EQ(filas[3].folio, "000004");
  EXPECT_EQ(filas[3].estatusSAT, "SAT no disponible");
  EXPECT_EQ(filas[3].estatusCFDi, "");

  // Cancelled after the second row: the rest is not asked.
  std::vector<FilaCancelada> otra = lista("2021-06-01", "2021-06-30");
  // The progress callback raises the flag after the second row. The loop checks it before the next
  // query, so exactly two rows are asked.
  std::atomic<bool> cancelar{false};
  std::vector<size_t> avance;
  const size_t hechas = consultarSATCanceladas(
      otra, "EKU9003173C9", &cancelar,
      [&](size_t n, size_t total) {
        // Each call is encoded as n*10+total: 14 means row 1 of 4 and 24 means row 2 of 4. No
        // third call follows.
        avance.push_back(n * 10 + total);
        if (n == 2) cancelar = true;
      },
      consulta);
  EXPECT_EQ(hechas, 2u);
  EXPECT_EQ(avance, (std::vector<size_t>{14, 24}));
  EXPECT_EQ(otra[2].estatusSAT, "");
}

}  // namespace
}  // namespace noravik::cfdi_services
