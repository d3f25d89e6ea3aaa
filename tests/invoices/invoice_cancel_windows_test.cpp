// The desktop side of a cancellation, offscreen: the substitute picker and what the desktop fills in.
#include <gtest/gtest.h>

#include <cstdlib>

#include "documents/substitute_picker.h"
#include "gui_app.h"
#include "invoices/invoice_cancel_ui.h"
#include "ui/user_rights.h"
#include "window_test_fixture.h"

namespace noravik::invoices {
namespace {

// Drives two offscreen desktop cancellation pieces after starting the shared GUI app. The
// substitute picker is checked for its row text and for the invoice it hands back on accept or
// reject. desktopCancelServices is checked, for each user level, for the user and dialog callbacks
// it fills in.
TEST(CancelWindows, TheSubstitutePickerHandsBackTheChosenInvoiceOnlyWhenAccepted) {
  noravik::testing::guiApp();
  const std::vector<documents::CandidatoSustituto> candidatos = {
      {"A", "000103", "0E5F0B25-D8F4-4D1A-9F63-6A1F4C1C3C11", "AD662D33-6934-459C-A128-BDF0393F0F44",
       core::Date(2021, 6, 5), core::Decimal::fromText("1160.5"), "A"},
      {"A", "000102", "5FB2822E-396D-4725-8521-CDC4BDD20CCF", "", core::Date(2021, 6, 4),
       core::Decimal::fromText("116"), "A"}};
  documents::TEligeSustituto picker(candidatos);
  ASSERT_EQ(picker.oLista->rowCount(), 2);
  EXPECT_EQ(picker.oLista->item(0, 1)->text(), "000103");
  // Dates show as day/month/year, so Date(2021, 6, 5) appears as "05/06/2021".
  EXPECT_EQ(picker.oLista->item(0, 2)->text(), "05/06/2021");
  // 1160.5 is shown with a thousands comma and two decimals; trimmed() drops any padding.
  EXPECT_EQ(picker.oLista->item(0, 3)->text().trimmed(), "1,160.50");
  if (const char* dir = std::getenv("NORAVIK_SCREENSHOTS"))
    picker.grab().save(QString::fromUtf8(dir) + "/elige-sustituto.png");
  EXPECT_FALSE(picker.elegido()) << "nothing before it is accepted";
  picker.oLista->selectRow(1);
  picker.accept();
  // Accepting with row 1 selected yields the second candidate, folio 000102.
  ASSERT_TRUE(picker.elegido());
  EXPECT_EQ(picker.elegido()->folio, "000102");
  // Rejecting clears the choice, even after an earlier accept.
  picker.reject();
  EXPECT_FALSE(picker.elegido());
}

TEST(CancelWindows, TheDesktopFillsTheLoggedInUserAndTheBoxes) {
  noravik::testing::guiApp();
  struct Caso {
    int level;
    std::set<int> granted;
    bool general, cancela, antiguas;
  };
  // Level 5 gets both cancel rights with nothing granted, while level 2 without grants gets none;
  // only level 1 is general.
  const Caso casos[] = {{1, {kDerechoCancelarDocumentos}, true, true, false},
                        {3, {kDerechoCancelarDocumentos, kDerechoCancelarOtroDia}, false, true, true},
                        {2, {}, false, false, false},
                        {5, {}, false, true, true}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.level);
    ui::installUserRights(noravik::testing::TestRights::ofLevel(c.level, c.granted));
    cfdi_services::ContextoCfdi ctx;
    CancelServices s;
    // cfdi must point at ctx, since the dialog hooks checked below land in ctx.dialogos.
    s.cfdi = &ctx;
    desktopCancelServices(nullptr, s);
    EXPECT_EQ(s.user.nombre, c.level == 5 ? "SUPERVISOR" : "CAJA");
    EXPECT_EQ(s.user.general, c.general);
    EXPECT_EQ(s.user.derecho(kDerechoCancelarDocumentos), c.cancela);
    EXPECT_EQ(s.user.derecho(kDerechoCancelarOtroDia), c.antiguas);
    EXPECT_TRUE(ctx.dialogos.pregunta && ctx.dialogos.alto && ctx.dialogos.informa);
    EXPECT_TRUE(s.motivo && s.solicitud);
  }
  // Clears the global rights so later tests do not inherit the last case's user.
  ui::installUserRights(nullptr);
}

}  // namespace
}  // namespace noravik::invoices
