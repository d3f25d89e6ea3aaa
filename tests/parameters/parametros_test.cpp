/*
 * Tests the generic parameter page TSysPagina, built for every entry of paginasParametros, and the
 * window zParametros that holds the pages. Each page's INI output is compared with a golden file,
 * and an untouched page must write nothing. Further tests check the written forms of special
 * controls, the escaping of multi-line comments, the refusal of line breaks and the check for
 * right 131. The last test covers the question asked before leaving a page with changes not
 * applied. page() builds a page with the company INI and the SAT.VQ file, and golden() names each
 * page's expected output.
 */
#include "parameters/parametros.h"

#include <QPlainTextEdit>
#include <QTest>
#include <fstream>
#include <functional>

#include "foundation/settings/ini_file.h"
#include "parameters_fixture.h"
#include "question_answers.h"
#include "shell/company_page.h"

namespace noravik::parameters {
namespace {

using namespace testing;
using noravik::testing::readFile;
using noravik::testing::writeFile;

class ParametrosTest : public CompanyTest {
 protected:
  void SetUp() override {
    CompanyTest::SetUp();
    writeFile(ini(), "[CONFIG]\r\nNombre=Prueba\r\n");
    // SAT.VQ starts with one key, so the first test can see what the pages append to it.
    writeFile(root() / "SAT" / "SAT.VQ", "[CFD]\r\nPAC=Prueba\r\n");
  }
  fs::path ini() const { return root() / "Noravik.Ini"; }

  // Records a failure and returns nullptr for a class that is not listed.
  std::unique_ptr<TSysPagina> page(const std::string& clase) {
    for (const auto& p : paginasParametros())
      if (p.clase == clase) return std::make_unique<TSysPagina>(p, ini(), root() / "SAT" / "SAT.VQ");
    ADD_FAILURE() << clase;
    return nullptr;
  }

