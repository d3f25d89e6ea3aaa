/*
 * Tests how printers and formats are assigned to documents. It covers reading and writing LPT
 * values of the form "printer;preview;copies", the TParamsLPT and TParamsFormatos windows that
 * edit them in general or user scope, and the TAsignPrinter and TAsignFormat pickers. Rights
 * answers as user ANA with a set of granted right numbers and optional supervisor status, and
 * ScopedRights installs it for one scope. Folders builds system, users and formats folders with a
 * Windows-1252 main INI and resets app data when it ends. Pickers are driven by ScopedFormDriver
 * callbacks that inspect the dialog and return its result.
 */
#include "printing/printer_assignment.h"

#include <gtest/gtest.h>

#include <QTest>
#include <set>

#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "gui_app.h"
#include "printing/windows/assignment_windows.h"
#include "test_support.h"
#include "ui/user_rights.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
namespace np = noravik::printing;
using noravik::foundation::TIni;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

class Rights : public noravik::ui::UserRights {
 public:
  // Level reads 5 for a supervisor and 2 otherwise.
  Rights(std::set<int> granted, bool supervisor = false)
      : granted_(std::move(granted)), supervisor_(supervisor) {}
  std::string userName() const override { return "ANA"; }
  int level() const override { return supervisor_ ? 5 : 2; }
  bool isSupervisor() const override { return supervisor_; }
  // Only the right numbers given at construction answer true.
  bool itemEnabled(int right) const override { return granted_.count(right) > 0; }

 private:
  std::set<int> granted_;
  bool supervisor_;
};

struct ScopedRights {
  explicit ScopedRights(std::set<int> granted, bool supervisor = false) {
    noravik::ui::installUserRights(std::make_shared<Rights>(std::move(granted), supervisor));
  }
  // Uninstalling on scope exit keeps one case's rights from reaching the next.
  ~ScopedRights() { noravik::ui::installUserRights(nullptr); }
};

TEST(LptSetting, FieldsAreReadAsTheRegistersUseThem) {
  struct Case {
    const char* value;
    const char* printer;
    bool preview;
    int copies;
  } cases[] = {
      {"Default;No;2;Si", "Default", false, 2},
      {"Default;Sí;2;Si", "Default", true, 2},
      {"HP LaserJet; Sí ; 3 ;Si", "HP LaserJet", true, 3},
      {"HP;Si;1", "HP", false, 1},                 // only "Sí" asks for the preview
      {"Epson,HP;No;0;Si", "Epson,HP", false, 1},  // no copies still prints one
      {"HP;No;abc", "HP", false, 1},
      {"HP;No;100", "HP", false, 1},
      {"HP", "HP", false, 1},
      {"", "Default", true, 1},
  };
  // Fields split on ";" and are trimmed. Preview is true only for "Sí"; "Si" counts as no preview.
  // Copies of "0", "abc" or "100" fall back to 1. An empty value gives Default with preview, and a
  // comma inside the printer field is kept as is.
  for (const auto& c : cases) {
    const auto s = np::parseLpt(c.value);
    EXPECT_EQ(s.printer, c.printer) << c.value;
    EXPECT_EQ(s.preview, c.preview) << c.value;
    EXPECT_EQ(s.copies, c.copies) << c.value;
  }
  // formatLpt writes the fourth ";Si" field, while formatRegisterLpt writes three fields.
  EXPECT_EQ(np::formatLpt({"Default", false, 2}), "Default;No;2;Si");
  EXPECT_EQ(np::formatRegisterLpt({"HP", true, 1}), "HP;Sí;1");
}

// A system folder with the main INI, a users folder with ANA's user file, a formats folder.
struct Folders {
  TempDir dir;
  np::AssignmentFolders folders;
  Folders() {
    noravik::testing::guiApp();
    fs::create_directories(dir / "sistema");
    fs::create_directories(dir / "usuarios");
    fs::create_directories(dir / "formatos");
    folders.systemFolder = dir / "sistema";
    folders.mainIni = dir / "sistema" / "Noravik.Ini";
    folders.usersFolder = dir / "usuarios";
    folders.formatsFolder = dir / "formatos";
    folders.user = "ANA";
    // Two user files whose extensions differ in case; userNames finds both.
    writeFile(dir / "usuarios" / "ANA.AcZ", "x");
    writeFile(dir / "usuarios" / "luis.acz", "x");
    // The main INI as Windows writes it: Windows-1252.
    writeFile(folders.mainIni, "[LPT]\r\nNotaVenta=Epson;S\xED;1;Si\r\nFactura=HP;No;1;Si\r\n");
    // Only the .z and .Z files count as formats; otro.txt and zeta.zip are left out.
    for (const char* f : {"Factura.z", "NOTA.Z", "Mixto.Z", "otro.txt", "zeta.zip"})
      writeFile(dir / "formatos" / f, "x");
  }
  // App data is reset so settings read or written here do not reach later tests.
  ~Folders() { noravik::foundation::resetAppData(); }
  fs::path userCfg() const { return dir / "usuarios" / "ANA.cfg"; }
};

