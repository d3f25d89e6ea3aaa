/*
 * Tests the form print engine from format file to recorded output. Each test writes a format, plus
 * the command table that maps its Spanish statements to print operations, into a temporary folder.
 * It then loads the format into a FormDocs, adds rows, prints, and searches the recorded calls as
 * text. The PrintEngine fixture writes CommandsVars.tolv in SetUp before any FormDocs is built,
 * and Shown routes the message, warning and debug hooks into vectors for the fixture's lifetime.
 * Recorded calls read as an operation with coordinates and codes followed by "|text|", so tests
 * match whole call strings or the text between the bars.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "form_docs.h"
#include "foundation/logs/debug.h"
#include "foundation/logs/message_hook.h"
#include "platform/core/cp1252.h"
#include "platform/core/error.h"
#include "printing/engine/print_language.h"
#include "printing/engine/zprint_docs.h"
#include "recording_device.h"
#include "test_support.h"

namespace noravik::printing {
namespace {

using core::Decimal;
using core::Value;
using noravik::testing::TempDir;
using noravik::testing::writeFile;
using testing::FormDocs;
using testing::pageCalls;
using testing::pages;
using testing::recorded;
using testing::texts;

// The command table of these tests: text at a row and column, columns of grid 1 and 2, rows per
// page, report variables.
const char* kCommands =
    "Tabla de comandos\r\n"
    "(segunda línea)\r\n"
    "Texto cTexto Fila nFila Columna nCol&(:SetRow(nFila), :TextOut(nCol, cTexto, , , , , , .F.))\r\n"
    "PartColumna cCampo Titulo cTitulo Izquierda nIzq Mascara cMasc Total lTot Tipo cTipo&"
    ":Depart(1, cCampo, cTitulo, nIzq, cMasc, lTot, cTipo)\r\n"
    "PartRenglones nRen&:DepartsRows(1, nRen)\r\n"
    "Suma cNombre Mas nCant&:VarAdd(\"cNombre\", nCant)\r\n"
    "--vars--\r\n";

// Messages the print shows, captured.
struct Shown {
  Shown() {
    // Each hook appends to a member of this object, so the captured lists live exactly as long as
    // the fixture that owns it.
    foundation::setMessageHook([this](std::string_view, std::string_view t) { messages.emplace_back(t); });
    foundation::setWarningHook([this](std::string_view, std::string_view t) { warnings.emplace_back(t); });
    foundation::setDebugOutput([this](std::string_view t) { debug.emplace_back(t); });
  }
  ~Shown() {
    // Empty hooks are installed on destruction so that later output no longer reaches the vectors
    // of a destroyed Shown.
    foundation::setMessageHook({});
    foundation::setWarningHook({});
    foundation::setDebugOutput({});
  }
  std::vector<std::string> messages, warnings, debug;
};

class PrintEngine : public ::testing::Test {
 protected:
  // Written before each test because FormDocs reads the command table from the same folder as the
  // format.
  void SetUp() override { writeFile(dir / "CommandsVars.tolv", kCommands); }
  // Formats are Windows-1252 files.
  void format(const std::string& text, const std::string& name = "Doc.z") {
    // The UTF-8 source text is converted so that accented strings such as "Descripción" come back
    // equal once the engine reads the file as Windows-1252.
    writeFile(dir / name, core::utf8ToCp1252(text));
  }
  // Answers -1 when the item is absent, so EXPECT_NE(..., -1) checks presence and the index can
  // bound a later scan.
  static int indexOf(const std::vector<std::string>& list, const std::string& item) {
    auto it = std::find(list.begin(), list.end(), item);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
  }

  TempDir dir;
  Shown shown;
};

const char* kInvoice =
    "Plantillas\n"
    "  Texto \"PLANTILLA\" Fila 50 Columna 100\n"
    "FinPlantillas\n"
    "Encabezado\n"
    "  Texto \"Factura de prueba\" Fila 150 Columna 100\n"
    "FinEncabezado\n"
    "Partidas\n"
    "  Renglones 50\n"
    "  Columna \"cDescrip\" Titulo \"Descripción\" Izquierda 100\n"
    "  Columna \"nImporte\" Titulo \"Importe\" Izquierda 1500 Mascara \"9,999.99\" Total .T.\n"
    "FinPartidas\n"
    "PieDocumento\n"
    "  Texto \"Fin del documento\" Fila 2500 Columna 100\n"
    "FinPieDocumento\n";

TEST_F(PrintEngine, LongGridsBreakIntoPagesThatRepeatTemplatesHeaderAndTitles) {
  format(kInvoice);
  FormDocs docs(dir.path(), "Doc.z");
  ASSERT_TRUE(docs.loaded);
  // The rows carry "Línea n" with amount n, as the searched text "Línea 50" and the total of 7,260
  // show.
  docs.addLines(120);
  docs.nPageHeight = 2900;  // 50 rows of 52 fit under the titles: the rows per page end the page
  docs.Print();

  // 120 rows at 50 rows per page give pages of 50, 50 and 20 rows.
  ASSERT_EQ(pages(docs), 3);
  for (int p = 1; p <= 3; ++p) {
    SCOPED_TRACE(p);
    const auto calls = pageCalls(docs, p);
    std::vector<std::string> shownTexts;
    for (const auto& c : calls) shownTexts.push_back(c.substr(c.find('|') + 1));
    const auto has = [&](const std::string& t) {
      // Matching "|t|" at the end of the call keeps a longer text that merely contains t from
      // counting.
      return std::any_of(calls.begin(), calls.end(),
                         [&](const std::string& c) { return c.ends_with("|" + t + "|"); });
    };
    EXPECT_TRUE(has("PLANTILLA"));
    EXPECT_TRUE(has("Factura de prueba"));
    EXPECT_TRUE(has("Descripción"));
    EXPECT_TRUE(has("Importe"));
  }
  // Line 51 is the first line of page 2; no stray rule is drawn across page 1 under line 50.
  const auto page1 = pageCalls(docs, 1);
  const int line50 = indexOf(page1, "TextOut 100 " + std::to_string(206 + 52 * 49) + " w0 |Línea 50|");
  ASSERT_NE(line50, -1);
  for (size_t i = static_cast<size_t>(line50) + 1; i < page1.size(); ++i)
    EXPECT_FALSE(page1[i].starts_with("Line ")) << page1[i];
  const auto page2 = pageCalls(docs, 2);
  int first = -1;
  for (size_t i = 0; i < page2.size(); ++i)
    if (page2[i].find("|Línea ") != std::string::npos) {
      first = static_cast<int>(i);
      break;
    }
  ASSERT_NE(first, -1);
  EXPECT_TRUE(page2[static_cast<size_t>(first)].ends_with("|Línea 51|"));
  // The totals and the footer end the last page: 1 + ... + 120 = 7,260.
  const auto page3 = pageCalls(docs, 3);
  EXPECT_NE(indexOf(page3, "DevOut 1340 " + std::to_string(206 + 52 * 20 + 40) + " a2 w160 |7,260.00|"), -1)
      << ::testing::PrintToString(page3);
  EXPECT_TRUE(texts(docs).back() == "Fin del documento");
  // The streamed front() is only evaluated when the check fails, and then the list is not empty.
  EXPECT_TRUE(shown.messages.empty()) << shown.messages.front();
}

TEST_F(PrintEngine, RightAlignedNumbersAndTheirTitleEndAtTheColumnsLeft) {
  format(kInvoice);
  FormDocs docs(dir.path(), "Doc.z");
  docs.addLines(2);
  docs.Print();
  const auto calls = recorded(docs);
  // "9,999.99" is 8 characters of 20: title and figures take the 160 before 1500 (a right-aligned
  // output ends at its column plus its width), the totals too.
  EXPECT_NE(indexOf(calls, "DevOut 1340 150 a6 w160 |Importe|"), -1) << ::testing::PrintToString(calls);
  EXPECT_NE(indexOf(calls, "DevOut 1340 206 a2 w160 |    1.00|"), -1) << ::testing::PrintToString(calls);
  // With two rows of amounts 1 and 2 at y 206 and 258, the total 3 lands 40 below the next row:
  // 206 + 52 × 2 + 40 = 350.
  EXPECT_NE(indexOf(calls, "DevOut 1340 350 a2 w160 |    3.00|"), -1) << ::testing::PrintToString(calls);
  // The amount column, index 1, carries nAlign 2, the a2 of its figure outputs.
  EXPECT_EQ(docs.grid(1).columns[1].nAlign, 2);
}

TEST_F(PrintEngine, EmptyWrappedTextTakesNoRowTicketsNeverBreakAndEmptyDocumentsWarn) {
  format(
      "Partidas\n"
      "  Renglones 2\n"
      "  Columna \"cNota\" Izquierda 100 Mascara \"@s30\"\n"
      "FinPartidas\n"
      "PieDocumento\n"
      "  Texto \"pie\" Fila 2000 Columna 100\n"
      "FinPieDocumento\n");
  {
    FormDocs docs(dir.path(), "Doc.z");
    // Three rows: two empty notes, then "uno".
    for (const char* note : {"", "", "uno"}) docs.AddData(1).asObject().set("cNota", note);
    docs.nPaperSizeType = kPaperTicket;
    docs.Print();
    // Renglones 2 would allow only two rows per page, yet on ticket paper all three rows stay on
    // one page.
    EXPECT_EQ(pages(docs), 1);
    // Two empty notes moved nothing: the third prints where the first would have.
    const auto calls = recorded(docs);
    // c30 comes from the "@s30" mask and l1 is the single wrapped line "uno" takes; y 50 is the
    // first row's place.
    EXPECT_NE(indexOf(calls, "MemoOut 100 50 c30 l1 |uno|"), -1) << ::testing::PrintToString(calls);
  }
  {
    FormDocs empty(dir.path(), "Doc.z");
    // No rows are added, which raises the warning checked next.
    empty.Print();
    EXPECT_EQ(shown.warnings, (std::vector<std::string>{"El Documento no contiene partidas."}));
    // The footer is still printed after the warning.
    EXPECT_EQ(texts(empty).back(), "pie");
  }
}

TEST_F(PrintEngine, ReportVariablesBlocksAndSumsRunFromTheFormat) {
  format(
      "VarDefine(Total, 0)\n"
      "VarDefine(Vueltas, 0)\n"
      "Partidas\n"
      "  Columna \"nImporte\" Izquierda 100\n"
      "  Si (oSelf:NumDatas(1) = 0)\n"
      "    Suma Total Mas 5\n"
      "  FinSi\n"
      "FinPartidas\n"
      "Mientras (<Vueltas> < 3)\n"
      "  Suma Vueltas Mas 1\n"
      "FinMientras\n"
      "Mientras (<Vueltas> < 10)\n"
      "FinMientras\n");
  FormDocs docs(dir.path(), "Doc.z");
  // Lookup ignores case: "total", "VUELTAS" and "Total" name the same variables. Total is 5
  // because NumDatas(1) was 0 while the format loaded. The first Mientras ran three times and the
  // second never entered.
  EXPECT_EQ(docs.VarGet("total"), Value(Decimal(5)));  // the Si inside Partidas ran
  EXPECT_EQ(docs.VarGet("VUELTAS"), Value(Decimal(3)));
  // VarSubstrac answers 5 − 2 = 3 but leaves Total at 5, while VarAdd stores its result 7.
  EXPECT_EQ(docs.VarSubstrac("Total", Decimal(2)), Value(Decimal(3)));
  EXPECT_EQ(docs.VarGet("Total"), Value(Decimal(5)));
  EXPECT_EQ(docs.VarAdd("Total", Decimal(2)), Value(Decimal(7)));
  // An undefined variable answers nil on read and on add, and the debug output names it.
  EXPECT_TRUE(docs.VarGet("Otra").isNil());
  EXPECT_TRUE(docs.VarAdd("Otra", Decimal(1)).isNil());
  EXPECT_NE(std::find(shown.debug.begin(), shown.debug.end(), "No existe Variable de Reporte: Otra"),
            shown.debug.end());

  docs.addLines(3);
  // The three rows carry amounts 1, 2 and 3, so the doubled sum is 2 × 6 = 12.
  EXPECT_EQ(docs.SumDatas(":nImporte * 2"), Decimal(12));
  EXPECT_EQ(docs.ZDOCOMMAND("oSelf:SumDatas(':nImporte')"), Value(Decimal(6)));
  EXPECT_EQ(docs.ZDOCOMMAND("oSelf:GetPartida:cDescrip"), Value("Línea 1"));
  // NextPartida moves from row 1 to row 2, so CurrPartida answers 2, written with one digit by
  // Str.
  EXPECT_EQ(docs.ZDOCOMMAND("oSelf:NextPartida:cDescrip + '/' + Str(oSelf:CurrPartida, 1)"),
            Value("Línea 2/2"));
  EXPECT_TRUE(docs.aErrors.empty());
}

// Statements from a shared format folder reach only the print object's operations and the print
// functions: each hostile one is refused on its own, nothing outside is touched, the print ends.
TEST_F(PrintEngine, HostileStatementsAreRefusedAndThePrintFinishes) {
  // The file that the refused statements name must still read "intacto" after printing.
  writeFile(dir / "victima.txt", "intacto");
  struct Case {
    const char* statement;
    const char* expectedError;
  };
  const Case cases[] = {
      {"#FErase(\"victima.txt\")", "la función FErase no existe"},
      {"#MemoWrit(\"victima.txt\", \"x\")", "la función MemoWrit no existe"},
      {"#__Run(\"rm victima.txt\")", "la función __Run no existe"},
      {"GenPDF(\"../victima\")", "\"GenPDF\": no es una operación de impresión"},
      {":oVars:VarSet(\"x\", 1)", "\"oVars:VarSet\": no es una operación de impresión"},
      {"(__ObjSendMsg(oSelf, 'FErase', 'victima.txt'))", "\"FErase\": no es una operación de impresión"},
      {"ImgPaint(\"../victima.txt\", 1, 1)", "no está en la carpeta de imágenes"},
      {"(oSelf:oDocumento:cFolio)", "\"oDocumento\": no es una operación de impresión"},
  };
  std::string text = "Encabezado\n";
  // All the statements sit in Encabezado ahead of the "sigue" text, so each refusal must leave the
  // rest of the header running.
  for (const Case& c : cases) text += std::string("  ") + c.statement + "\n";
  // The endless Mientras blocks must stop at the turn limit, and the repeated RunIf and
  // CallProcedure calls must nest past the 64-level limit.
  text +=
      "  Texto \"sigue\" Fila 300 Columna 100\n"
      "FinEncabezado\n"
      "#incluye Ciclo\n"
      "Mientras (.T.)\n"
      "  Suma Nada Mas 1\n"
      "  Mientras (.T.)\n"
      "    Suma Nada Mas 1\n"
      "  FinMientras\n"
      "FinMientras\n"
      "Si (.T.)\n"
      "  :RunIf(1)\n"
      "  :RunIf(1)\n"
      "FinSi\n"
      "Procedimiento Otra\n"
      "  :CallProcedure(\"otra\")\n"
      "  :CallProcedure(\"otra\")\n"
      "FinProcedimiento\n"
      ":CallProcedure(\" Otra\")\n";
  format(text);
  // Doc.z includes Ciclo.z, which includes Doc.z again; loading reports one error and skips that
  // inclusion.
  format("#incluye Doc\n", "Ciclo.z");
  FormDocs docs(dir.path(), "Doc.z");
  EXPECT_EQ(
      docs.errors,
      (std::vector<std::string>{"El formato \"Doc.z\" se incluye a sí mismo; se omitió la inclusión."}));
  docs.Print();

  EXPECT_EQ(noravik::testing::readFile(dir / "victima.txt"), "intacto");
  EXPECT_EQ(pages(docs), 1);
  EXPECT_NE(std::find(texts(docs).begin(), texts(docs).end(), "sigue"), texts(docs).end());
  // Every problem found during the print is joined into a single message that ends with the
  // instruction to correct the format.
  ASSERT_EQ(shown.messages.size(), 1u);  // everything the print found, shown once
  const std::string& message = shown.messages[0];
  EXPECT_NE(message.find("El bloque Mientras 2 (.T.) se detuvo después de 100000 vueltas."),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("El formato anida más de 64 bloques o procedimientos y se detuvo en: .T."),
            std::string::npos);
  EXPECT_NE(message.find("se detuvo en: __ObjSendMsg( oSelf, 'CallProcedure', \"otra\")"), std::string::npos);
  for (const Case& c : cases)
    EXPECT_NE(message.find(c.expectedError), std::string::npos) << c.statement << "\n" << message;
  EXPECT_TRUE(message.ends_with("Corrija su archivo Formato y reintente."));
  // Evaluated outside a print, a function that is not provided yields "command error", and the
  // last debug line names the compiler.
  EXPECT_EQ(docs.ZDOCOMMAND("FErase('victima.txt')"), Value("command error"));
  EXPECT_NE(shown.debug.back().find("Command.Compiler"), std::string::npos);
}

TEST_F(PrintEngine, ImagesAndFieldsOfRowsStayInsideTheirFolder) {
  format(
      "Partidas\n"
      "  Columna \"cImagen\" Izquierda 100 Tipo \"I\"\n"
      "  Columna \"cFalta\" Izquierda 400\n"
      "FinPartidas\n");
  std::filesystem::create_directory(dir / "img");
  // The file name's case differs from "logo.png" in the row, and the image still resolves to it.
  writeFile(dir / "img/Logo.PNG", "png");
  FormDocs docs(dir.path(), "Doc.z");
  docs.imagesFolder = dir / "img";
  // One name inside the image folder, one that climbs out of it and one absolute path.
  for (const char* name : {"logo.png", "../CommandsVars.tolv", "/etc/passwd"}) {
    Value row = docs.AddData(1);
    row.asObject().set("cImagen", name);
    // The missing cFalta field raises no message of its own: the single message holds only the two
    // rejected image names.
    row.asObject().erase("cFalta");
  }
  docs.Print();
  const auto calls = recorded(docs);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.starts_with("ImgPaint"); }),
            1);
  // The image is painted at the column's left, 100, and y 90.
  EXPECT_NE(indexOf(calls, "ImgPaint " + (dir / "img/Logo.PNG").string() + " 100 90"), -1)
      << ::testing::PrintToString(calls);
  ASSERT_EQ(shown.messages.size(), 1u);
  EXPECT_NE(shown.messages[0].find("\"../CommandsVars.tolv\" no está en la carpeta"), std::string::npos);
  EXPECT_NE(shown.messages[0].find("\"/etc/passwd\" no está en la carpeta"), std::string::npos);
}

TEST_F(PrintEngine, FormatsReachDocumentFunctionsAndNoFileOrProgramFunction) {
  format("(1)\n");
  FormDocs docs(dir.path(), "Doc.z");
  struct Case {
    const char* expression;
    Value expected;
  };
  const Case cases[] = {
      {"ZTRANSFORM(1234.5, '999,999.99')", Value("  1,234.50")},
      {"ZNTOSTR(21.5)", Value("( veintiun pesos 50/100 m.n. )")},
      {"ZSTR(12.5, , , .T., .T.)", Value("12.5")},
      {"Len({1, 2}) + Len('abc')", Value(5)},
      {"ValType(oSelf:oVars)", Value("O")},
      {"Upper('peña')", Value("PEÑA")},
      // The amount in words agrees in number with its currency and carries its accents.
      {"ImporteConLetra(1, 'EUR', 'EUR-Euro')", Value("( un euro 00/100 EUR )")},
      {"ImporteConLetra(2, 'EUR')", Value("( dos euros 00/100 EUR )")},
      {"ImporteConLetra(1.5, 'MXN')", Value("( un peso 50/100 M.N. )")},
      {"ImporteConLetra(16, 'MXN')", Value("( dieciséis pesos 00/100 M.N. )")},
      {"ImporteConLetra(1, 'USD')", Value("( un dólar 00/100 USD )")},
      {"ImporteConLetra(22, 'USD', 'USD-Dólar americano')", Value("( veintidós dólares 00/100 USD )")},
      {"ImporteConLetra(106, 'CAD', 'CAD-Dólar Canadiense')",
       Value("( ciento seis dólares canadienses 00/100 CAD )")},
      {"ImporteConLetra(1, 'CAD', 'CAD-Dólar Canadiense')", Value("( un dólar canadiense 00/100 CAD )")},
      {"ImporteConLetra(3, 'GBP', 'Libra Esterlina')", Value("( tres libras esterlinas 00/100 GBP )")},
      {"ImporteConLetra(5, 'CRC', 'CRC-Colón costarricense')",
       Value("( cinco colones costarricenses 00/100 CRC )")},
      {"ImporteConLetra(2000000, 'MXN')", Value("( dos millones de pesos 00/100 M.N. )")},
      {"ImporteConLetra(7, 'CAD')", Value("( siete CAD 00/100 CAD )")},
      // A thousand alone is "mil"; "un" stays where it counts ("treinta y un mil").
      {"ImporteConLetra(1000, 'MXN')", Value("( mil pesos 00/100 M.N. )")},
      {"ImporteConLetra(1001000, 'MXN')", Value("( un millón mil pesos 00/100 M.N. )")},
      {"ImporteConLetra(1000000000, 'MXN')", Value("( mil millones de pesos 00/100 M.N. )")},
      {"ImporteConLetra(31000, 'MXN')", Value("( treinta y un mil pesos 00/100 M.N. )")},
  };
  // Each expression is evaluated through ZDOCOMMAND against the loaded document.
  for (const Case& c : cases) EXPECT_EQ(docs.ZDOCOMMAND(c.expression), c.expected) << c.expression;
  for (const char* name :
       {"FErase", "FCreate", "FOpen", "FWrite", "MemoWrit", "MemoRead", "File", "Directory", "DirRemove",
        "FRename", "__Run", "hb_Run", "WaitRun", "ShellExecute", "GetEnv", "ZFILELOGDEBUG", "__ObjSendMsg"})
    EXPECT_EQ(printFunctions().find(name), nullptr) << name;
}

}  // namespace
}  // namespace noravik::printing
