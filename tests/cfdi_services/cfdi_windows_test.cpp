/*
 * Tests that drive the CFDI windows without a user: the XML export dialog, the monthly sales
 * report window, and the CSD certificate page inside its settings window. Each test starts the GUI
 * application, then swaps modal dialogs and message boxes for scripted answers through
 * ScopedFormDriver and ScopedMsgAnswers. It checks the recorded message texts by prefix, along
 * with the files left on disk. The certificate fixture builds a SAT folder from a generated test
 * certificate and a settings file, plus a secret store in the same temporary directory, so every
 * certificate test starts from one known stored configuration.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QPixmap>
#include <cstdlib>
#include <fstream>

#include "cfdi_services/certificado_page.h"
#include "cfdi_services/certificado_settings.h"
#include "cfdi_services/exporta_xml_dialog.h"
#include "cfdi_services/reparacion_xml_ui.h"
#include "cfdi_services/reporte_mensual_window.h"
#include "cfdi_source_fixture.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "test_certificates.h"
#include "time_zone.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using cfdi_xml::testing::CfdiFolder;
using cfdi_xml::testing::Documento;
using foundation::MsgAnswer;
using foundation::MsgRequest;
using foundation::ScopedMsgAnswers;

// Reads the whole file in binary mode, so CRLF line ends compare exactly; a file that cannot be
// opened gives an empty string.
std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// With NORAVIK_SCREENSHOTS set, the widget as it is drawn goes there as a PNG.
void screenshot(QWidget& w, const char* name) {
  // Without the variable nothing is grabbed or written, so ordinary runs save no images.
  if (const char* dir = std::getenv("NORAVIK_SCREENSHOTS"))
    w.grab().save(QString::fromUtf8(dir) + "/" + name);
}

// Export stays disabled until a destination folder is chosen. With a count of one the selection
// control is disabled, while a count of three enables it.
TEST(CfdiWindows, TheExportDialogNeedsAFolderAndCountsWhatItCopied) {
  noravik::testing::guiApp();
  TExportaXML one(1);
  EXPECT_FALSE(one.oSeleccion->isEnabled());
  EXPECT_FALSE(one.oExportar->isEnabled());
  // This stub stands in for the folder picker. The trailing slash it returns is dropped, so
  // "/datos/exportados/" is stored as "/datos/exportados".
  one.elegirCarpeta = [](const fs::path&) { return fs::path("/datos/exportados/"); };
  one.Destino();
  EXPECT_EQ(one.cDirXMLExporta, "/datos/exportados");
  EXPECT_TRUE(one.oExportar->isEnabled());
  // An empty path stands for a cancelled choice and switches export off again.
  one.elegirCarpeta = [](const fs::path&) { return fs::path(); };
  one.Destino();
  EXPECT_FALSE(one.oExportar->isEnabled());
  EXPECT_TRUE(TExportaXML(3).oSeleccion->isEnabled());

  CfdiFolder folder;
  testing::setCfdiFolders(folder.dir.path());
  Documento doc;
  folder.write(doc);
  const fs::path day = folder.dir.path() / "XML/2021/06/05";
  fs::create_directories(day);
  // The XML and the PDF share one stem, so this document's export copies two files and the message
  // reports 2.
  std::ofstream(day / "EKU9003173C9_A_000101_u.xml") << "xml";
  std::ofstream(day / "EKU9003173C9_A_000101_u.pdf") << "pdf";
  const fs::path target = folder.dir.path() / "Destino";
  fs::create_directories(target);
  testing::FacturaSource source(folder, doc);

  // This runs in place of showing the modal dialog: it aims the dialog at target and returns 1 as
  // the dialog's result.
  ui::ScopedFormDriver driver([&](ui::TForm& form) {
    auto& dialog = dynamic_cast<TExportaXML&>(form);
    dialog.elegirCarpeta = [&](const fs::path&) { return target; };
    dialog.Destino();
    return 1;
  });
  // Every message is answered with 1 and recorded, so the test can count and read what was asked.
  auto answers = ScopedMsgAnswers::answering([](const MsgRequest&) { return MsgAnswer{1, {}}; });
  exportarXmls(source, {source.documento().oDataSet->RecNo()}, nullptr);
  ASSERT_EQ(answers.asked().size(), 1u);
  // rfind with position 0 is a prefix test: it returns 0 only when the text starts with the
  // expected words.
  EXPECT_EQ(answers.asked()[0].text.rfind("Se Exportaron 2 Archivos", 0), 0u);
  EXPECT_EQ(readAll(target / "EKU9003173C9_A_000101_u.pdf"), "pdf");

  // The other repairs show their outcome.
  corregirXml(source);
  ASSERT_EQ(answers.asked().size(), 2u);
  // Each repair reports through the same answering scope, so its message is the second one
  // recorded.
  EXPECT_EQ(answers.asked()[1].text.rfind("No se encontró el archivo XML del documento:", 0), 0u);
}

TEST(CfdiWindows, TheMonthlyReportWindowSearchesAndWritesTheFile) {
  noravik::testing::guiApp();
  CfdiFolder folder;
  testing::setCfdiFolders(folder.dir.path());
  Documento doc;
  doc.fechaIso = "2021-06-03";
  folder.write(doc);
  TRepMensualFE window(nullptr, folder.table("Facturas"), folder.table("NotaCred"), folder.table("Clientes"));
  // Index 5 and the year 2021 select the month of the document dated 2021-06-03, so the search
  // finds exactly its one row.
  window.oMes->setCurrentIndex(5);
  window.oAno->setValue(2021);
  window.oBuscar->click();
  EXPECT_EQ(window.oReporte.tabla().RecCount(), 1u);

  auto answers = ScopedMsgAnswers::answering([](const MsgRequest&) { return MsgAnswer{1, {}}; });
  window.oExportar->click();
  // The report file lands in the XML folder, with the RFC and "062021" (month, then year) in its
  // name.
  const fs::path file = folder.dir.path() / "XML/1EKU9003173C9062021.TXT";
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].text.rfind("Se ha crado el archivo Reporte de Ventas:\r\n" + file.string(), 0),
            0u);
  // One line per document, fields separated by pipes and ended with CRLF; the date prints as
  // day/month/year.
  EXPECT_EQ(readAll(file), "|URE180429TM6|A|101||03/06/2021 10:30:00|116.00|0.00|1|I||||\r\n");
}

class CertificadoPage : public ::testing::Test {
 protected:
  // The settings name csd.cer and csd.key, leave Clave empty and set Dias=15, which the first test
  // reads back through the page.
  void SetUp() override {
    noravik::testing::guiApp();
    fs::create_directories(sat);
    noravik::testing::writeTestCertificate(noravik::testing::makeTestCertificate({}), sat, "csd");
    std::ofstream(sat / "SAT.VQ") << "[CFD]\r\nVersionXML=CFDV4.0\r\n\r\n[SAT]\r\nCertificado=csd.cer\r\n"
                                     "Llave=csd.key\r\nClave=\r\nDias=15\r\n";
  }
  noravik::testing::TempDir tmp;
  fs::path sat = tmp / "SAT";
  std::shared_ptr<crypto::SecretStore> secrets =
      std::make_shared<crypto::SecretStore>(tmp / "config/inst.key");
};

TEST_F(CertificadoPage, ValidarTurnsGreenForTheRightPasswordAndRedForAWrongOne) {
  TSysCertificado window(sat, secrets);
  TParamCertificado& page = *window.oPage;
  // The serial shown comes from the generated test certificate, not from the settings file.
  EXPECT_EQ(page.oSerie->text(), "30001000000500003416");
  EXPECT_EQ(page.oDias->value(), 15);
  // Aplicar stays disabled until the page reports a change.
  EXPECT_FALSE(window.oAplicar->isEnabled());

  page.oClave->setText("12345678a");
  // This is the password that opens the generated key, so validation passes and the button turns
  // green.
  EXPECT_TRUE(page.Validar());
  EXPECT_EQ(page.validacion, TParamCertificado::Validacion::Correcta);
  EXPECT_TRUE(page.oValidar->styleSheet().contains("#2e9e3e"));
  window.resize(520, 360);
  screenshot(window, "certificado-validar-verde.png");

  auto answers = ScopedMsgAnswers::answering([](const MsgRequest&) { return MsgAnswer{1, {}}; });
  page.oClave->setText("incorrecta");
  // QLineEdit::setText does not emit textEdited, so the signal is fired by hand to mark the page
  // as changed.
  page.oClave->textEdited("incorrecta");
  EXPECT_TRUE(page.lAnyChanged);
  EXPECT_FALSE(page.Validar());
  EXPECT_EQ(page.validacion, TParamCertificado::Validacion::Fallida);
  EXPECT_TRUE(page.oValidar->styleSheet().contains("#c62828"));
  // A failed validation clears the changed flag, which keeps Aplicar disabled.
  EXPECT_FALSE(page.lAnyChanged);  // what failed is not saved
  EXPECT_FALSE(window.oAplicar->isEnabled());
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].text.rfind(
                "Llave Privada del CSD: la contraseña de la llave no es correcta.\r\nCorrija y Reintente.", 0),
            0u);
  screenshot(window, "certificado-validar-rojo.png");
}

// A key that opens is not enough: an expired CSD says since when, and an e.firma says it is not a seal
// certificate; one whose validity starts later may be set ahead.
TEST_F(CertificadoPage, ValidarNamesAnExpiredCsdAndAnEfirma) {
  noravik::testing::TestCertificateOptions vencido;
  vencido.notBefore = core::Timestamp(2020, 1, 1, 0, 0, 0);
  vencido.notAfter = core::Timestamp(2024, 3, 1, 10, 30, 0);
  noravik::testing::TestCertificateOptions fiel;
  fiel.fiel = true;
  noravik::testing::TestCertificateOptions futuro;
  futuro.notBefore = core::Timestamp(2099, 1, 1, 0, 0, 0);
  futuro.notAfter = core::Timestamp(2103, 1, 1, 0, 0, 0);
  // Fixing the zone to UTC makes the expiry time appear in the message exactly as set, 10:30:00.
  noravik::testing::ScopedTimeZone tz("UTC");
  const struct {
    const char* stem;
    const noravik::testing::TestCertificateOptions& options;
    const char* message;  // empty: it validates
  } cases[] = {
      {"vencido", vencido,
       "Su Certificado de Sello Digital (CSD) se encuentra vencido el 01/03/2024 10:30:00.\r\nVerifique y Reintente"},
      {"fiel", fiel,
       "Su certificado es una e.firma (FIEL), no un Certificado de Sello Digital (CSD).\r\nSeleccione el "
       "certificado (.cer) del CSD de la empresa y Reintente"},
      {"futuro", futuro, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    noravik::testing::writeTestCertificate(noravik::testing::makeTestCertificate(c.options), sat, c.stem);
    TSysCertificado window(sat, secrets);
    TParamCertificado& page = *window.oPage;
    page.oCertificado->setText(QString::fromUtf8(c.stem) + ".cer");
    page.oLlave->setText(QString::fromUtf8(c.stem) + ".key");
    page.oClave->setText("12345678a");
    auto answers = ScopedMsgAnswers::answering([](const MsgRequest&) { return MsgAnswer{1, {}}; });
    // Validar succeeds only in the cases with an empty message, here the certificate whose
    // validity starts in 2099.
    EXPECT_EQ(page.Validar(), std::string(c.message).empty());
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(answers.asked().empty());
    } else {
      ASSERT_EQ(answers.asked().size(), 1u);
      EXPECT_EQ(answers.asked()[0].text.rfind(c.message, 0), 0u) << answers.asked()[0].text;
      EXPECT_EQ(page.validacion, TParamCertificado::Validacion::Fallida);
      // Nor is it saved with Aplicar, validated or not: the one in use stays.
      page.lAnyChanged = true;
      window.Aplicar();
      ASSERT_EQ(answers.asked().size(), 2u);
      EXPECT_EQ(answers.asked()[1].text.rfind(c.message, 0), 0u) << answers.asked()[1].text;
      EXPECT_NE(answers.asked()[1].text.find("No se grabó"), std::string::npos);
      EXPECT_EQ(leerCertificadoSettings(sat, *secrets).certificado, "csd.cer");
    }
  }
}

TEST_F(CertificadoPage, SavingProtectsThePasswordAndAnUntouchedPageWritesNothing) {
  // An Aplicar with no edits must leave the settings file byte for byte as it was.
  const std::string before = readAll(sat / "SAT.VQ");
  // A saved certificate may offer to switch electronic invoicing on: declined here.
  auto answers = ScopedMsgAnswers::answering([](const MsgRequest&) { return MsgAnswer{2, {}}; });
  TSysCertificado window(sat, secrets);
  window.Aplicar();
  EXPECT_EQ(readAll(sat / "SAT.VQ"), before);

  window.oPage->oClave->setText("12345678a");
  window.oPage->oClave->textEdited("12345678a");
  EXPECT_TRUE(window.oAplicar->isEnabled());
  window.Aplicar();
  EXPECT_FALSE(window.oAplicar->isEnabled());
  const std::string after = readAll(sat / "SAT.VQ");
  // The password never appears in the file. Reading it back through the secret store recovers it,
  // marked as not stored in plain text.
  EXPECT_EQ(after.find("12345678a"), std::string::npos);
  const CertificadoSettings stored = leerCertificadoSettings(sat, *secrets);
  EXPECT_EQ(stored.clave.reveal(), "12345678a");
  EXPECT_FALSE(stored.claveEnClaro);
  EXPECT_EQ(foundation::appdataGet<std::string>("SAT_Certificado", ""), "csd.cer");
}

TEST_F(CertificadoPage, AKeyOfAnExistingNameIsReplacedOnlyWhenTheUserSaysSo) {
  const fs::path elsewhere = tmp / "nueva";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "CSD.KEY") << "otra llave";
  const std::string original = readAll(sat / "csd.key");
  TParamCertificado page(sat, secrets);
  page.Leer();

  // The lambda captures answer by reference, so one scope answers "No" first and "Yes" after the
  // change.
  int answer = 2;  // "No"
  auto answers = ScopedMsgAnswers::answering([&](const MsgRequest&) { return MsgAnswer{answer, {}}; });
  EXPECT_FALSE(page.tomarLlave(elsewhere / "CSD.KEY"));
  EXPECT_EQ(readAll(sat / "csd.key"), original);
  EXPECT_EQ(page.oLlave->text(), "csd.key");
  answer = 1;
  EXPECT_TRUE(page.tomarLlave(elsewhere / "CSD.KEY"));
  // CSD.KEY replaced csd.key even though the letter case differs.
  EXPECT_EQ(readAll(sat / "csd.key"), "otra llave");  // the file of that name, in any letter case
  EXPECT_EQ(answers.asked().size(), 2u);
}

// A private key taken into the SAT folder is its owner's alone: copied there new, copied over a key of
// that name that others could read, or picked where it already was.
TEST_F(CertificadoPage, AKeyInTheSatFolderIsReadableByItsOwnerOnly) {
  // With umask 022, new files would normally be readable by others; the earlier umask is restored
  // at the end.
  const mode_t umaskBefore = ::umask(022);
  const fs::path elsewhere = tmp / "nueva";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "nueva.key") << "llave nueva";
  std::ofstream(elsewhere / "CSD.KEY") << "otra llave";
  std::ofstream(sat / "propia.key") << "llave propia";
  // Both keys start as 0644, so the test shows that taking a key narrows its permissions.
  for (const fs::path& f : {sat / "csd.key", sat / "propia.key"}) fs::permissions(f, fs::perms(0644));
  TParamCertificado page(sat, secrets);
  page.Leer();
  auto answers = ScopedMsgAnswers::answering([](const MsgRequest&) { return MsgAnswer{1, {}}; });
  const struct {
    const char* name;
    fs::path from, stored;
  } cases[] = {{"a new key", elsewhere / "nueva.key", sat / "nueva.key"},
               {"over a key others could read", elsewhere / "CSD.KEY", sat / "csd.key"},
               {"already in the SAT folder", sat / "propia.key", sat / "propia.key"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(page.tomarLlave(c.from));
    EXPECT_EQ(readAll(c.stored), readAll(c.from));
    // Masked with perms::all, only owner read and write may remain, that is 0600.
    EXPECT_EQ(fs::status(c.stored).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  // No file whose name starts with ".llave" may be left behind in the SAT folder.
  for (const auto& e : fs::directory_iterator(sat))
    EXPECT_FALSE(e.path().filename().string().starts_with(".llave")) << e.path();
  // The certificate is public and stays as new files are.
  EXPECT_TRUE(page.tomarCertificado(sat / "csd.cer"));
  // Under umask 022 the certificate keeps its read permission for others.
  EXPECT_NE(fs::status(sat / "csd.cer").permissions() & fs::perms::others_read, fs::perms::none);
  ::umask(umaskBefore);
}

}  // namespace
}  // namespace noravik::cfdi_services