TEST(TParamsLPT, SavingTheUserScopeWritesTheRowsToTheUsersFileAndTheCommandBytesOnlyOnce) {
  Folders f;
  ScopedRights rights({278});
  {
    np::TParamsLPT window(f.folders, nullptr, {"HP", "Epson"});
    EXPECT_EQ(window.scope(), np::Scope::General);  // ANA has no file of her own yet
    EXPECT_TRUE(window.oGeneral->isHidden());
    EXPECT_TRUE(window.oBranch->isHidden());
    EXPECT_EQ(window.oUsers->currentText(), "ANA");
    // The main file's values, "Sí" read through its encoding; a missing key is the default entry.
    const int venta = window.rowOf("NotaVenta");
    EXPECT_EQ(window.printerEdit(venta)->text(), "Epson");
    EXPECT_EQ(window.previewList(venta)->currentText(), "Sí");
    const int cot = window.rowOf("Cotizacion");
    EXPECT_EQ(window.printerEdit(cot)->text(), "Default");
    EXPECT_EQ(window.previewList(cot)->currentText(), "Sí");
    EXPECT_EQ(window.copiesField(cot)->value(), 1);
    EXPECT_EQ(window.rowOf("CierreVentas"), -1);  // right 272 is not granted

    // Checking the user option switches the scope, so Save writes to ANA.cfg.
    window.oUser->setChecked(true);
    ASSERT_EQ(window.scope(), np::Scope::User);
    const int factura = window.rowOf("Factura");
    window.printerEdit(factura)->setText("Default");
    window.previewList(factura)->setCurrentText("No");
    window.copiesField(factura)->setValue(2);
    window.oOk->click();
    EXPECT_EQ(window.result(), QDialog::Accepted);
  }
  // Read after the window is destroyed: the user file holds every shown row, with NotaVenta copied
  // from the main file, plus default font and POS settings, while the main INI keeps its Factura
  // value.
  TIni user(f.userCfg());
  EXPECT_EQ(user.entry("LPT", "Factura"), "Default;No;2;Si");
  EXPECT_EQ(user.entry("LPT", "NotaVenta"), "Epson;Sí;1;Si");
  EXPECT_EQ(user.entry("FUENTES", "StdNombre"), "Arial");
  EXPECT_EQ(user.entry("FTICKET", "StdNombre"), "Courier");
  EXPECT_EQ(user.entry("FUENTES", "PartAncho"), "8");
  EXPECT_EQ(user.entry("POS", "Cortador"), "1D,56,30");
  EXPECT_EQ(user.entry("POS", "Cajon"), "1B,70,30,14,14");
  EXPECT_EQ(TIni(f.folders.mainIni).entry("LPT", "Factura"), "HP;No;1;Si");

  // The user changes the command bytes; the next save keeps them. Her file is her scope now.
  user.set("POS", "Cortador", noravik::core::Value("1D,56,31"));
  {
    np::TParamsLPT window(f.folders, nullptr, {"HP"});
    // Now that ANA.cfg exists, the window opens in user scope and reads back the 2 copies saved
    // before.
    ASSERT_EQ(window.scope(), np::Scope::User);
    EXPECT_EQ(window.copiesField(window.rowOf("Factura"))->value(), 2);
    window.oCutTicket->setChecked(true);
    window.Save();
  }
  TIni again(f.userCfg());
  // The edited Cortador survives the save instead of being reset; CortarHoja comes from the
  // checkbox, written as ".T.".
  EXPECT_EQ(again.entry("POS", "Cortador"), "1D,56,31");
  EXPECT_EQ(again.entry("POS", "CortarHoja"), ".T.");
  EXPECT_EQ(again.entry("POS", "Cajon"), "1B,70,30,14,14");
}

