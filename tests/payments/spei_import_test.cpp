/*
 * Checks that a SPEI transfer receipt read with readSpei and applied with applySpei fills a
 * Payment and a SpeiShown, and that bad files change nothing. The fixture writes small SAT
 * catalogs to a temporary folder and opens a CatalogStore on them. catalogBankRfc turns that store
 * into the bank lookup readSpei uses. Each case starts from a payment holding marker values, so a
 * test can tell which fields the import replaced and which it left alone.
 */
#include "payments/spei_import.h"

#include <gtest/gtest.h>

#include <string>

#include "data/catsat_store.h"
#include "platform/core/error.h"
#include "support/sat_catalog_files.h"
#include "support/test_support.h"

namespace noravik::payments {
namespace {

// A transfer receipt with `tercero` attributes after the date, and the parties' elements.
std::string spei(const std::string& fecha, const std::string& hora, const std::string& beneficiario,
                 const std::string& ordenante, const std::string& prologue = {}) {
  // Only the date, the time, the two party fragments and an optional DOCTYPE prologue vary;
  // accounts, seal, certificate, chain, concept and amount are fixed, so every case expects the
  // same values for them.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + prologue + "<SPEI_Tercero FechaOperacion=\"" + fecha +
         "\" Hora=\"" + hora +
         "\" ClaveSPEI=\"40012\" sello=\"c2VsbG8=\" numeroCertificado=\"00001000000504465028\" "
         "cadenaCDA=\"||1|14062026|...||\">"
         "<Beneficiario " +
         beneficiario +
         " Cuenta=\"012180001234567891\" Concepto=\"PAGO FACTURA A42\" "
         "MontoPago=\"1160.00\"/>"
         "<Ordenante " +
         ordenante + " Cuenta=\"002180009876543210\"/></SPEI_Tercero>";
}

class Spei : public ::testing::Test {
 protected:
  void SetUp() override {
    // The catalogs are written first because the store below is opened on that folder, with its
    // cache file beside it.
    noravik::testing::satWriteCatalogs(dir.path() / "catSAT", noravik::testing::satSmallCatalogs());
    catalogs = std::make_shared<data::CatalogStore>(dir.path() / "catSAT", dir.path() / "cache.sqlite");
  }
  // The payment as a page holds it before the import, and after importing `text`.
  Payment imported(const std::string& text, SpeiShown& shown) {
    // Markers: fecha, hora, bancoOrdenante and ctaBeneficiario start set, so a test sees whether
    // the import overwrote them; bancoBeneficiario starts empty.
    Payment p;
    p.fecha = core::Date(2026, 6, 1);
    p.hora = "09:00:00";
    p.banco.bancoOrdenante = "ANTES";
    p.banco.ctaBeneficiario = "ANTES";
    applySpei(readSpei(text, catalogBankRfc(catalogs)), p, shown);
    return p;
  }

