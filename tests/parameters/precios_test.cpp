/*
 * Tests TSysPrecios, the page that edits price captions, margins and the sales price in
 * Params.dbf, and some INI entries. SetUp builds a Params record with five of the six captions and
 * margins, a sales price of 1 and an invoice folio. type() sets a field's text and emits
 * textEdited, as typing would. stored() reads fields back through Python's dbfread with the cp1252
 * encoding, so accented captions compare correctly.
 */
#include "parameters/precios.h"

#include "child_process.h"
#include "foundation/settings/ini_file.h"
#include "parameters_fixture.h"

namespace noravik::parameters {
namespace {

using namespace testing;
using noravik::testing::writeFile;

// Params with five of the six prices (no PRECIO5/UTIL5), the sales price and an invoice folio.
class PreciosTest : public CompanyTest {
 protected:
  void SetUp() override {
    CompanyTest::SetUp();
    // PRECIOVTA is one numeric digit: the chosen price's number, not the list index.
    std::vector<dbf::FieldSpec> fields = {{"FOLFACTURA", 'C', 6, 0}, {"PRECIOVTA", 'N', 1, 0}};
    // No PRECIO5 column, so its caption control must be disabled.
    for (const char* p : {"PRECIO1", "PRECIO2", "PRECIO3", "PRECIO4", "PRECIOMIN"})
      fields.push_back({p, 'C', 15, 0});
    // Margins are numeric with four decimals.
    for (const char* u : {"UTIL1", "UTIL2", "UTIL3", "UTIL4", "UTILMINIMO"}) fields.push_back({u, 'N', 8, 4});
    auto p = dbf::Table::create(datos() / "Params.dbf", fields);
    p->append();
    p->setValue("FOLFACTURA", std::string("000041"));
    p->setValue("PRECIO1", std::string("Público"));
    p->setValue("UTIL1", core::Value(core::Decimal::fromText("25")));
    p->setValue("UTIL2", core::Value(core::Decimal::fromText("12.5")));
    // Price 1 is combo index 0; the first test picks index 1 and expects "2" stored.
    p->setValue("PRECIOVTA", core::Value(core::Decimal(1)));
    p->close();
  }

  fs::path ini() const { return root() / "Noravik.Ini"; }

  std::unique_ptr<TSysPrecios> page() {
    for (const auto& p : paginasParametros())
      if (p.clase == "TSysPrecios")
        return std::make_unique<TSysPrecios>(p, ini(), root() / "SAT" / "SAT.VQ", datos());
    ADD_FAILURE() << "no prices page";
    return nullptr;
  }

  // The stored fields of the Params row, as dbfread reads them.
  std::string stored(const std::string& field) const {
    const std::string script =
        "import sys\nfrom dbfread import DBF\nprint(list(DBF(sys.argv[1], "
        "encoding='cp1252'))[0][sys.argv[2]])\n";
    const auto r = noravik::testing::runCommand(
        {noravik::testing::systemPython(), "-c", script, (datos() / "Params.dbf").string(), field});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output.substr(0, r.output.find('\n'));
  }

