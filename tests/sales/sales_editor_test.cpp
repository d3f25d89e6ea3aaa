/*
 * Tests SalesEditor over an installed company's Clientes table: the customer exit, the grid keys
 * on the lines, the price and discount rules, and the save button state. SetUp adds three
 * customers whose STATUS values lead to acceptance, suspension and cancellation. It then routes
 * shown messages into a vector before the editor is built. Tests replace the editor's callbacks
 * (commitEditor, hasRight, authorise) to stand in for the grid and the user. TearDown clears the
 * message hook before releasing the editor and the company.
 */
#include "sales/sales_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/logs/message_hook.h"
#include "sales_testing.h"

namespace noravik::sales {
namespace {

using core::Decimal;
using testing::dec;

// The editor over an installed company's customers, with the messages it shows collected.
class SalesEditorTest : public testing::CompanyTest {
 protected:
  void SetUp() override {
    CompanyTest::SetUp();
    clientes = open("Clientes");
    addCustomer("00012", "A", "CONSTRUCTORA DEL NORTE SA DE CV", "CNO010101AB1", true, "0");
    addCustomer("00013", "S", "SUSPENDIDO", "XAXX010101000", false, "0");
    addCustomer("00014", "B", "DE BAJA", "XAXX010101000", false, "0");
    // The hook is set before the editor exists, so any message shown from construction on is
    // collected.
    foundation::setMessageHook(
        [this](std::string_view, std::string_view text) { messages.push_back(std::string(text)); });
    editor = std::make_unique<SalesEditor>(clientes);
  }
  void TearDown() override {
    foundation::setMessageHook({});
    editor.reset();
    CompanyTest::TearDown();
  }
  void addCustomer(const char* clave, const char* status, const char* nombre, const char* rfc, bool retIva,
                   const char* retIvaTasa) {
    ASSERT_TRUE(clientes->FastAddNew());
    clientes->FieldPut("CLAVE", std::string(clave));
    clientes->FieldPut("STATUS", std::string(status));
    clientes->FieldPut("NOMBRE", std::string(nombre));
    clientes->FieldPut("RFC", std::string(rfc));
    clientes->FieldPut("COLONIA", std::string("CENTRO"));
    // A padded, semicolon-separated list; the editor takes the first address, trimmed.
    clientes->FieldPut("CORREOS", std::string(" pagos@norte.mx ; otro@norte.mx"));
    clientes->FieldPut("RET_IVA", retIva);
    clientes->FieldPut("RET_IVATAS", dec(retIvaTasa));
    clientes->FastUpdate();
  }
  SalesLine line(const char* cantidad, const char* precio) {
    SalesLine l = PARTIDANUEVA(dec(cantidad));
    l.codigo = "84111506";
    l.descripcion = "Servicio";
    // Price and net price are set alike, so no recalculation is needed before the first total.
    l.precio = l.precioNeto = dec(precio);
    l.tasaIVA = dec("16");
    return l;
  }

