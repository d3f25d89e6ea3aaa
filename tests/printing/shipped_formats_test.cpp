// The shipped print formats: copied into the company's folders without touching a user's file, each
// compiled and run through its definition pass.
#include "printing/forms/shipped_formats.h"

#include <gtest/gtest.h>

#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "printing/forms/print_forms.h"
#include "test_support.h"

namespace noravik::printing {
namespace {

namespace fs = std::filesystem;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

TEST(ShippedFormats, CopiedIntoEmptyFoldersButNeverOverAUsersFile) {
  TempDir dir;
  const FormatFolders folders{dir / "formatos", dir / "drivers"};
  fs::create_directories(folders.formats);
  writeFile(folders.formats / "NOTACREDITO.Z", "// el formato del usuario\n");
  const ShippedCopy first = installShippedFormats(folders, dir / "imagenes");
  EXPECT_TRUE(first.errors.empty()) << ::testing::PrintToString(first.errors);
  for (const char* f : {"FacturaCFDi40.z", "FacturaCFDi40(XML).z", "NotaCreditoCFDi40.z", "REPagosCFDi20.z",
                        "Factura-CorteDiario.z", "NotaCredito-CorteDiario.z", "ComprobanteCuenxCob(Ticket).z",
                        "ComplementoCartaPorte31.z", "ComplementoINE11.z"})
    EXPECT_TRUE(fs::exists(folders.formats / f)) << f;
  EXPECT_TRUE(fs::exists(folders.drivers / "CommandsVars.tolv"));
  EXPECT_TRUE(fs::exists(dir / "imagenes/Sellos/Cancelado.gif"));
  // The user's note format, named in other letters, stays as it was and no second copy is made.
  EXPECT_EQ(readFile(folders.formats / "NOTACREDITO.Z"), "// el formato del usuario\n");
  EXPECT_FALSE(fs::exists(folders.formats / "NotaCredito.z"));
  // A second run copies only what went missing.
  fs::remove(folders.formats / "REPagosCFDi20.z");
  writeFile(folders.formats / "FacturaCFDi40.z", "// cambiado\n");
  const ShippedCopy second = installShippedFormats(folders, dir / "imagenes");
  ASSERT_EQ(second.copied.size(), 1u);
  EXPECT_EQ(second.copied[0].filename(), "REPagosCFDi20.z");
  EXPECT_EQ(readFile(folders.formats / "FacturaCFDi40.z"), "// cambiado\n");
}

TEST(ShippedFormats, EveryFormatCompilesAndItsDefinitionPassRunsClean) {
  noravik::testing::guiApp();
  foundation::resetAppData();
  TempDir dir;
  const FormatFolders folders{dir / "formatos", dir / "drivers"};
  installShippedFormats(folders, dir / "imagenes");
  std::vector<std::string> shown;
  foundation::setMessageHook([&](std::string_view, std::string_view t) { shown.emplace_back(t); });
  for (const auto& entry : fs::directory_iterator(folders.formats)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".z") || name.starts_with("Complemento")) continue;
    SCOPED_TRACE(name);
    std::unique_ptr<ZPrintDocsForm> form;
    if (name.find("CorteDiario") != std::string::npos)
      form = std::make_unique<ZPrintCutsForm>(folders);
    else
      form = std::make_unique<FormatoDoctos>(folders);
    form->aComplement = {{"ComplementoCartaPorte31", true}, {"ComplementoINE11", true}};
    ASSERT_TRUE(form->LoadForm(name)) << ::testing::PrintToString(form->aLoadErrors);
    form->CompileForm();
    EXPECT_TRUE(shown.empty()) << ::testing::PrintToString(shown);
    shown.clear();
    EXPECT_FALSE(form->GetStru(1).empty() && form->GetStru(10).empty());
  }
  foundation::setMessageHook({});
}

}  // namespace
}  // namespace noravik::printing
