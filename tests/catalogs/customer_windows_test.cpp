/*
 * Drives the customer catalog windows under a Qt application, on the installed test company with
 * its small SAT catalog. SetUp keeps a Clientes table open and listed in the application data, and
 * each window gets its own clone of it. A ScopedFormDriver callback answers each modal editor by
 * filling the form and returning its result, and hooks answer the questions. What reaches disk is
 * read back with dbfread. The tests cover the address panel and postal-code lookup, the grid
 * views, saving, key and RFC checks, pasting, leaving with changes, rights, and the quick-customer
 * and import dialogs.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <functional>

#include "catalogs/clientes.h"
#include "catalogs/customer_rules.h"
#include "catalogs/direccion.h"
#include "catalogs/edit_clie.h"
#include "catalogs/impo_excel.h"
#include "catalogs/nuevo_directo.h"
#include "customer_fixture.h"
#include "gui_app.h"
#include "question_answers.h"
#include "ui/window_test_fixture.h"

namespace cat = noravik::catalogs;
namespace nt = noravik::testing;
namespace nf = noravik::foundation;
namespace ui = noravik::ui;
namespace data = noravik::data;
using noravik::core::Decimal;
using noravik::core::Value;

namespace {

// Returns the key bound to each combo item, in item order, as text.
std::vector<std::string> boundKeys(const ui::TComboBox& combo) {
  std::vector<std::string> keys;
  for (const auto& v : combo.aItemsBound) keys.push_back(v.asText());
  return keys;
}

class CustomerWindowsTest : public nt::CustomerCompanyTest {
 protected:
  void SetUp() override {
    nt::guiApp();
    CustomerCompanyTest::SetUp();
    startup = open("Clientes");
    nf::APPDATA().openTables.push_back(startup);
  }
  void TearDown() override {
    // The window and its clone are dropped before the base closes every data source.
    window.reset();
    startup.reset();
    CustomerCompanyTest::TearDown();
  }
  void openWindow() {
    window = std::make_unique<cat::TClientes>();
    window->oDataSet = startup->Clone();
    window->New();
    nt::showActive(*window);
    window->oDBBrowse1->setFocus();
  }
  // A customer with a balance, written directly.
  void addWithBalance(const std::string& key, const char* saldo) {
    addCustomers(*startup, {key});
    ASSERT_TRUE(startup->FastEdit());
    startup->FieldPut("SALDO", Value(Decimal::fromText(saldo)));
    // ANUAL is always 700, so a later read shows whether yearly purchases were overwritten.
    startup->FieldPut("ANUAL", Value(Decimal::fromText("700")));
    startup->FastUpdate();
  }

  std::shared_ptr<data::TDBFDataSet> startup;
  std::unique_ptr<cat::TClientes> window;
};

TEST_F(CustomerWindowsTest, PostalCodeLookUpFillsTheFiveCombos) {
  cat::TDireccion panel;
  const cat::AddressCombos c = panel.combos();
  panel.oCodPostal->setText("44100");
  cat::CODPOSTALBUSCAR(c);
  EXPECT_EQ(cat::chosenKey(*c.oCbxPais), "MEX");
  EXPECT_EQ(cat::chosenKey(*c.oCbxEstado), "JAL");
  EXPECT_EQ(cat::chosenKey(*c.oCbxCiudad), "039");
  EXPECT_EQ(cat::chosenKey(*c.oCbxLocalidad), "01");
  // Postal code 44100 fixes the country, state, municipality and locality. It leaves two colonias,
  // with none chosen.
  EXPECT_EQ(boundKeys(*c.oCbxColonia), (std::vector<std::string>{"0001", "0002"}));
  EXPECT_EQ(c.oCbxColonia->currentIndex(), -1);

  // A code the catalog does not know: no state, municipality or locality; the fallback colonia.
  panel.oCodPostal->setText("99999");
  cat::CODPOSTALBUSCAR(c);
  EXPECT_EQ(cat::chosenKey(*c.oCbxPais), "MEX");
  EXPECT_EQ(c.oCbxEstado->currentIndex(), -1);
  EXPECT_EQ(c.oCbxCiudad->count(), 0);
  EXPECT_EQ(c.oCbxLocalidad->count(), 0);
  // The combo holds only the fallback item, which is bound to key 000.
  ASSERT_EQ(c.oCbxColonia->count(), 1);
  EXPECT_EQ(c.oCbxColonia->itemText(0), QStringLiteral("No en el Catálogo"));
  EXPECT_EQ(boundKeys(*c.oCbxColonia), std::vector<std::string>{"000"});
}

TEST_F(CustomerWindowsTest, AddressPanelWritesNamesAndKeysAndReadsThemBack) {
  auto direccns = open("Direccns");
  direccns->OrdSetFocus("Cliente");
  cat::TDireccion panel;
  panel.oDataSet = direccns;
  panel.cTipo = "C";
  EXPECT_FALSE(panel.Grabar(nullptr, Value("000007")));  // every box empty: nothing written
  EXPECT_EQ(direccns->RecCount(), 0u);

  panel.oCalle->setText("  AV.  JUÁREZ  ");
  panel.oCodPostal->setText("44100");
  cat::CODPOSTALBUSCAR(panel.combos());
  // Item 1 is colonia 0002, Americana.
  panel.oCbxColonia->setCurrentIndex(1);
  ASSERT_TRUE(panel.Grabar(nullptr, Value("000007")));
  const std::string row =
      dbfread("Direccns",
              "r = list(t)[0]\n"
              "print('|'.join(r[f].strip() for f in ['TIPO', 'CLAVE', 'CALLE', 'COLONIA', "
              "'ID_COLONIA', 'ID_LOCALID', 'ID_CIUDAD', 'ID_ESTADO', 'ID_PAIS', 'ESTADO']))\n");
  // CALLE loses its extra blanks. ESTADO holds the state's name, while ID_ESTADO holds its key.
  EXPECT_EQ(row, "C|000007|AV. JUÁREZ|Americana|0002|01|039|JAL|MEX|Jalisco\n");

  cat::TDireccion reread;
  reread.oDataSet = direccns;
  ASSERT_TRUE(reread.Leer(Value("000007")));
  EXPECT_EQ(cat::chosenKey(*reread.oCbxColonia), "0002");
  EXPECT_EQ(cat::chosenKey(*reread.oCbxCiudad), "039");
  // Leer returns false for a customer without an address row.
  EXPECT_FALSE(reread.Leer(Value("000099")));
}

TEST_F(CustomerWindowsTest, AddressListRoundTripRestoresTheFiveChoices) {
  cat::TDireccion panel;
  panel.oCodPostal->setText("44100");
  cat::CODPOSTALBUSCAR(panel.combos());
  panel.oCbxColonia->setCurrentIndex(1);
  const Value list = panel.GuardarArray();
  // The list has twenty-four values: index 8 is the state's name and index 23 is the country key.
  ASSERT_EQ(list.asArray().size(), 24u);
  EXPECT_EQ(list.asArray()[8].asText(), "Jalisco");  // names at 9 and 10
  EXPECT_EQ(list.asArray()[23].asText(), "MEX");

  // As saved, and as a host that keeps the state and country keys at 9 and 10 hands it back.
  Value hostList = list;
  hostList.asArray()[8] = Value("JAL");
  hostList.asArray()[9] = Value("MEX");
  hostList.asArray()[22] = Value("");
  hostList.asArray()[23] = Value("");
  // Both forms restore the same five keys. One is the list as saved; the other is the host's form,
  // with keys in place of names and the last two entries blank.
  for (const Value& l : {list, hostList}) {
    cat::TDireccion other;
    other.LeerArray(l);
    const cat::AddressCombos c = other.combos();
    EXPECT_EQ(cat::chosenKey(*c.oCbxPais), "MEX");
    EXPECT_EQ(cat::chosenKey(*c.oCbxEstado), "JAL");
    EXPECT_EQ(cat::chosenKey(*c.oCbxCiudad), "039");
    EXPECT_EQ(cat::chosenKey(*c.oCbxLocalidad), "01");
    EXPECT_EQ(cat::chosenKey(*c.oCbxColonia), "0002");
  }
}

// The grid shows the window's own columns in either view, not every field of the table.
TEST_F(CustomerWindowsTest, TheGridShowsItsOwnColumnsInEitherView) {
  // View 1 folds several fields into shared columns, while view 2 gives most of them a column
  // each.
  const std::pair<int, std::vector<QString>> views[] = {
      {1,
       {"st", "Clave", "Razón Social/Representante/eMail", "R.F.C.", "Crédito/$/Dias", "Adeudo",
        "Compras/Mes", "Compra/Año"}},
      {2,
       {"st", "Clave", "Razón Social", "R.F.C.", "Reg. Fiscal", "Uso CFDi", "Representante", "Cód.Postal",
        "Crédito", "Lím.Créd./Dias", "Adeudo", "Compras/Mes", "Compra/Año", "Correos"}},
  };
  nf::ZSETAPPDATA("CFD_FacturaElectronica", "Si");
  for (const auto& [view, headers] : views) {
    nf::ZSETAPPDATA("CONFIG_Vista", view);
    openWindow();
    std::vector<QString> shown;
    for (const auto& c : window->oDBBrowse1->Columns()) shown.push_back(c.cHeader);
    EXPECT_EQ(shown, headers) << view;
    // The model's header for column 1 matches the browse's own header list.
    EXPECT_EQ(window->oDBBrowse1->model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Clave"));
    // The window is dropped so that the next view opens a new one.
    window.reset();
  }
}

TEST_F(CustomerWindowsTest, NewCustomerIsStoredWithSatKeysAndACleanRfc) {
  nt::ScopedUser supervisor(true);
  auto answers = nt::answerAll(1);
  openWindow();
  {
    ui::ScopedFormDriver driver([&](ui::TForm& form) {
      auto& e = dynamic_cast<cat::tFrmEditClie&>(form);
      // The table holds only the installer's five-digit 00001, which does not count as 000001, so
      // 000001 is proposed.
      EXPECT_EQ(e.oClave->text(), QStringLiteral("000001"));
      e.oNombre->setPlainText("  COMERCIAL  DEL   NORTE ");
      e.oRFC->setText("ABC-010101-AB1");
      e.RfcValid();
      EXPECT_EQ(e.oRFC->text(), QStringLiteral("ABC010101AB1"));
      // Only the regimes of companies, then the uses of the chosen regime without four-character keys.
      EXPECT_EQ(boundKeys(*e.oCbxRegimen), (std::vector<std::string>{"", "601", "626"}));
      e.oCbxRegimen->setCurrentIndex(1);
      // These are the uses of the regime just chosen at index 1.
      EXPECT_EQ(boundKeys(*e.oCbxUsoCFDI), (std::vector<std::string>{"G01", "G03", "S01"}));
      e.oCbxUsoCFDI->setCurrentIndex(1);
      e.oAddress->oCodPostal->setText("44100");
      e.oAddress->oBtnCodPostal->click();
      e.oAddress->oCbxColonia->setCurrentIndex(0);
      // The middle address has no dotted domain and is refused, while the other two are kept.
      for (const char* mail : {"Ana@Example.COM", "a@bcom", "ventas@norte.com.mx"}) {
        QTest::keyClicks(e.oCorreos->oCorreo, mail);
        e.oCorreos->oBtnAnadir->click();
        e.oCorreos->oCorreo->clear();
      }
      e.oBtnGrabar->click();
      return e.result();
    });
    EXPECT_TRUE(window->AddNew(window->CreateEditor()));
  }
  const std::string row =
      dbfread("Clientes",
              "r = [r for r in t if r['CLAVE'].strip() == '000001'][0]\n"
              "print('|'.join(str(r[f]).strip() for f in ['NOMBRE', 'RFC', 'REGFISCAL', 'USOCFDI', 'STATUS', "
              "'CORREOS', "
              "'ID_COLONIA', 'ID_LOCALID', 'ID_CIUDAD', 'ID_ESTADO', 'ID_PAIS', 'SALDO']))\n");
  // The saved row has its spaces collapsed, a cleaned RFC, and mail addresses lower-cased and
  // joined with commas. It also has colonia 0001 from item 0 and a zero balance.
  EXPECT_EQ(row,
            "COMERCIAL DEL NORTE|ABC010101AB1|601|G03|A|ana@example.com,ventas@norte.com.mx|0001|01|039|JAL|"
            "MEX|0.0\n");
}

TEST_F(CustomerWindowsTest, RfcChecksWarnAndAnEmptyRfcIsTheGenericOne) {
  nt::ScopedUser supervisor(true);
  auto answers = nt::answerAll(1);
  addCustomers(*startup, {"000005"});
  ASSERT_TRUE(startup->FastEdit());
  startup->FieldPut("RFC", Value("ABC010101AB1"));
  startup->FastUpdate();
  openWindow();
  {
    ui::ScopedFormDriver driver([&](ui::TForm& form) {
      auto& e = dynamic_cast<cat::tFrmEditClie&>(form);
      e.oNombre->setPlainText("CLIENTE NUEVO");
      e.oRFC->setText("ABC 010101 AB1");  // another customer has it
      e.RfcValid();
      e.oRFC->setText("ABCDE");
      e.RfcValid();
      e.oRFC->clear();
      e.oBtnGrabar->click();
      return e.result();
    });
    // AddNew succeeds. The questions asked come in this order: the blank-typed RFC fails the
    // structure, its cleaned form is found on 000005, then ABCDE fails. The empty RFC on save asks
    // nothing.
    EXPECT_TRUE(window->AddNew(window->CreateEditor()));
  }
  // Typed with blanks it fails the structure, is cleaned and then found on the other customer.
  EXPECT_EQ(
      nt::textsAsked(answers),
      (std::vector<std::string>{cat::kRfcInvalid, cat::rfcExistsText("ABC010101AB1"), cat::kRfcInvalid}));
  EXPECT_EQ(window->oDataSet->FieldGet("RFC").asText().substr(0, 13), "XAXX010101000");
}

TEST_F(CustomerWindowsTest, ATypedKeyThatIsTakenIsRefusedAndNothingIsWritten) {
  nt::ScopedUser supervisor(true);
  auto answers = nt::answerAll(1);
  nf::ZSETAPPDATA("DEFAULT_DigitosCliente", 6);
  addCustomers(*startup, {"000009"});
  openWindow();
  const uint32_t before = startup->RecCount();
  {
    ui::ScopedFormDriver driver([&](ui::TForm& form) {
      auto& e = dynamic_cast<cat::tFrmEditClie&>(form);
      e.oNombre->setPlainText("CLIENTE NUEVO");
      e.oClave->setText("000009");
      e.oBtnGrabar->click();
      // The refusal keeps the editor open with Grabar enabled, so the result is still 0.
      EXPECT_EQ(e.result(), 0);
      EXPECT_TRUE(e.oBtnGrabar->isEnabled());
      return e.result();
    });
    // The window reports no new customer, and the count taken before is checked afterwards along
    // with the table lock.
    EXPECT_FALSE(window->AddNew(window->CreateEditor()));
  }
  EXPECT_EQ(nt::lastAsked(answers), cat::kKeyExists);
  EXPECT_EQ(startup->RecCount(), before);
  EXPECT_FALSE(startup->IsLocked());
}

TEST_F(CustomerWindowsTest, NeitherTheEditorNorAPasteWritesTheLedger) {
  nt::ScopedUser supervisor(true);
  auto answers = nt::answerAll(1);
  addWithBalance("000003", "150.25");
  openWindow();
  window->oDataSet->OrdSetFocus("Clave");
  ASSERT_TRUE(window->oDataSet->Seek(Value("000003")));
  // The copied record: another customer's row with its own balance and purchases.
  window->oRecClipboard.clear();
  // Calculated fields are skipped, so the clipboard holds one value per remaining field, in field
  // order.
  for (const auto& f : window->oDataSet->Fields()) {
    if (f.calculated) continue;
    const std::string n = f.name;
    // Balances and purchases are set to 5, so any write of them would show in the file.
    window->oRecClipboard.push_back(n == "SALDO" || n == "ANUAL" || n == "MENSUAL" ? Value(Decimal(5))
                                    : n == "RFC"                                   ? Value("PEGA010101AB1")
                                    : n == "NOMBRE"                                ? Value("OTRO")
                                                    : window->oDataSet->FieldGet(n));
  }
  {
    ui::ScopedFormDriver driver([&](ui::TForm& form) {
      // PasteRecord fills the form from the oRecClipboard built above.
      auto& e = dynamic_cast<cat::tFrmEditClie&>(form);
      e.PasteRecord();
      e.oBtnGrabar->click();
      return e.result();
    });
    EXPECT_TRUE(window->Edit(window->CreateEditor()));
  }
  const std::string row = dbfread("Clientes",
                                  "r = [r for r in t if r['CLAVE'].strip() == '000003'][0]\n"
                                  "print(r['NOMBRE'].strip(), r['RFC'].strip(), r['SALDO'], r['ANUAL'])\n");
  // After the paste and save, the RFC is the pasted one. The name, the 150.25 balance and the 700
  // yearly purchases stay as they were.
  EXPECT_EQ(row, "C000003 PEGA010101AB1 150.25 700.0\n");
}

TEST_F(CustomerWindowsTest, EscAndTheCloseBoxAskBeforeChangesAreDroppedAndCancelarDoesNot) {
  nt::ScopedUser supervisor(true);
  noravik::testing::ScopedQuestions questions;
  std::vector<std::string>& asked = questions.asked;
  addCustomers(*startup, {"000004"});
  openWindow();
  window->oDataSet->OrdSetFocus("Clave");
  ASSERT_TRUE(window->oDataSet->Seek(Value("000004")));
  struct Case {
    bool change;
    std::function<void(cat::tFrmEditClie&)> leave;
    size_t questions;  // asked with "No", then with "Sí"
  } cases[] = {
      {false, [](cat::tFrmEditClie& e) { QTest::keyClick(&e, Qt::Key_Escape); }, 0},
      {true, [](cat::tFrmEditClie& e) { QTest::keyClick(&e, Qt::Key_Escape); }, 2},
      {true, [](cat::tFrmEditClie& e) { e.close(); }, 2},
      {true, [](cat::tFrmEditClie& e) { e.oBtnCancelar->click(); }, 0},
  };
  for (const Case& c : cases) {
    asked.clear();
    // The driver shows the editor, changes the name for the cases marked with a change, then
    // leaves the way the case says.
    ui::ScopedFormDriver driver([&](ui::TForm& form) {
      auto& e = dynamic_cast<cat::tFrmEditClie&>(form);
      e.show();
      if (c.change) e.oNombre->setPlainText("OTRO NOMBRE");
      // "No" keeps the editor with what was typed.
      EXPECT_EQ(questions.leaveNoThenYes(e, c.leave), c.questions > 0);
      return e.result();
    });
    EXPECT_FALSE(window->Edit(window->CreateEditor()));
    // With a change, Esc and the close box ask twice, answered No and then Yes. With no change, or
    // with Cancelar, nothing is asked.
    EXPECT_EQ(asked.size(), c.questions);
    for (const std::string& q : asked) EXPECT_EQ(q, "¿ Desea Abandonar el Documento Actual ?");
  }
  // The hook is cleared before reading the table, which still holds the original name.
  nf::setQuestionHook({});
  EXPECT_EQ(
      dbfread("Clientes", "print([r['NOMBRE'].strip() for r in t if r['CLAVE'].strip() == '000004'])\n"),
      "['C000004']\n");
}

TEST_F(CustomerWindowsTest, ActionsAskForTheirRightsAndDeleteWantsNoBalance) {
  // A clerk user holding rights 187 and 188 only.
  nt::ScopedUser clerk(false, {187, 188});
  auto answers = nt::answerAll(1);
  addWithBalance("000004", "10");
  addWithBalance("000015", "0");
  openWindow();
  window->oOptionList1->RequestStates();
  EXPECT_TRUE(window->oMnntoNewItem->isDisabled());  // no right 186
  int editors = 0;
  // Counts any editor that opens; none should open.
  ui::ScopedFormDriver driver([&](ui::TForm&) { return ++editors, 2; });
  EXPECT_FALSE(window->oOptionList1->Click(window->oMnntoNewItem));
  EXPECT_EQ(editors, 0);

  // Quick search in the key order is zero-filled to the key width.
  window->oDataSet->OrdSetFocus("Clave");
  // In the key order, the typed 15 is zero-filled to 000015.
  EXPECT_TRUE(window->ClienteSeek("15"));
  EXPECT_EQ(window->SelectedKey(), "000015");
  window->oDBBrowse1->setFocus();
  // 000015 owes nothing, so deleting it succeeds. 000004 owes 10 and is refused below.
  EXPECT_TRUE(window->oOptionList1->Click(window->oMnntoDeleteItem));
  EXPECT_TRUE(window->ClienteSeek("4"));
  EXPECT_FALSE(window->oOptionList1->Click(window->oMnntoDeleteItem));  // a balance is owed
  EXPECT_EQ(window->SelectedKey(), "000004");

  // The tab of pending balances lists only customers who owe.
  window->TabIndexsChange(4);
  // Once 000015 is deleted, only 000004 owes anything.
  EXPECT_EQ(window->oDBBrowse1->browseModel()->totalRows(), 1);
  // The process items whose windows nobody registered stay disabled.
  window->oOptionList2->RequestStates();
  EXPECT_TRUE(window->oOptionList2->Item(QStringLiteral("Ajustar Saldos"))->isDisabled());
}

TEST_F(CustomerWindowsTest, QuickCustomerProposesTheNextKeyAndWritesOnlyOnGrabar) {
  auto answers = nt::answerAll(1);
  // Without electronic invoicing a customer needs no address to be saved.
  nf::ZSETAPPDATA("CFD_FacturaElectronica", "No");
  addCustomers(*startup,
               {"000001", "000002", "000003", "000004", "000005", "000006", "000007", "000008", "000009"});
  ASSERT_TRUE(startup->FastEdit());
  startup->FieldPut("RFC", Value("ABC-010101-AB1"));
  startup->FastUpdate();
  const uint32_t before = startup->RecCount();
  {
    auto clone = startup->Clone();
    cat::TNuevoDirecto quick(clone);
    // The nine keys run without a gap, so the next one is 000010. Cancelling returns 2 and writes
    // nothing.
    EXPECT_EQ(quick.oClave->text(), QStringLiteral("000010"));
    quick.Cancelar();
    EXPECT_EQ(quick.result(), 2);
  }
  EXPECT_EQ(startup->RecCount(), before);

  auto clone = startup->Clone();
  cat::TNuevoDirecto quick(clone);
  quick.oNombre->setText("MOSTRADOR  NORTE");
  quick.oRFC->setText("ABC 010101 AB1");  // the other customer's RFC, typed with blanks
  quick.RfcValid();
  // The question quotes the RFC as typed, blanks included.
  EXPECT_EQ(nt::lastAsked(answers), cat::rfcExistsText("ABC 010101 AB1"));
  QTest::keyClicks(quick.oCorreos->oCorreo, "caja@norte.mx");
  quick.oCorreos->Add();
  quick.oBtnGrabar->click();
  // Grabar returns 1, writes the row under key 000010 with the blanks in the name collapsed, and
  // leaves the clone unlocked.
  EXPECT_EQ(quick.result(), 1);
  EXPECT_FALSE(clone->IsLocked());
  const std::string row = dbfread("Clientes",
                                  "r = [r for r in t if r['CLAVE'].strip() == '000010'][0]\n"
                                  "print(r['NOMBRE'].strip(), r['STATUS'], r['CORREOS'].strip())\n");
  EXPECT_EQ(row, "MOSTRADOR NORTE A caja@norte.mx\n");
}

TEST_F(CustomerWindowsTest, ImportDialogProceedsOnATypedPath) {
  cat::TImpoProdExcel dialog(startup->Clone());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Importación de Clientes"));
  // Proceder stays disabled until a path is typed, and the path does not need to exist.
  EXPECT_FALSE(dialog.oBtnProceder->isEnabled());
  QTest::keyClicks(dialog.oArchivo, "/tmp/clientes.xlsx");
  EXPECT_TRUE(dialog.oBtnProceder->isEnabled());
  // Every product option box is hidden when the dialog imports customers.
  for (auto* box : dialog.aProductOptions) EXPECT_TRUE(box->isHidden());
}

}  // namespace