  noravik::testing::TempDir dir;
  std::shared_ptr<data::CatalogStore> catalogs;
};

// The RFCs in the file are not kept: each comes from the catalog by bank name, without regard to
// case, e.g. BBVA Bancomer gives BBA830831LJ2. A party with no RFC attribute gets neither RFC nor
// bank, while RFC="ND" still lets its bank be read. A fraction of a second is cut, and an
// impossible date or time leaves 2026-06-01 09:00:00.
TEST_F(Spei, ValuesGoToTheirFieldsAndTheRfcsAreTheBanks) {
  struct Case {
    const char* what;
    std::string text;
    core::Date fecha;
    const char* hora;
    const char* rfcBen;
    const char* bancoBen;
    const char* rfcOrd;
    const char* bancoOrd;
  } cases[] = {
      {"valid",
       spei("2026-06-14", "10:15:30", R"(RFC="XAXX010101000" BancoReceptor="BBVA Bancomer")",
            R"(RFC="GODE561231GR8" BancoEmisor="Banamex")"),
       core::Date(2026, 6, 14), "10:15:30", "BBA830831LJ2", "BBVA Bancomer", "BNM840515VB1", "Banamex"},
      {"party without RFC: its bank is not read",
       spei("2026-06-14", "10:15:30", R"(BancoReceptor="BBVA Bancomer")",
            R"(RFC="ND" BancoEmisor="BANCO DESCONOCIDO")"),
       core::Date(2026, 6, 14), "10:15:30", "", "", "", "BANCO DESCONOCIDO"},
      {"fraction of a second cut",
       spei("2026-06-14", "10:15:30.123", R"(RFC="ND" BancoReceptor="bbva bancomer")",
            R"(RFC="ND" BancoEmisor="Banamex")"),
       core::Date(2026, 6, 14), "10:15:30", "BBA830831LJ2", "bbva bancomer", "BNM840515VB1", "Banamex"},
      {"impossible date and time",
       spei("2024-02-30", "25:00:00", R"(RFC="ND" BancoReceptor="BBVA Bancomer")",
            R"(RFC="ND" BancoEmisor="Banamex")"),
       core::Date(2026, 6, 1), "09:00:00", "BBA830831LJ2", "BBVA Bancomer", "BNM840515VB1", "Banamex"},
  };
  for (const Case& c : cases) {
    SpeiShown shown;
    const Payment p = imported(c.text, shown);
    EXPECT_EQ(p.fecha, c.fecha) << c.what;
    EXPECT_EQ(p.hora, c.hora) << c.what;
    EXPECT_EQ(p.banco.rfcEmisorCtaBen, c.rfcBen) << c.what;
    EXPECT_EQ(p.banco.bancoBeneficiario, c.bancoBen) << c.what;
    EXPECT_EQ(p.banco.rfcEmisorCtaOrd, c.rfcOrd) << c.what;
    // An empty expected bank means the import must leave the marker set by imported().
    EXPECT_EQ(p.banco.bancoOrdenante, std::string(c.bancoOrd).empty() ? "ANTES" : c.bancoOrd) << c.what;
    EXPECT_EQ(p.banco.ctaBeneficiario, "012180001234567891") << c.what;
    EXPECT_EQ(p.banco.ctaOrdenante, "002180009876543210") << c.what;
    EXPECT_EQ(p.banco.selloPago, "c2VsbG8=") << c.what;
    EXPECT_EQ(p.banco.certPago, "00001000000504465028") << c.what;
    EXPECT_EQ(p.banco.cadPago, "||1|14062026|...||") << c.what;
    EXPECT_EQ(shown.claveSpei, "40012") << c.what;
    EXPECT_EQ(shown.concepto, "PAGO FACTURA A42") << c.what;
    // The file's 1160.00 equals 1160 because Decimal compares across scales.
    EXPECT_EQ(shown.monto, core::Decimal::fromText("1160")) << c.what;
  }
}

// Files that are no transfer receipt, or that declare entities (an outside file, a billion laughs),
// are refused whole: nothing is fetched or expanded and the payment keeps what it had.
TEST_F(Spei, BadFilesAreRefusedWholeWithoutFetchingOrExpandingAnything) {
  // A readable file the outside entity points at; its text must never reach an error.
  const std::string secret = (dir.path() / "secreto.txt").string();
  noravik::testing::writeFile(dir.path() / "secreto.txt", "NO DEBE LEERSE");
  std::string laughs = "<!DOCTYPE SPEI_Tercero [<!ENTITY a \"jajajajaja\">";
  // Each entity from b to j repeats the one before ten times, so &j; would expand to 10^9 copies
  // of the 10-character a, 10^10 characters.
  for (char c = 'b'; c <= 'j'; ++c) {
    laughs += std::string("<!ENTITY ") + c + " \"";
    for (int i = 0; i < 10; ++i) laughs += std::string("&") + static_cast<char>(c - 1) + ";";
    laughs += "\">";
  }
  laughs += "]>";
  const std::string parties = R"(RFC="ND" BancoReceptor="BBVA Bancomer")";
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"an outside entity", spei("2026-06-14", "10:15:30", R"(RFC="ND" BancoReceptor="&xxe;")", parties,
                                 "<!DOCTYPE SPEI_Tercero [<!ENTITY xxe SYSTEM \"file://" + secret + "\">]>")},
      {"a billion laughs",
       spei("2026-06-14", "10:15:30", R"(RFC="ND" BancoReceptor="&j;")", parties, laughs)},
      {"not XML", "SPEI 2026-06-14 10:15:30"},
      {"another document", "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\"/>"},
  };
  for (const Case& c : cases) {
    SpeiShown shown;
    Payment p;
    p.banco.bancoBeneficiario = "ANTES";
    try {
      // readSpei must throw, so applySpei never runs and the payment keeps its marker.
      applySpei(readSpei(c.text, catalogBankRfc(catalogs)), p, shown);
      ADD_FAILURE() << c.what << ": read";
    } catch (const core::Error& e) {
      EXPECT_EQ(e.description(), "El archivo no es un comprobante de transferencia SPEI.") << c.what;
      // The message must not carry the file's text, which shows the entity was never fetched.
      EXPECT_EQ(std::string(e.what()).find("NO DEBE"), std::string::npos) << c.what;
    }
    EXPECT_EQ(p.banco.bancoBeneficiario, "ANTES") << c.what;
  }
  noravik::testing::writeFile(dir.path() / "transferencia.xml",
                              spei("2026-06-14", "10:15:30", parties, parties));
  // readSpeiFile reads the receipt from disk, and an empty bank lookup does not stop the time from
  // being read.
  EXPECT_EQ(readSpeiFile(dir.path() / "transferencia.xml", {}).hora, "10:15:30");
  EXPECT_THROW(readSpeiFile(dir.path() / "no-existe.xml", {}), core::Error);
}

}  // namespace
}  // namespace noravik::payments
