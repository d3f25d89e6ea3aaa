#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "transfer_fixture.h"

namespace noravik::transfers::testing {
namespace {

using invoices::testing::makeDraft;

// The error a save throws, or an empty one when it saved.
core::Error saveError(TransferStore& store, TransferDraft& d) {
  try {
    store.save(d);
  } catch (const core::Error& e) {
    return e;
  }
  return core::Error("");
}

// A direct transfer: the folio shown is the one taken, lines of no quantity are left out and the
// rest numbered from 1, and the header, its CFDI row of type "T" (use S01), the shipping address
// and the lines are written.
TEST_F(TransferTest, ADirectTransferWritesHeaderCfdiRowAddressAndLines) {
  EXPECT_EQ(transfers->previewFolio(), std::make_pair(std::string("T"), std::string("000001")));
  TransferDraft d = directDraft(
      {directLine("MONT-1", "2"), directLine("VACIA", "0"), directLine("CAJA-9", "1.5", "Cajas")});
  d.comentario = "Entrega en bodega";
  d.direccion = [](data::TDBFDataSet& row) {
    row.FieldPut("CALLE", "Av. Universidad 10");
    row.FieldPut("CODPOSTAL", "86991");
  };
  const SavedTransfer saved = transfers->save(d);
  EXPECT_EQ(saved.folio, "000001");
  EXPECT_EQ(d.folio, "000001");
  EXPECT_EQ(folTraslado(), "000001");
  EXPECT_EQ(dumpTransfer("000001"),
            "Traslado A cli=00010 2026-06-15 P v=1.0 docto=d:- cfd=2TT uso=S01 rel=: com=Entrega en bodega "
            "canc=:\n"
            "CFDDocs XXX S01 rel=:\n"
            "Direccns Av. Universidad 10 86991\n"
            "TrasPar 00001 MONT-1 2 Pieza 24101500 H87 Montacargas\n"
            "TrasPar 00002 CAJA-9 1.5 Pieza 24101500 H87 Cajas\n");
  TransferDraft e = directDraft({directLine("MONT-1", "1")});
  EXPECT_EQ(transfers->save(e).folio, "000002");
  expectTransfersWhole(1);
}

// From a stamped invoice: its lines with their SAT keys, its customer, and its UUID related by "05".
TEST_F(TransferTest, ATransferFromAnInvoiceCarriesItsLinesAndRelatesItsUuid) {
  const std::string folio = stampedInvoice(makeDraft("00010", 'R', {{"01010101", "3", "100", "Cuadernos"}}));
  TransferDraft d = invoiceDraft(folio);
  ASSERT_EQ(d.lines.size(), 1u);
  EXPECT_EQ(d.lines[0].precio, dec("100"));
  transfers->save(d);
  const std::string dump = dumpTransfer("000001");
  EXPECT_NE(dump.find("docto=f:A-" + folio), std::string::npos) << dump;
  EXPECT_NE(dump.find("rel=05:6F0C1C3A-0000-4000-8000-000000" + folio), std::string::npos) << dump;
  EXPECT_NE(dump.find("TrasPar 00001  3 Pieza 01010101 H87 Cuadernos"), std::string::npos) << dump;
  expectTransfersWhole(1);
}

// Every refusal, and a step that fails, writes nothing and takes no folio.
TEST_F(TransferTest, RefusedOrFailedTransfersWriteNothing) {
  const std::string cancelled = stampedInvoice(makeDraft("00010", 'C', {{"01010101", "1", "10"}}));
  {
    auto f = open("Facturas");
    f->GoBottom();
    ASSERT_TRUE(f->Edit());
    f->FieldPut("STATUS", "C");
    ASSERT_TRUE(f->Update(true));
  }
  invoices::InvoiceDraft plain = makeDraft("00010", 'C', {{"01010101", "1", "10"}});
  const std::string unstamped = store->save(plain).folio;
  for (const auto& [folio, message] :
       {std::pair{cancelled, "El Documento se encuentra Cancelado."},
        std::pair{unstamped, "El Documento es Fiscal Digital y no Cuenta con Timbrado."},
        std::pair{std::string("999999"), "No existe la factura A999999."}}) {
    try {
      transfers->invoice("A", folio);
      ADD_FAILURE() << folio << " was accepted";
    } catch (const core::Error& e) {
      EXPECT_EQ(e.description(), message);
    }
  }

  const auto with = [](std::function<void(TransferLine&)> change) {
    TransferLine l = directLine("MONT-1", "1");
    change(l);
    return l;
  };
  const struct {
    const char* name;
    std::vector<TransferLine> lines;
    std::string cliente;
    std::string message;
  } cases[] = {
      {"no lines", {directLine("MONT-1", "0")}, "00010", "El Documento no Contiene Partidas."},
      {"no code",
       {with([](TransferLine& l) { l.codigo = " "; })},
       "00010",
       "Indique un Código de Artículo.\r\nVerifíque y Corrija."},
      {"no unit",
       {with([](TransferLine& l) { l.unidad.clear(); })},
       "00010",
       "El dato Unidad de Medida no puede estar vacío.\r\nVerifíque y Corrija."},
      {"SAT product key",
       {with([](TransferLine& l) { l.claveProdServ = "2410"; })},
       "00010",
       "La Clave de Producto o Servicio debe tener 8 dígitos."},
      {"SAT unit key",
       {with([](TransferLine& l) { l.claveUnidad = "QQ9"; })},
       "00010",
       "Clave de Unidad de Medida Inexistente."},
      {"no customer", {directLine("MONT-1", "1")}, "", "Indique el Cliente del Traslado."},
      {"unknown customer", {directLine("MONT-1", "1")}, "99999", "No existe el cliente 99999."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransferDraft d = directDraft(c.lines, c.cliente);
    EXPECT_EQ(saveError(*transfers, d).description(), c.message);
  }

  // A step that fails gives everything back: no row, the folio not used, the draft as it was.
  for (const SaveStep failing : {SaveStep::Encabezado, SaveStep::Direccion, SaveStep::Partidas}) {
    SCOPED_TRACE(saveStepName(failing));
    TransferStoreOptions o = transferOptions();
    o.onStep = [failing](SaveStep s) {
      if (s == failing) throw core::Error("disco lleno");
    };
    TransferStore failing_store(source, o);
    TransferDraft d = directDraft({directLine("MONT-1", "1")});
    d.direccion = [](data::TDBFDataSet& row) { row.FieldPut("CALLE", "Calle 1"); };
    EXPECT_EQ(saveError(failing_store, d).description(), "disco lleno");
    EXPECT_TRUE(d.folio.empty());
  }
  EXPECT_EQ(count("Traslado"), 0u);
  EXPECT_EQ(count("TrasPar"), 0u);
  EXPECT_EQ(folTraslado(), "000000");
  expectTransfersWhole(1);
}

// The provider's folios do not skip the lock: two stations get two folios.
TEST_F(TransferTest, WithTheProvidersFoliosTheFolioIsStillTakenUnderTheLock) {
  foundation::ZSETAPPDATA("CFD_FoliosPAC", "Si");
  TransferDraft a = directDraft({directLine("MONT-1", "1")});
  TransferDraft b = directDraft({directLine("MONT-1", "1")});
  EXPECT_EQ(transfers->save(a).folio, "000001");
  EXPECT_EQ(transfers->save(b).folio, "000002");
  expectTransfersWhole(1);
}

}  // namespace
}  // namespace noravik::transfers::testing
