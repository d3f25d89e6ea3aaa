/*
 * Measures how long zCompiler takes to load a generated invoice format of just under 300 lines
 * against a generated command table. The benchmark writes CommandsVars.tolv and Factura.z into a
 * bench folder once, before the timed loop, and passes that one folder as both FormatFolders
 * paths. Each iteration builds a new compiler and loads the format, then reads the sizes of
 * aHeader and aFooter so the load's result is used. The "lines" counter reports how many line ends
 * the format text has.
 */
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "bench_support.h"
#include "printing/format/format_compiler.h"

namespace {

using noravik::printing::FormatFolders;
using noravik::printing::zCompiler;

// A command table of 60 entries: the words of every section, as an installation's table has them.
void writeCommandTable(const std::filesystem::path& folder) {
  // Binary mode keeps the CRLF line ends exactly as written.
  std::ofstream out(folder / "CommandsVars.tolv", std::ios::binary);
  out << "Tabla de comandos\r\n\r\n";
  // Ten prefixes with six entries each make the 60 entries, and the empty prefix gives the bare
  // words.
  const char* prefixes[] = {"",      "Part",  "Part2",  "Part3",  "Part7",
                            "Part8", "Part9", "Part10", "Part18", "Part19"};
  for (const char* p : prefixes) {
    // The text before '&' gives the words and their parameters, in the shape the format lines
    // below use them (for example "Texto ... Fila n Columna n"), and the calls follow the '&'.
    out << p << "Texto cTexto Fila nFila Columna nCol&(:SetRow(nFila), :TextOut(nCol, cTexto))\r\n";
    out << p << "Columna cCampo Titulo cTitulo Izquierda nIzq Mascara cMasc Total lTot&"
        << ":Depart(1, cCampo, cTitulo, nIzq, cMasc, lTot)\r\n";
    out << p
        << "Linea nDesde Hasta nHasta Fila nFila Grosor nPluma&:Line(nDesde, nFila, nHasta, nFila, "
           "nPluma)\r\n";
    out << p << "Fuente cFuente Tamano nTam&:SetFont(cFuente), :SetFontSize(nTam)\r\n";
    out << p << "Renglones nRen&:DepartsRows(1, nRen)\r\n";
    out << p << "Suma cNombre Mas nCant&:VarAdd(\"cNombre\", nCant)\r\n";
  }
  out << "--vars--\r\n";
  // After the "--vars--" marker come Var0 to Var19, which the header lines reference as <Var0> to
  // <Var19>.
  for (int i = 0; i < 20; ++i) out << "Var" << i << "&oSelf:oDocumento:cCampo" << i << "\r\n";
}

// A 300-line invoice format: templates, header, lines, taxes, related documents, blocks, footer.
std::string invoiceFormat() {
  std::string f = "// Factura\r\nVarDefine(Total, 0)\r\nPlantillas\r\n";
  for (int i = 0; i < 30; ++i)
    f += "  Linea 100 Hasta 2000 Fila " + std::to_string(100 + i * 80) + " Grosor 1\r\n";
  f += "FinPlantillas\r\nEncabezado\r\n";
  // Eighty header lines, each using variable i % 20 and spread over four columns; for example, i =
  // 5 gives Fila 250 and Columna 600.
  for (int i = 0; i < 80; ++i)
    f += "  Texto :oDocumento:cCampo" + std::to_string(i) + " + \" \" + <Var" + std::to_string(i % 20) +
         "> Fila " + std::to_string(200 + i * 10) + " Columna " + std::to_string(100 + (i % 4) * 500) +
         "\r\n";
  f += "FinEncabezado\r\nPartidas\r\n  Renglones 40\r\n";
  for (int i = 0; i < 20; ++i)
    f += "  Columna \"cCampo" + std::to_string(i) + "\" Titulo \"Título " + std::to_string(i) +
         "\" Izquierda " + std::to_string(100 + i * 90) + " Mascara \"@s20\" Total .F.\r\n";
  // A Si/FinSi block inside Partidas also uses the table's Suma command.
  f += "  Si (oLine:nImporte > 0)\r\n    Suma Total Mas oLine:nImporte\r\n  FinSi\r\nFinPartidas\r\n";
  for (const char* s : {"PartidaImpuestos", "Impuestos", "TrasladosFederales", "RetencionesFederales"}) {
    f += std::string(s) + "\r\n";
    for (int i = 0; i < 10; ++i)
      f += "  Columna \"nImporte" + std::to_string(i) + "\" Izquierda " + std::to_string(1000 + i * 50) +
           " Mascara \"999,999.99\"\r\n";
    f += "Fin" + std::string(s) + "\r\n";
  }
  // The block comment runs across two lines, so the load also has to pass over a comment that
  // spans lines.
  f += "CFDiRelacionados\r\n  Columna \"cUUID\"\r\nFinCFDiRelacionados\r\n/* notas\r\n de prueba */\r\n";
  f += "PieDocumento\r\n";
  // This loop pads the footer until the text holds 296 line ends, and the closing FinPieDocumento
  // makes 297, which is the value the "lines" counter reports.
  while (std::count(f.begin(), f.end(), '\n') < 296)
    f += "  Texto #ZNTOSTR(<Total>) Fila 2400 Columna 100 // importe con letra\r\n";
  f += "FinPieDocumento\r\n";
  return f;
}

void BM_CompileFormat300(benchmark::State& state) {
  noravik::bench::BenchFolder folder("print");
  writeCommandTable(folder.path());
  const std::string format = invoiceFormat();
  std::ofstream(folder.path() / "Factura.z", std::ios::binary) << format;
  size_t statements = 0;
  for (auto _ : state) {
    // The compiler is built inside the loop, so its construction is timed together with Load.
    zCompiler compiler(FormatFolders{folder.path(), folder.path()}, "Factura.z");
    compiler.Load();
    // Reading the statement counts makes the load's output used, so it is not optimized away.
    statements = compiler.aHeader.size() + compiler.aFooter.size();
    benchmark::DoNotOptimize(statements);
  }
  state.counters["lines"] = static_cast<double>(std::count(format.begin(), format.end(), '\n'));
}
BENCHMARK(BM_CompileFormat300)->Unit(benchmark::kMillisecond);

}  // namespace