  static void type(QLineEdit* e, const char* text) {
    e->setText(QString::fromUtf8(text));
    // setText alone does not emit textEdited, and the page notices an edit by that signal, so it
    // is emitted here.
    emit e->textEdited(e->text());
  }
};

TEST_F(PreciosTest, AplicarWritesTheEditedFieldsAndLeavesWhatAnotherStationMoved) {
  ScopedUser user("ANA", true, {131});
  auto answers = answerAll(1);
  auto w = page();
  EXPECT_EQ(w->oCaptions[0]->text().toStdString(), "Público");
  // An empty PRECIO2 shows its default caption "Precio 2".
  EXPECT_EQ(w->oCaptions[1]->text().toStdString(), "Precio 2");  // empty: its default caption
  EXPECT_EQ(w->oMargins[1]->text().toStdString(), "12.5");

  // Another station issues an invoice while the page is open.
  const pid_t child = noravik::testing::spawn([&] {
    auto t = dbf::Table::open(datos() / "Params.dbf");
    t->lockRecord(1);
    t->goTo(1);
    t->setValue("FOLFACTURA", std::string("000042"));
    t->flushRecord();
    t->commit();
  });
  ASSERT_EQ(noravik::testing::waitExit(child), 0);

  type(w->oCaptions[1], "Mayoreo");
  type(w->oMargins[0], "30");
  w->oPrecioVta->setCurrentIndex(1);
  ASSERT_TRUE(w->oAplicar->isEnabled());
  ASSERT_TRUE(w->Save());
  // Save writes only the edited fields, so the other station's folio survives.
  EXPECT_EQ(stored("FOLFACTURA"), "000042");
  EXPECT_EQ(stored("PRECIO1"), "Público");
  EXPECT_EQ(stored("PRECIO2"), "Mayoreo");
  EXPECT_EQ(stored("PRECIO3"), "");  // a default caption left alone stays empty
  // 30 in an N 8,4 column is read back by dbfread as the float 30.0.
  EXPECT_EQ(stored("UTIL1"), "30.0");
  EXPECT_EQ(stored("UTIL2"), "12.5");
  EXPECT_EQ(stored("PRECIOVTA"), "2");
  foundation::TIni written(ini());
  // Save also writes these INI entries, which no test step edited.
  EXPECT_EQ(written.entry("CONFIG", "TasaISH"), "0");
  EXPECT_EQ(written.entry("CONFIG", "TasaIVA"), "0.16");
}

TEST_F(PreciosTest, CaptionsFeedTheListAndMissingOrLockedFieldsCannotBeEdited) {
  {
    ScopedUser user("ANA", true, {131});
    auto w = page();
    EXPECT_FALSE(w->oCaptions[4]->isEnabled());  // Params has no PRECIO5
    EXPECT_EQ(w->oCaptions[4]->text().toStdString(), "Precio 5");
    // Typing a caption renames its item in the sales-price list at once and marks the page
    // changed.
    type(w->oCaptions[2], "Especial");
    // Six items: five caption entries and "Precio Min" last at index 5.
    ASSERT_EQ(w->oPrecioVta->count(), 6);
    EXPECT_EQ(w->oPrecioVta->itemText(2).toStdString(), "Especial");
    EXPECT_EQ(w->oPrecioVta->itemText(5).toStdString(), "Precio Min");
    EXPECT_TRUE(w->lAnyChanged);
  }
  // A user without supervisor level, even with right 131, gets every caption, margin and the sales
  // price disabled.
  ScopedUser general("CAJA", false, {131});
  auto w = page();
  for (size_t i = 0; i < w->oCaptions.size(); ++i) {
    EXPECT_FALSE(w->oCaptions[i]->isEnabled()) << i;
    EXPECT_FALSE(w->oMargins[i]->isEnabled()) << i;
  }
  EXPECT_FALSE(w->oPrecioVta->isEnabled());
}

TEST_F(PreciosTest, AMarginThatIsNoNumberWritesNothing) {
  ScopedUser user("ANA", true, {131});
  auto answers = answerAll(1);
  const std::string before = noravik::testing::readFile(datos() / "Params.dbf");
  auto w = page();
  // The margin is not a number while the caption edit is valid; Save fails as a whole.
  type(w->oMargins[0], "treinta");
  type(w->oCaptions[1], "Mayoreo");
  EXPECT_FALSE(w->Save());
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_NE(shown(answers.asked()[0]).find("no es un número"), std::string::npos);
  // Neither the table nor the INI is touched: the valid caption is not written either.
  EXPECT_EQ(noravik::testing::readFile(datos() / "Params.dbf"), before);
  EXPECT_EQ(noravik::testing::readFile(ini()), "[CONFIG]\r\nNombre=Prueba\r\n");
}

TEST_F(PreciosTest, PriceDecimalsOutsideTheRuleAreRefusedWithTheRuleItself) {
  ScopedUser user("ANA", true, {131});
  auto answers = answerAll(1);
  auto w = page();
  auto* decimals = qobject_cast<QLineEdit*>(w->control("Decimales en Precios:"));
  ASSERT_NE(decimals, nullptr);
  // Each accepted value stays after editing finishes.
  for (const char* ok : {"0", "5", "6"}) {
    decimals->setText(ok);
    emit decimals->editingFinished();
    EXPECT_EQ(decimals->text().toStdString(), ok);
  }
  decimals->setText("7");
  emit decimals->editingFinished();
  // The refused 7 is replaced by 2, not by the last accepted 6, and the message lists the valid
  // values, which leave out 1.
  EXPECT_EQ(decimals->text().toStdString(), "2");
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(shown(answers.asked()[0]), "Valor No Permitido.\r\nValores Válidos: 0, 2, 3, 4, 5, 6");
}

}  // namespace
}  // namespace noravik::parameters