  static fs::path golden(const std::string& clase) {
    // One golden file per page, named after its class, under the folder given at build time.
    return fs::path(NORAVIK_PARAMETERS_GOLDEN) / (clase + ".ini");
  }
};

// Every page with nothing stored: a change and "Aplicar" write each entry in its written form.
TEST_F(ParametrosTest, EachPageWritesItsEntriesAsTheGoldenFileHasThem) {
  ScopedUser user("ANA", true, {131});
  auto answers = answerAll(1);
  for (const auto& p : paginasParametros()) {
    // The INI is reset before each page, so each golden file holds only that page's entries over
    // the base text.
    writeFile(ini(), "[CONFIG]\r\nNombre=Prueba\r\n");
    auto w = page(p.clase);
    // Aplicar is disabled while nothing has changed.
    EXPECT_FALSE(w->oAplicar->isEnabled()) << p.clase;
    // The flag is forced instead of editing a control, so every entry of the page is written with
    // the value it opened with.
    w->lAnyChanged = true;
    ASSERT_TRUE(w->Save()) << p.clase;
    const std::string written = readFile(ini());
    // With this variable set the golden file is rewritten from the current output, so the
    // comparison below passes by construction.
    if (std::getenv("NORAVIK_WRITE_GOLDEN")) writeFile(golden(p.clase), written);
    EXPECT_EQ(written, readFile(golden(p.clase))) << p.clase;
  }
  // After all pages, SAT.VQ keeps its own key with FacturaElectronica=No appended after it.
  EXPECT_EQ(readFile(root() / "SAT" / "SAT.VQ"), "[CFD]\r\nPAC=Prueba\r\nFacturaElectronica=No\r\n");
}

TEST_F(ParametrosTest, AnUntouchedPageWritesNothing) {
  ScopedUser user("ANA", true, {131});
  for (const auto& p : paginasParametros()) {
    auto w = page(p.clase);
    EXPECT_TRUE(w->Save());
    EXPECT_FALSE(w->oAplicar->isEnabled());
  }
  EXPECT_EQ(readFile(ini()), "[CONFIG]\r\nNombre=Prueba\r\n");
}

TEST_F(ParametrosTest, WrittenFormsOfTheSpecialControls) {
  ScopedUser user("ANA", true, {131});
  auto answers = answerAll(1);
  foundation::ZSETAPPDATA("CONFIG_Alumnos", core::Value(true));
  // Stored true, yet the first page shows its box unchecked: the control is inverted.
  foundation::ZSETAPPDATA("CONFIG_NotaVentaImprime", core::Value(true));
  {
    auto w = page("TSysNotasVenta");
    auto* ask = qobject_cast<QCheckBox*>(w->control("Preguntar al Imprimir"));
    EXPECT_FALSE(ask->isChecked());  // shown inverted
    // Checking the inverted box stores .F. for NotaVentaImprime, as asserted below.
    ask->setChecked(true);
    EXPECT_TRUE(w->oAplicar->isEnabled());
    ASSERT_TRUE(w->Save());
  }
  {
    auto w = page("TSysPagoxPuntos");
    qobject_cast<QLineEdit*>(w->control("Porcentaje:"))->setText("12.5");
    qobject_cast<QLineEdit*>(w->control("Valor Unitario de Punto Premia $:"))->setText("3");
    // Index 2 is stored as "0#3", one more than the index, like the other "0#" forms: "12.5"
    // becomes "0#12.5000" with four decimals and "3" becomes "0#3.00" with two.
    qobject_cast<QComboBox*>(w->control("Aplicación de Puntos:"))->setCurrentIndex(2);
    ASSERT_TRUE(w->Save());
  }
  {
    auto w = page("TSysVentas");
    qobject_cast<QCheckBox*>(w->control("Folios Electrónicos Digitales CFDi"))->setChecked(true);
    ASSERT_TRUE(w->Save());
  }
  const foundation::TIni saved(ini());
  EXPECT_EQ(saved.entry("CONFIG", "NotaVentaImprime").value_or(""), ".F.");
  EXPECT_EQ(saved.entry("PTPREMIA", "Numero").value_or(""), "0#12.5000");
  EXPECT_EQ(saved.entry("PTPREMIA", "Valor").value_or(""), "0#3.00");
  EXPECT_EQ(saved.entry("PTPREMIA", "Tipo").value_or(""), "0#3");
  // Stored true above, but written as .F. because the hidden control is cleared when the page
  // opens.
  EXPECT_EQ(saved.entry("CONFIG", "Alumnos").value_or(""), ".F.");  // hidden, cleared on opening
  EXPECT_EQ(saved.entry("CONFIG", "NotaVentaPagar"), std::nullopt);
  EXPECT_EQ(foundation::TIni(root() / "SAT" / "SAT.VQ").entry("CFD", "FacturaElectronica").value_or(""),
            "Si");
  // The running program follows at once: the provider's menu and dialog need it.
  EXPECT_EQ(foundation::appdataGet<std::string>("CFD_FacturaElectronica", ""), "Si");
}

TEST_F(ParametrosTest, ATwoLineCommentRoundTripsOnOneLine) {
  ScopedUser user("ANA", true, {131});
  {
    auto w = page("TSysFacturas");
    qobject_cast<QPlainTextEdit*>(w->control("Comentario:"))
        ->setPlainText("Gracias por su compra\n\"Pague a tiempo\"");
    ASSERT_TRUE(w->Save());
  }
  const auto stored = foundation::TIni(ini()).entry("COMENTARIOS", "Factura");
  ASSERT_TRUE(stored);
  // Stored on one line: the line break becomes the literal characters \r\n and each quote gains a
  // backslash.
  EXPECT_EQ(*stored, "Gracias por su compra\\r\\n\\\"Pague a tiempo\\\"");
  // Loading the stored text into app data stands for the program reading it at start; the page
  // must unescape it back to two lines.
  foundation::ZSETAPPDATA("COMENTARIOS_Factura", core::Value(*stored));
  auto again = page("TSysFacturas");
  EXPECT_EQ(qobject_cast<QPlainTextEdit*>(again->control("Comentario:"))->toPlainText().toStdString(),
            "Gracias por su compra\n\"Pague a tiempo\"");
}

TEST_F(ParametrosTest, ALineBreakInAValueIsRefusedAndNothingIsWritten) {
  ScopedUser user("ANA", true, {131});
  auto answers = answerAll(1);
  auto w = page("TSysSucursal");
  qobject_cast<QCheckBox*>(w->control("Datos de Sucursal"))->setChecked(true);
  // The line breaks would start a new [Dir] section in the INI; Save refuses the whole page,
  // writes nothing and shows one message.
  qobject_cast<QLineEdit*>(w->control("Servidor de Precios:"))->setText("servidor\n[Dir]\nDIR_Datos=/tmp");
  EXPECT_FALSE(w->Save());
  EXPECT_EQ(readFile(ini()), "[CONFIG]\r\nNombre=Prueba\r\n");
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_NE(answers.asked()[0].text.find("saltos de línea"), std::string::npos);
}

TEST_F(ParametrosTest, TheWindowNeedsRight131) {
  {
    ScopedUser user("ANA", false, {3});
    auto answers = answerAll(1);
    EXPECT_FALSE(zParametros::Autorizado());
    ASSERT_EQ(answers.asked().size(), 1u);
    const std::string text = shown(answers.asked()[0]);
    // rfind with position 0 checks the text starts with the refusal.
    EXPECT_EQ(text.rfind("No Cuenta con Autorización para Ingresar a esta Opción", 0), 0u);
    EXPECT_NE(text.find("(131)."), std::string::npos) << text;
  }
  ScopedUser user("ANA", false, {131});
  auto answers = answerAll(1);
  EXPECT_TRUE(zParametros::Autorizado());
  std::vector<std::string> launched;
  // The first callback records the names the window asks to open.
  zParametros w([&](const std::string& name) { launched.push_back(name); }, nullptr, [] { return 1; });
  // The pages take turns in the window; the certificate page opens by its class name.
  auto* ventas = w.Pagina("TSysVentas");
  ASSERT_NE(ventas, nullptr);
  EXPECT_EQ(ventas->pagina().clase, "TSysVentas");
  auto* facturas = w.Pagina("TSysFacturas");
  ASSERT_NE(facturas, nullptr);
  EXPECT_EQ(facturas->pagina().clase, "TSysFacturas");
  // The second glass button opens the certificate page through that callback, by class name,
  // instead of showing it inside the window.
  w.aGlassButtons[1]->click();
  EXPECT_EQ(launched, std::vector<std::string>{"TSysCertificado"});
}

TEST_F(ParametrosTest, LeavingAPageWithChangesNotAppliedAsksFirst) {
  ScopedUser user("ANA", true, {131});
  auto answers = answerAll(1);
  noravik::testing::ScopedQuestions questions;
  std::vector<std::string>& asked = questions.asked;
  // Leaving by the Escape key.
  const auto escape = [](zParametros& w) { QTest::keyClick(&w, Qt::Key_Escape); };
  // What is typed: nothing, a comment on "Facturas" (applied or not), a change on "Empresa".
  enum Typed { Nothing, Comment, AppliedComment, EmpresaChange };
  struct Case {
    Typed typed;
    std::function<void(zParametros&)> leave;
    size_t questions;  // asked with "No", then with "Sí"
  } cases[] = {
      {Nothing, escape, 0},
      {AppliedComment, escape, 0},
      {Comment, escape, 2},
      {Comment, [](zParametros& w) { w.close(); }, 2},
      {Comment, [](zParametros& w) { w.aGlassButtons.back()->click(); }, 2},  // "Cerrar"
      {EmpresaChange, escape, 2},
  };
  for (const Case& c : cases) {
    asked.clear();
    // A fresh, shown window for each case, so the cases cannot affect one another.
    zParametros w({}, nullptr, [] { return 1; });
    w.show();
    if (c.typed == EmpresaChange) {
      auto* empresa = qobject_cast<shell::TSysRegister*>(w.page());
      ASSERT_NE(empresa, nullptr);
      empresa->Anychanged();  // what each of its fields calls when typed in
    } else if (c.typed != Nothing) {
      TSysPagina* facturas = w.Pagina("TSysFacturas");
      ASSERT_NE(facturas, nullptr);
      qobject_cast<QPlainTextEdit*>(facturas->control("Comentario:"))->setPlainText("Gracias");
      if (c.typed == AppliedComment) {
        // Applying the comment clears the pending change, so leaving asks nothing.
        ASSERT_TRUE(facturas->Save());
      }
    }
    // "No" keeps the page with what was typed.
    EXPECT_EQ(questions.leaveNoThenYes(w, c.leave), c.questions > 0) << c.typed;
    EXPECT_EQ(asked.size(), c.questions) << c.typed;
    // Every question has the same wording, whichever page changed and however the window is left.
    for (const std::string& q : asked) EXPECT_EQ(q, "¿ Desea Abandonar el Documento Actual ?");
  }
}

}  // namespace
}  // namespace noravik::parameters
