// Print formats are files anyone with the shared folder edits: any bytes must compile to lists, and
// running them (definition pass and a print of three lines) must end, touching nothing but the print.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "foundation/logs/debug.h"
#include "foundation/logs/message_hook.h"
#include "fuzz_scratch.h"
#include "printing/engine/zprint_docs.h"

namespace {

// Runs once per program. The scratch folder gets the commands-and-variables file that formats
// compile against. The debug, message and warning hooks are set to do nothing, so running any
// input shows no dialog and writes no log.
const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    const auto& dir = noravik::fuzz::scratchFolder("print_format");
    std::ofstream(dir / "CommandsVars.tolv", std::ios::binary)
        << "Tabla\r\n\r\n"
           "Texto cTexto Fila nFila Columna nCol&(:SetRow(nFila), :TextOut(nCol, cTexto, , , , , , .F.))\r\n"
           "PartColumna cCampo Titulo cTitulo Izquierda nIzq Mascara cMasc Total lTot&"
           ":Depart(1, cCampo, cTitulo, nIzq, cMasc, lTot)\r\n"
           "PartRenglones nRen&:DepartsRows(1, nRen)\r\n"
           "Suma cNombre Mas nCant&:VarAdd(\"cNombre\", nCant)\r\n"
           "--vars--\r\n"
           "Empresa&\"Pruebas\"\r\n";
    noravik::foundation::setDebugOutput([](std::string_view) {});
    noravik::foundation::setMessageHook([](std::string_view, std::string_view) {});
    noravik::foundation::setWarningHook([](std::string_view, std::string_view) {});
    return dir;
  }();
  return path;
}

// Answers DEPART itself, so a fuzzed column definition only adds a column to this print. The field
// comes from the second argument when it is text, otherwise cDescrip, which every data row below
// has. The picture comes from the fifth argument, and the new column's position is returned. Every
// other operation goes to ZPrintDocs.
class Docs : public noravik::printing::ZPrintDocs {
 public:
  std::optional<noravik::core::Value> operation(const std::string& name,
                                                std::span<const noravik::core::Value> a,
                                                bool message) override {
    if (name != "DEPART") return ZPrintDocs::operation(name, a, message);
    auto& c = AddCol(1);
    c.cField = a.size() > 1 && a[1].isText() ? a[1].asText() : "cDescrip";
    c.cPicture = a.size() > 4 && a[4].isText() ? a[4].asText() : "";
    c.lFix = false;
    return noravik::core::Value(c.nPos);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using noravik::core::Decimal;
  // Both format folders are the scratch folder, so any lookup a format makes finds only the file
  // written there.
  const auto compiler = std::make_shared<noravik::printing::zCompiler>(
      noravik::printing::FormatFolders{folder(), folder()}, "Fuzz.z");
  compiler->LoadText(std::string_view(reinterpret_cast<const char*>(data), size));
  Docs docs;
  docs.oProgram = compiler;
  // The print events run the compiled template, header and footer lists, so Print below runs every
  // list the input defined.
  docs.OnPrintTemplates = [](noravik::printing::ZPrintDocs& d) { d.RunList(d.oProgram->aTemplates); };
  docs.OnPrintHeader = [](noravik::printing::ZPrintDocs& d) { d.RunList(d.oProgram->aHeader); };
  docs.OnPrintFooter = [](noravik::printing::ZPrintDocs& d) { d.RunList(d.oProgram->aFooter); };
  docs.RunList(compiler->aCommands);
  // Each numbered body list runs once on its own. Then three rows carrying the fields the DEPART
  // column names are added and printed.
  for (int n = 1; n <= noravik::printing::kBodyLists; ++n) docs.RunBody(n);
  for (int i = 1; i <= 3; ++i) {
    auto row = docs.AddData(1);
    row.asObject().set("cDescrip", "Línea");
    row.asObject().set("nImporte", Decimal(i));
  }
  docs.Print();
  // Procedures run last, each on its own, whether or not the format ever called them.
  for (const auto& [name, statements] : compiler->hProcedures) docs.RunList(statements);
  return 0;
}