TEST(TParamsLPT, UnderXTheUsersChoiceReachesHerFile) {
  noravik::testing::Xvfb x("1024x768x24");
  // Without an X server the test is skipped.
  if (!x.ready()) GTEST_SKIP() << "sin Xvfb";
  Folders f;
  noravik::testing::ScopedEnv display("DISPLAY", x.display().c_str());
  noravik::testing::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
  // Runs the separate window program on that display; exit code 0 means it accepted the dialog,
  // and the files are then checked.
  const auto run = noravik::testing::runCommand(
      {NORAVIK_PRINTER_WINDOW_PROGRAM, f.folders.systemFolder.string(), f.folders.usersFolder.string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(TIni(f.userCfg()).entry("LPT", "Factura"), "Default;No;2;Si");
  EXPECT_EQ(TIni(f.folders.mainIni).entry("LPT", "Factura"), "HP;No;1;Si");
}

TEST(TParamsLPT, ThePrinterPickerOpensOnlyForRight278OrASupervisor) {
  Folders f;
  int opened = 0;
  noravik::ui::ScopedFormDriver driver([&](noravik::ui::TForm& form) {
    auto& picker = dynamic_cast<np::TAsignPrinter&>(form);
    ++opened;
    EXPECT_TRUE(picker.oPreview->isHidden());
    EXPECT_TRUE(picker.oCopies->isHidden());
    // "Default" first, then the printers by name; the row's printer is selected.
    EXPECT_EQ(picker.oPrinters->item(0)->text(), "Default");
    EXPECT_EQ(picker.oPrinters->item(1)->text(), "Epson");
    EXPECT_EQ(picker.oPrinters->currentItem()->text(), "HP");
    QTest::keyClick(picker.oPrinters, Qt::Key_T, Qt::ControlModifier);  // every printer
    return static_cast<int>(QDialog::Accepted);
  });
  struct Case {
    std::set<int> rights;
    bool supervisor;
    bool opens;
  } cases[] = {{{}, false, false}, {{279}, false, false}, {{278}, false, true}, {{}, true, true}};
  for (const auto& c : cases) {
    ScopedRights rights(c.rights, c.supervisor);
    np::TParamsLPT window(f.folders, nullptr, {"HP", "Epson"});
    const int factura = window.rowOf("Factura");
    opened = 0;
    window.printerButton(factura)->click();
    EXPECT_EQ(opened, c.opens ? 1 : 0);
    // When the picker opens and selects every printer, the edit shows them joined by commas with
    // Default first; otherwise it keeps "HP" and the window reports no change.
    EXPECT_EQ(window.printerEdit(factura)->text(), c.opens ? "Default,Epson,HP" : "HP");
    EXPECT_EQ(window.changed(), c.opens);
  }
}

TEST(TAsignFormat, ListsTheFormatFilesWhateverTheirCaseAndAnswersTheChosenName) {
  Folders f;
  // Both lists come back sorted by name.
  EXPECT_EQ(np::formatFiles(f.folders.formatsFolder),
            (std::vector<std::string>{"Factura.z", "Mixto.Z", "NOTA.Z"}));
  EXPECT_EQ(np::userNames(f.folders.usersFolder), (std::vector<std::string>{"ANA", "luis"}));
  int opened = 0;
  noravik::ui::ScopedFormDriver driver([&](noravik::ui::TForm& form) {
    auto& picker = dynamic_cast<np::TAsignFormat&>(form);
    ++opened;
    EXPECT_EQ(picker.oFormats->currentItem()->text(), "NOTA.Z");  // the value's first field
    picker.oFormats->setCurrentRow(1);
    return static_cast<int>(QDialog::Accepted);
  });
  {
    ScopedRights rights({278});
    // With only right 278 the picker never opens and no name is answered.
    EXPECT_FALSE(np::chooseRegisterFormat(nullptr, f.folders.formatsFolder, "nota.z;x"));
    EXPECT_EQ(opened, 0);
  }
  ScopedRights rights({279});
  // With right 279 it opens with "nota.z" preselected as NOTA.Z and answers the name of row 1,
  // Mixto.Z.
  EXPECT_EQ(np::chooseRegisterFormat(nullptr, f.folders.formatsFolder, "nota.z;x"), "Mixto.Z");
  EXPECT_EQ(opened, 1);
}

TEST(TAsignPrinter, ARegisterGetsThePrinterThePreviewAndTheCopies) {
  Folders f;
  noravik::ui::ScopedFormDriver driver([&](noravik::ui::TForm& form) {
    auto& picker = dynamic_cast<np::TAsignPrinter&>(form);
    EXPECT_EQ(picker.oPrinters->currentItem()->text(), "Epson");  // the part before the ","
    EXPECT_TRUE(picker.oPreview->isChecked());
    EXPECT_EQ(picker.oCopies->value(), 3);
    picker.oPreview->setChecked(false);
    picker.oCopies->setValue(2);
    return static_cast<int>(QDialog::Accepted);
  });
  ScopedRights rights({278});
  // "Epson,HP;Sí;3" preselects Epson, checks the preview and sets 3 copies; the answer joins the
  // edited values as three fields.
  EXPECT_EQ(np::chooseRegisterPrinter(nullptr, "Epson,HP;Sí;3", {"HP", "Epson"}), "Epson;No;2");
}

TEST(TParamsFormatos, OnlyTheNamesReadOrChosenAreWrittenNeverTheOnesShownForMissingKeys) {
  Folders f;
  ScopedRights rights({});
  np::TParamsFormatos window(f.folders);
  ASSERT_EQ(window.scope(), np::Scope::General);
  const int pagos = window.rowOf("CFDPagos");
  // A missing key shows a default name, "Traslado10.Z" here and empty for ReciboCxC.
  EXPECT_EQ(window.formatList(pagos)->currentText(), "Traslado10.Z");
  EXPECT_EQ(window.formatList(window.rowOf("ReciboCxC"))->currentText(), "");
  window.formatList(window.rowOf("Factura"))->setCurrentText("NOTA.Z");
  window.Save();
  TIni main(f.folders.mainIni);
  EXPECT_EQ(main.entry("FORMS", "Factura"), "NOTA.Z");
  // Only the row changed here is written to FORMS, and the LPT section is untouched.
  EXPECT_EQ(main.entries("FORMS"), std::vector<std::string>{"Factura"});
  EXPECT_EQ(main.entry("LPT", "Factura"), "HP;No;1;Si");
}

}  // namespace