  std::shared_ptr<data::TDBFDataSet> clientes;
  std::unique_ptr<SalesEditor> editor;
  std::vector<std::string> messages;
};

TEST_F(SalesEditorTest, TheCustomerExitZeroFillsTheKeyAndTakesTheCustomerOrTellsWhyNot) {
  editor->doc.aPartidas = {line("1", "1000"), line("2", "50")};
  EXPECT_EQ(SalesEditor::customerKey("12"), "00012");
  // Three outcomes: true takes the customer; false refuses it and shows one message; an empty
  // optional, for an unknown or empty key, shows nothing.
  EXPECT_EQ(editor->ClienteExit("12"), std::optional<bool>(true));
  EXPECT_EQ(editor->cliente.clave, "00012");
  EXPECT_EQ(editor->cliente.colonia, "CENTRO");
  EXPECT_EQ(editor->cliente.correo, "pagos@norte.mx");
  EXPECT_TRUE(editor->lClienteOk);
  EXPECT_TRUE(editor->lRFCMoral);
  // The name is cut to 20 characters and "..." is appended.
  EXPECT_EQ(editor->caption("00077"), ":00077 :CONSTRUCTORA DEL NOR...");
  // Retains IVA with no rate of its own: two thirds of 16 on every line, and the totals follow.
  for (const SalesLine& l : editor->doc.aPartidas) EXPECT_EQ(l.tasaRetIVA, dec("10.6667"));
  EXPECT_EQ(editor->doc.totals.ivaRetenido, dec("117.34"));  // 106.67 + 10.67
  EXPECT_TRUE(messages.empty());

  const struct {
    const char* typed;
    std::optional<bool> answer;
    const char* message;
  } refused[] = {
      {"13", false, "El Cliente se encuentra Suspendido."},
      {"14", false, "El Cliente se encuentra dado de Baja."},
      {"99", std::nullopt, nullptr},
      {"", std::nullopt, nullptr},
  };
  for (const auto& c : refused) {
    // Each case starts from an accepted customer, so the checks below prove the refusal clears it.
    ASSERT_EQ(editor->ClienteExit("12"), std::optional<bool>(true));
    messages.clear();
    EXPECT_EQ(editor->ClienteExit(c.typed), c.answer) << c.typed;
    EXPECT_FALSE(editor->lClienteOk) << c.typed;
    EXPECT_TRUE(editor->cliente.nombre.empty() && editor->cliente.colonia.empty()) << c.typed;
    EXPECT_EQ(messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{})
        << c.typed;
  }
}

TEST_F(SalesEditorTest, GridKeysReadTheCommittedEditorAndRespectLockedLines) {
  editor->doc.aPartidas = {line("1", "100"), line("1", "10")};
  editor->doc.nLinea = 1;
  std::optional<Decimal> typed;  // a quantity still in the cell editor
  // The grid keys call this first, so a quantity still typed in the cell counts before the step is
  // applied.
  editor->commitEditor = [&] {
    if (typed) editor->doc.aPartidas[0].cantidad = *typed;
    typed.reset();
  };
  EXPECT_FALSE(editor->BrwPartidasRestaCantidad());  // stops at 1
  EXPECT_EQ(editor->doc.aPartidas[0].cantidad, dec("1"));
  EXPECT_TRUE(editor->BrwPartidasSumaCantidad());
  EXPECT_EQ(editor->doc.aPartidas[0].cantidad, dec("2"));
  typed = dec("5");
  EXPECT_TRUE(editor->BrwPartidasSumaCantidad());
  // The typed 5 is committed, then the key adds one.
  EXPECT_EQ(editor->doc.aPartidas[0].cantidad, dec("6"));
  EXPECT_EQ(editor->doc.totals.total, dec("707.6"));  // (600 + 10) x 1.16

  editor->doc.aPartidas[0].editable = false;
  // A line marked not editable is kept, and the key reports false.
  EXPECT_FALSE(editor->BrwPartidasEliminar());
  EXPECT_EQ(editor->doc.aPartidas.size(), 2u);

  // With the setting on, a user holding right 265 needs a supervisor.
  foundation::ZSETAPPDATA("DEFAULT_PermisoEliminaPartida", true);
  editor->hasRight = [](int right) { return right == 265; };
  bool granted = false;
  std::vector<int> asked;
  editor->authorise = [&](std::string_view prompt, int right) {
    EXPECT_EQ(prompt, "Solicite Autorización para Eliminar Partida de Venta");
    asked.push_back(right);
    return granted;
  };
  editor->doc.nLinea = 2;
  // The editor asks for right 266 on each attempt. A refusal leaves both lines in place.
  EXPECT_FALSE(editor->BrwPartidasEliminar());
  granted = true;
  EXPECT_TRUE(editor->BrwPartidasEliminar());
  EXPECT_EQ(asked, (std::vector<int>{266, 266}));
  EXPECT_EQ(editor->doc.aPartidas.size(), 1u);
  // Removing the last line moves the current line back to 1; the total becomes 600 × 1.16 = 696.
  EXPECT_EQ(editor->doc.nLinea, 1);
  EXPECT_EQ(editor->doc.totals.total, dec("696"));
}

TEST_F(SalesEditorTest, PricesTheTaxesIncludedSwitchAndDiscountRules) {
  editor->doc.aPartidas = {line("2", "100")};
  editor->doc.nLinea = 1;
  editor->doc.CalculaTotal();
  EXPECT_FALSE(editor->BrwPartidasCambiaPrecio(dec("50")));  // neither MODIPRECIO nor right 199
  // With the IVA switch off, the dialog shows the price with IVA added: 100 becomes 116.
  EXPECT_EQ(editor->precioDialogo(dec("100")), dec("116"));

  // Turning the switch on makes the net price include IVA; the total stays 2 × 116 = 232.
  editor->CkBIVAChange(true);
  EXPECT_EQ(editor->doc.aPartidas[0].precioNeto, dec("116"));
  EXPECT_EQ(editor->doc.totals.total, dec("232"));
  EXPECT_EQ(editor->precioDialogo(dec("116")), dec("100"));

  editor->modiPrecio = true;
  // The price is kept to two decimals, 50, and the total follows: 50 × 1.16 = 116.
  EXPECT_TRUE(editor->BrwPartidasCambiaPrecio(dec("50.004")));
  EXPECT_EQ(editor->doc.aPartidas[0].precio, dec("50"));
  EXPECT_EQ(editor->doc.totals.total, dec("116"));

  editor->CkBIVAChange(false);
  editor->doc.aPartidas[0].costo = dec("45");
  // 5% off 50 leaves 47.5, above the cost of 45. 15% leaves 42.5, below it, so the line's code and
  // description are returned and one message is shown.
  EXPECT_EQ(editor->CalcValidaDescto(dec("5")), "");
  EXPECT_EQ(editor->CalcValidaDescto(dec("15")), "Precio de Venta menor al Costo\r\n84111506 - Servicio\r\n");
  EXPECT_EQ(messages.size(), 1u);
  editor->doc.aPartidas[0].descuentoPermitido = false;
  // A line that does not allow discounts is not checked.
  EXPECT_EQ(editor->CalcValidaDescto(dec("15")), "");
}

TEST_F(SalesEditorTest, TheSaveButtonWaitsForACustomerAndATotal) {
  editor->doc.aPartidas = {line("1", "0")};
  editor->doc.CalculaTotal();
  ASSERT_EQ(editor->ClienteExit("12"), std::optional<bool>(true));
  // The customer is accepted, but a zero total still keeps saving off.
  EXPECT_FALSE(editor->BtnGrabarCheckState());  // total 0
  editor->doc.aPartidas[0].precio = dec("10");
  // The price was changed directly on the line, so the totals are recalculated before the check.
  editor->recalculate();
  EXPECT_TRUE(editor->BtnGrabarCheckState());
  editor->lConsulta = true;
  // Query mode turns saving off even with a customer and a total.
  EXPECT_FALSE(editor->BtnGrabarCheckState());
}

}  // namespace
}  // namespace noravik::sales
