/*
 * Maps the operation names a print format may call onto members of ZPrintDocs and dispatches a
 * call by its name. Each table entry is a lambda that takes the document and the call's positional
 * arguments and returns a Value; most of the lambdas that only act return an empty Value. The
 * small helpers read one argument by position and use a fallback when it is missing or of another
 * type. The property table and the method table are each built once, on first use, and operation()
 * looks a name up in them in a fixed order, then among the grid iterators, and returns nullopt
 * when nothing matches.
 */
#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/core/error.h"
#include "printing/engine/zprint_docs.h"
#include "printing/engine/zprint_scope.h"

// The operations a format may name: the print object's properties, its grids, payments, variables
// and blocks, and the drawing object's texts, lines, images, fonts and pages.
namespace noravik::printing {

namespace {

using core::Decimal;
using core::Value;
using Args = std::span<const Value>;
using engine::cloneRecord;
using engine::trimmed;

// Rounds to four decimals through text and parses the result as a Decimal: 2.5 becomes "2.5000"
// before parsing, and a string that fails to parse gives 0.
Value number(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", d);
  return Decimal::parse(buf).value_or(Decimal(0)).normalized();
}

// A missing position and an explicit nil both count as absent; this decides whether an optional
// argument is passed on or replaced by nullopt.
bool has(Args a, size_t i) {
  return i < a.size() && !a[i].isNil();
}
// Only a real number is read: a text such as "5" yields the fallback, not 5.
double num(Args a, size_t i, double fallback = 0) {
  return i < a.size() && a[i].isNumber() ? a[i].asNumber().toDouble() : fallback;
}
// Unlike num, an absent or non-number argument stays empty, so the callee can apply its own
// default instead of 0.
std::optional<double> optNum(Args a, size_t i) {
  if (i < a.size() && a[i].isNumber()) return a[i].asNumber().toDouble();
  return std::nullopt;
}
// Reads a number through toInt; any other type, or a missing position, yields the fallback.
int integer(Args a, size_t i, int fallback) {
  return i < a.size() && a[i].isNumber() ? a[i].asNumber().toInt() : fallback;
}
// A missing or nil argument gives the fallback; a non-text value is passed in its display form
// rather than rejected.
std::string text(Args a, size_t i, std::string fallback = {}) {
  if (!has(a, i)) return fallback;
  return a[i].isText() ? a[i].asText() : a[i].toDisplay();
}
// Only a logical value counts: a number such as 1 yields the fallback.
bool logical(Args a, size_t i, bool fallback) {
  return i < a.size() && a[i].isLogical() ? a[i].asLogical() : fallback;
}
// A position past the end yields a default-constructed Value, so callees always receive something.
Value arg(Args a, size_t i) {
  return i < a.size() ? a[i] : Value();
}

// The file of the images folder that an image operation names first.
std::string imageFile(const ZPrintDocs& d, Args a) {
  // The name is trimmed before it is looked up. A name that is not in the images folder throws
  // core::Error, which stops the operation before anything is drawn.
  const std::string name = trimmed(text(a, 0));
  const auto file = fileInFolder(d.imagesFolder, name);
  if (!file) throw core::Error("La imagen \"" + name + "\" no está en la carpeta de imágenes.");
  return file->string();
}

}  // namespace

// The operations that read a property of the print object.
const ZPrintDocs::Operations& ZPrintDocs::propertyOperations() {
  // Built once on first call. Each entry ignores its arguments and reads one field: double fields
  // go through number(), while counters, flags and texts are wrapped directly.
  static const Operations properties = {
      {"NYPOS", [](ZPrintDocs& d, Args) { return number(d.nYPos); }},
      {"NHEIGHTROW", [](ZPrintDocs& d, Args) { return number(d.nHeightRow); }},
      {"NWIDTHCOL", [](ZPrintDocs& d, Args) { return number(d.nWidthCol); }},
      {"NWIDTH", [](ZPrintDocs& d, Args) { return number(d.nWidth); }},
      {"NXOFFSET", [](ZPrintDocs& d, Args) { return number(d.nXOffSet); }},
      {"NPAGEHEIGHT", [](ZPrintDocs& d, Args) { return number(d.nPageHeight); }},
      {"NCURRCOL", [](ZPrintDocs& d, Args) { return number(d.nCurrCol); }},
      {"NINITDATAROW", [](ZPrintDocs& d, Args) { return number(d.nInitDataRow); }},
      {"NBOTTOMDEPARTS", [](ZPrintDocs& d, Args) { return number(d.nBottomDeparts); }},
      {"NPAGEBOTTOM", [](ZPrintDocs& d, Args) { return number(d.nPageBottom); }},
      {"NPAGE", [](ZPrintDocs& d, Args) { return Value(d.nPage); }},
      {"NPAPERSIZETYPE", [](ZPrintDocs& d, Args) { return Value(d.nPaperSizeType); }},
      {"NCOPIES", [](ZPrintDocs& d, Args) { return Value(d.nCopies); }},
      {"LDEPART", [](ZPrintDocs& d, Args) { return Value(d.lDepart); }},
      {"LTOPDF", [](ZPrintDocs& d, Args) { return Value(d.lToPDF); }},
      {"LISPRINTING", [](ZPrintDocs& d, Args) { return Value(d.lIsPrinting); }},
      {"LCOMPILE", [](ZPrintDocs& d, Args) { return Value(d.lCompile); }},
      {"CJOBTITLE", [](ZPrintDocs& d, Args) { return Value(d.cJobTitle); }},
      {"OVARS", [](ZPrintDocs& d, Args) { return d.varsValue_; }},
      {"APAGOS", [](ZPrintDocs& d, Args) { return Value::array(d.aPagos); }},
      {"NPAGOACTUAL", [](ZPrintDocs& d, Args) { return Value(d.pagos.current); }},
      // As many payments as were added: none for a receipt without them, whose loop then prints nothing.
      {"NPAGOSNUM", [](ZPrintDocs& d, Args) { return Value(static_cast<int>(d.aPagos.size())); }},
      {"NPARTIDAACTUAL", [](ZPrintDocs& d, Args) { return Value(d.partidas.current); }},
      {"NPARTIDASNUM", [](ZPrintDocs& d, Args) { return Value(d.partidas.count); }},
      {"NUBICACIONACTUAL", [](ZPrintDocs& d, Args) { return Value(d.ubicaciones.current); }},
      {"NUBICACIONESNUM", [](ZPrintDocs& d, Args) { return Value(d.ubicaciones.count); }},
      {"NOPERADORACTUAL", [](ZPrintDocs& d, Args) { return Value(d.operadores.current); }},
      {"NOPERADORESNUM", [](ZPrintDocs& d, Args) { return Value(d.operadores.count); }},
      {"NARRENDADORACTUAL", [](ZPrintDocs& d, Args) { return Value(d.arrendadores.current); }},
      {"NARRENDADORESNUM", [](ZPrintDocs& d, Args) { return Value(d.arrendadores.count); }},
      {"NARRENDADORNUM", [](ZPrintDocs& d, Args) { return Value(d.arrendadores.count); }},
      {"NPROPIETARIOACTUAL", [](ZPrintDocs& d, Args) { return Value(d.propietarios.current); }},
      {"NPROPIETARIOSNUM", [](ZPrintDocs& d, Args) { return Value(d.propietarios.count); }},
      {"NPROPIETARIONUM", [](ZPrintDocs& d, Args) { return Value(d.propietarios.count); }},
      {"NNOTIFICADOACTUAL", [](ZPrintDocs& d, Args) { return Value(d.notificados.current); }},
      {"NNOTIFICADOSNUM", [](ZPrintDocs& d, Args) { return Value(d.notificados.count); }},
  };
  return properties;
}

// Grids: their structure, rows, fonts and place on the page.
void ZPrintDocs::addGridOperations(Operations& ops) {
  // Grid operations. Most of them take the grid number first and default it to 1.
  ops.insert({
      {"ADDSTRU", [](ZPrintDocs& d, Args) { return Value(d.AddStru()); }},
      {"ADDCOL", [](ZPrintDocs& d, Args a) { return Value(d.AddCol(integer(a, 0, 1)).nPos); }},
      {"DELCOL", [](ZPrintDocs& d, Args a) { d.DelCol(text(a, 0)); return Value(); }},
      {"ADDDATA",
       [](ZPrintDocs& d, Args a) {
         // The second argument is passed only when present; absent or nil becomes nullopt rather
         // than the fallback 1.
         return d.AddData(integer(a, 0, 1), has(a, 1) ? std::optional<int>(integer(a, 1, 1)) : std::nullopt);
       }},
      {"CLEARDATAS",
       [](ZPrintDocs& d, Args a) {
         // With no grid given, nullopt is passed and ClearDatas chooses what to clear.
         d.ClearDatas(has(a, 0) ? std::optional<int>(integer(a, 0, 1)) : std::nullopt);
         return Value();
       }},
      {"NUMDATAS", [](ZPrintDocs& d, Args a) { return Value(d.NumDatas(integer(a, 0, 1))); }},
      {"SUMDATAS", [](ZPrintDocs& d, Args a) { return Value(d.SumDatas(text(a, 0), integer(a, 1, 1))); }},
      {"ADJUST", [](ZPrintDocs& d, Args a) { d.Adjust(integer(a, 0, 1)); return Value(); }},
      {"ADJUSTDATA", [](ZPrintDocs& d, Args a) { d.AdjustData(integer(a, 0, 1)); return Value(); }},
      {"PUSHROW", [](ZPrintDocs& d, Args) { d.pushedRow_ = d.nYPos; return Value(); }},
      {"POPROW",
       [](ZPrintDocs& d, Args) {
         // The pushed row is a single slot, so a second PUSHROW overwrites the first. POPROW
         // restores nYPos only when a row was pushed, then empties the slot, so a repeated POPROW
         // leaves nYPos where it is.
         if (d.pushedRow_ >= 0) d.nYPos = d.pushedRow_;
         d.pushedRow_ = -1;
         return Value();
       }},
      {"COLHEIGHT", [](ZPrintDocs& d, Args) { d.remembered_.push_back(d.nYPos); return Value(); }},
      {"MAXCOLHEIGHT",
       [](ZPrintDocs& d, Args) {
         // Takes the lowest point reached by the columns recorded with COLHEIGHT: rows 120, 180
         // and 150 leave nYPos at 180. The list is then cleared, and an empty list leaves nYPos
         // unchanged.
         if (!d.remembered_.empty()) d.nYPos = *std::max_element(d.remembered_.begin(), d.remembered_.end());
         d.remembered_.clear();
         return number(d.nYPos);
       }},
      {"DEPARTSROWS", [](ZPrintDocs& d, Args a) { d.grid(integer(a, 0, 1)).rowsPerPage = integer(a, 1, 50); return Value(); }},
      {"DEPARTSFONTS", [](ZPrintDocs& d, Args a) { d.grid(integer(a, 0, 1)).font = text(a, 1); return Value(); }},
      {"DEPARTSSTYLES", [](ZPrintDocs& d, Args a) { d.grid(integer(a, 0, 1)).style = text(a, 1); return Value(); }},
      {"DEPARTSFSIZES", [](ZPrintDocs& d, Args a) { d.grid(integer(a, 0, 1)).size = num(a, 1); return Value(); }},
      {"DEPARTSFONT", [](ZPrintDocs& d, Args a) { d.cFontPartidas = text(a, 0); return Value(); }},
      {"DEPARTSSTYLE", [](ZPrintDocs& d, Args a) { d.cStylePartidas = text(a, 0); return Value(); }},
      {"DEPARTSFSIZE", [](ZPrintDocs& d, Args a) { d.nSizePartidas = num(a, 0); return Value(); }},
      {"LINESBOTTOM", [](ZPrintDocs& d, Args a) { d.nBottomDeparts = num(a, 0); return Value(); }},
      {"LINESPAGEBOTTOM", [](ZPrintDocs& d, Args a) { d.nPageBottom = num(a, 0); return Value(); }},
      {"COMPANYNAMEROW", [](ZPrintDocs& d, Args a) { d.nCompanyRow = num(a, 0, 10); return Value(); }},
      {"COMPANYNAMEOFF", [](ZPrintDocs& d, Args) { d.lCompanyHeading = false; return Value(); }},
      {"PAGETEXT",
       [](ZPrintDocs& d, Args a) {
         // The third argument stays optional so that PageText can tell an absent value from 0.
         d.PageText(text(a, 0), num(a, 1), optNum(a, 2), integer(a, 3, 0));
         return Value();
       }},
      {"LINESXDOCTO", [](ZPrintDocs& d, Args a) { d.nRowsxDeparts = integer(a, 0, 50); return Value(); }},
      {"SETPAGENHEIGHT", [](ZPrintDocs& d, Args a) { d.nPageHeight = num(a, 0); return Value(); }},
      {"TITLINEACTIVATE",
       [](ZPrintDocs& d, Args a) {
         // The rule's ends default to nXOffSet and nWidth as they stand at the moment of this
         // call, not when the titles print.
         Grid& g = d.grid(integer(a, 0, 1));
         g.titlesRuled = true;
         g.ruleFrom = num(a, 1, d.nXOffSet);
         g.ruleTo = num(a, 2, d.nWidth);
         return Value();
       }},
      {"HEADERSROW",
       [](ZPrintDocs& d, Args a) {
         // The header's position defaults to 1 and its font to an empty text.
         Grid& g = d.grid(integer(a, 0, 1));
         g.headerText = text(a, 1);
         g.headerPos = num(a, 2, 1);
         g.headerFont = text(a, 3);
         return Value();
       }},
      {"TITLESROW", [](ZPrintDocs& d, Args a) { d.grid(integer(a, 0, 1)).titlesRow = num(a, 1); return Value(); }},
      {"INIDATAROW", [](ZPrintDocs& d, Args a) { d.grid(integer(a, 0, 1)).firstDataRow = num(a, 1); return Value(); }},
      {"ENDDATAROW", [](ZPrintDocs& d, Args a) { d.grid(integer(a, 0, 1)).lastDataRow = num(a, 1); return Value(); }},
  });
}

// The receipt's payments and the taxes of a line.
void ZPrintDocs::addPaymentOperations(Operations& ops) {
  // Payments are kept in aPagos; pagos.current is a 1-based cursor into that list.
  ops.insert({
      {"ADDPAGO",
       [](ZPrintDocs& d, Args a) {
         // The value stored is cloneRecord's result, and the operation returns that same stored
         // value. The count is reset to the list's size after every addition.
         Value copy = cloneRecord(arg(a, 0));
         d.aPagos.push_back(copy);
         d.pagos.count = static_cast<int>(d.aPagos.size());
         return copy;
       }},
      {"NEXTPAGO",
       [](ZPrintDocs& d, Args) {
         // The cursor is advanced before the read, so the first NEXTPAGO returns payment 1. With
         // two payments, a third call moves current to 3 and returns an empty Value; the cursor
         // keeps growing with further calls.
         ++d.pagos.current;
         return d.pagos.current <= static_cast<int>(d.aPagos.size()) ? d.aPagos[d.pagos.current - 1] : Value();
       }},
      {"GETPAGO",
       [](ZPrintDocs& d, Args) {
         // Reads the payment under the cursor without moving it; before the first NEXTPAGO,
         // current is below 1 and the result is empty.
         return d.pagos.current >= 1 && d.pagos.current <= static_cast<int>(d.aPagos.size())
                    ? d.aPagos[d.pagos.current - 1]
                    : Value();
       }},
      {"CURRPAGO", [](ZPrintDocs& d, Args) { return Value(d.pagos.current); }},
      {"ADDIMPUESTO",
       [](ZPrintDocs& d, Args a) {
         // Each tax row gets a new grid whose columns are copied from grid 18. The row is appended
         // to the first argument only when that argument is an array; it is returned either way.
         const int n = d.AddStru();
         d.grid(n).columns = d.grid(18).columns;
         Value row = d.AddData(n);
         if (has(a, 0) && a[0].isArray()) a[0].asArray().push_back(row);
         return row;
       }},
      {"NEXTIMPUESTO",
       [](ZPrintDocs& d, Args a) {
         // A single counter serves every list passed in and advances even when no list is given.
         // For example, the third call reads item 3 of whatever list it receives.
         ++d.impuestos_;
         if (!has(a, 0) || !a[0].isArray()) return Value();
         const auto& list = a[0].asArray();
         return d.impuestos_ >= 1 && d.impuestos_ <= static_cast<int>(list.size()) ? list[d.impuestos_ - 1]
                                                                                     : Value();
       }},
      {"INITNUMDATA", [](ZPrintDocs&, Args) { return Value(1); }},
      {"INCNUMDATA", [](ZPrintDocs&, Args a) { return Value(Decimal(integer(a, 0, 0)) + Decimal(1)); }},
  });
}

// The format's own variables.
void ZPrintDocs::addVariableOperations(Operations& ops) {
  // The format's variables, each named by the first argument's text.
  ops.insert({
      {"VARDEFINE",
       [](ZPrintDocs& d, Args a) {
         // A second argument that is present, even when nil, is passed as a value; only a missing
         // position becomes nullopt. This differs from how has() treats arguments elsewhere.
         d.VarDefine(text(a, 0), a.size() > 1 ? std::optional<Value>(a[1]) : std::nullopt);
         return Value();
       }},
      {"VARSET", [](ZPrintDocs& d, Args a) { d.VarSet(text(a, 0), arg(a, 1)); return Value(); }},
      {"VARGET", [](ZPrintDocs& d, Args a) { return d.VarGet(text(a, 0)); }},
      {"VARADD",
       [](ZPrintDocs& d, Args a) { return d.VarAdd(text(a, 0), has(a, 1) && a[1].isNumber() ? a[1].asNumber() : Decimal()); }},
      {"VARSUBSTRAC",
       [](ZPrintDocs& d, Args a) {
         // An amount that is missing or not a number is passed as a default Decimal.
         return d.VarSubstrac(text(a, 0), has(a, 1) && a[1].isNumber() ? a[1].asNumber() : Decimal());
       }},
  });
}

// The format's blocks and the parts of the print run.
void ZPrintDocs::addBlockOperations(Operations& ops) {
  // Blocks are named by an index that defaults to 0; the print operations take a grid number that
  // defaults to 1.
  ops.insert({
      {"RUNIF", [](ZPrintDocs& d, Args a) { d.RunIf(integer(a, 0, 0)); return Value(); }},
      {"RUNWHILE", [](ZPrintDocs& d, Args a) { d.RunWhile(integer(a, 0, 0)); return Value(); }},
      {"CALLPROCEDURE",
       [](ZPrintDocs& d, Args a) {
         // The procedure is named by the first argument's text, or an empty text when it is
         // missing.
         d.CallProcedure(text(a, 0));
         return Value();
       }},
      {"RUNBODY", [](ZPrintDocs& d, Args a) { d.RunBody(integer(a, 0, 0)); return Value(); }},
      {"PRINTHEADERS", [](ZPrintDocs& d, Args a) { d.PrintHeaders(integer(a, 0, 1)); return Value(); }},
      {"PRINTTITLES", [](ZPrintDocs& d, Args a) { d.PrintTitles(integer(a, 0, 1)); return Value(); }},
      {"PRINTBODY",
       [](ZPrintDocs& d, Args a) { d.PrintBody(integer(a, 0, 1), logical(a, 1, false)); return Value(); }},
      {"PRINTTAXS", [](ZPrintDocs& d, Args a) { d.PrintTaxs(integer(a, 0, 1)); return Value(); }},
      {"PRINTTOTALS", [](ZPrintDocs& d, Args a) { d.PrintTotals(integer(a, 0, 1)); return Value(); }},
  });
}

// Texts, lines, images and bar codes on the page.
void ZPrintDocs::addDrawingOperations(Operations& ops) {
  // Drawing operations. A leading optional position is passed as nullopt when absent, so the
  // drawing method picks the place.
  ops.insert({
      {"TEXTOUT",
       [](ZPrintDocs& d, Args a) {
         // Arguments 5 to 9 are flags with the fallbacks false, true, true, true, false, in that
         // order.
         return Value(d.TextOut(optNum(a, 0), text(a, 1), num(a, 2), num(a, 3), num(a, 4), logical(a, 5, false),
                                logical(a, 6, true), logical(a, 7, true), logical(a, 8, true), logical(a, 9, false)));
       }},
      {"BLOCKOUT",
       [](ZPrintDocs& d, Args a) { return Value(d.BlockOut(num(a, 0), text(a, 1), num(a, 2), num(a, 3))); }},
      {"FITOUT",
       [](ZPrintDocs& d, Args a) {
         // The first argument is optional; the fifth is a text passed on as it stands.
         return Value(d.FitOut(optNum(a, 0), text(a, 1), num(a, 2), num(a, 3), text(a, 4), num(a, 5)));
       }},
      {"DEVOUT",
       [](ZPrintDocs& d, Args a) {
         // The value to print (1) and arguments 8 and 9 are passed as raw Values; the rest are
         // read with typed fallbacks.
         return Value(d.DevOut(optNum(a, 0), arg(a, 1), text(a, 2), logical(a, 3, true), integer(a, 4, 0),
                               logical(a, 5, false), num(a, 6), logical(a, 7, false), arg(a, 8), arg(a, 9),
                               text(a, 10)));
       }},
      {"DEVCENTER", [](ZPrintDocs& d, Args a) { d.DevCenter(optNum(a, 0), arg(a, 1), optNum(a, 2)); return Value(); }},
      {"MEMOOUT",
       [](ZPrintDocs& d, Args a) {
         // The fifth argument defaults to 1; the five flags after it default to false, true, true,
         // true, false.
         return Value(d.MemoOut(optNum(a, 0), text(a, 1), num(a, 2), num(a, 3), integer(a, 4, 1),
                                logical(a, 5, false), logical(a, 6, true), logical(a, 7, true), logical(a, 8, true),
                                logical(a, 9, false)));
       }},
      {"DOCOUT",
       [](ZPrintDocs& d, Args a) { d.DocOut(num(a, 0), text(a, 1), num(a, 2), logical(a, 3, true)); return Value(); }},
      {"PRINTLINE",
       [](ZPrintDocs& d, Args a) { d.PrintLine(num(a, 0, 1), optNum(a, 1), integer(a, 2, 80)); return Value(); }},
      {"LINE",
       [](ZPrintDocs& d, Args a) {
         // All four coordinates are optional, so LINE can rely on the current position; the line
         // width defaults to 1.
         d.Line(optNum(a, 0), optNum(a, 1), optNum(a, 2), optNum(a, 3), num(a, 4, 1));
         return Value();
       }},
      {"RECTANGLE",
       [](ZPrintDocs& d, Args a) {
         // The width (4) defaults to 1; the last argument is passed as text.
         d.Rectangle(num(a, 0), num(a, 1), num(a, 2), num(a, 3), num(a, 4, 1), text(a, 5));
         return Value();
       }},
      {"IMGPAINT",
       [](ZPrintDocs& d, Args a) {
         // Argument 0 is the image name, resolved through imageFile, so the numeric arguments
         // start at position 1.
         d.ImgPaint(imageFile(d, a), num(a, 1), optNum(a, 2), optNum(a, 3), optNum(a, 4), logical(a, 5, false),
                    logical(a, 6, true), logical(a, 7, false));
         return Value();
       }},
      {"SHEETSTAMP",
       [](ZPrintDocs& d, Args a) {
         // The image is resolved the same way, and the operation throws if the file is missing.
         d.SheetStamp(imageFile(d, a));
         return Value();
       }},
      {"PRINTBARCODE",
       [](ZPrintDocs& d, Args a) {
         // The last argument defaults to 7 when it is absent or not a number.
         return Value(d.PrintBarCode(text(a, 0), num(a, 1), optNum(a, 2), num(a, 3), num(a, 4), num(a, 5),
                                     integer(a, 6, 7)));
       }},
  });
}

// Fonts, colours, rows and the page itself.
void ZPrintDocs::addFontAndPageOperations(Operations& ops) {
  // Fonts, colours, rows and the page.
  ops.insert({
      {"SETFONT", [](ZPrintDocs& d, Args a) { d.SetFont(text(a, 0, "Normal")); return Value(); }},
      {"SETSTYLE", [](ZPrintDocs& d, Args a) { return Value(d.SetStyle(arg(a, 0))); }},
      {"SETFONTSIZE", [](ZPrintDocs& d, Args a) { d.SetFontSize(optNum(a, 0)); return Value(); }},
      {"DEFINEFONT",
       [](ZPrintDocs& d, Args a) {
         // With no arguments this defines Arial at 12 with both flags off.
         d.DefineFont(text(a, 0, "Arial"), num(a, 1, 12), logical(a, 2, false), logical(a, 3, false));
         return Value();
       }},
      {"DEFINEFONTTITLE", [](ZPrintDocs& d, Args a) { d.DefineFontTitle(text(a, 0, "Arial"), num(a, 1, 12)); return Value(); }},
      {"DEFINEFONTBOLD", [](ZPrintDocs& d, Args a) { d.DefineFontBold(text(a, 0, "Arial"), num(a, 1, 10)); return Value(); }},
      {"DEFINEFONTSTD",
       [](ZPrintDocs& d, Args a) { d.DefineFontStd(text(a, 0, "Arial"), num(a, 1, 10), num(a, 2)); return Value(); }},
      {"DEFINEFONTPARTS", [](ZPrintDocs& d, Args) { d.DefineFontParts(); return Value(); }},
      {"SETTEXTCOLOR", [](ZPrintDocs& d, Args a) { return Value(d.SetTextColor(arg(a, 0))); }},
      {"SETLINECOLOR", [](ZPrintDocs& d, Args a) { d.SetLineColor(arg(a, 0)); return Value(); }},
      {"SKIP",
       [](ZPrintDocs& d, Args a) {
         // Skips one row by default, with both flags on.
         d.Skip(num(a, 0, 1), logical(a, 1, true), logical(a, 2, true));
         return Value();
       }},
      {"SKIPLINE", [](ZPrintDocs& d, Args a) { d.SkipLine(num(a, 0)); return Value(); }},
      {"GETROW", [](ZPrintDocs& d, Args) { return number(d.GetRow()); }},
      {"SETROW", [](ZPrintDocs& d, Args a) { d.SetRow(num(a, 0, d.nYPos)); return Value(); }},
      {"NEXTPAGE",
       [](ZPrintDocs& d, Args a) { d.NextPage(logical(a, 0, false), logical(a, 1, false)); return Value(); }},
      {"NEXTPAGEBODY", [](ZPrintDocs& d, Args) { d.NextPageBody(); return Value(); }},
      {"SETCOPIES", [](ZPrintDocs& d, Args a) { d.SetCopies(integer(a, 0, 1)); return Value(); }},
      {"SETINTERLINE", [](ZPrintDocs& d, Args a) { d.SetInterline(num(a, 0, d.nHeightRow)); return Value(); }},
      {"SETPAGEWIDTH", [](ZPrintDocs& d, Args a) { d.SetPageWidth(num(a, 0, d.nWidth)); return Value(); }},
      {"SETPAGEORIENT", [](ZPrintDocs& d, Args a) { d.SetPageOrient(integer(a, 0, 1)); return Value(); }},
      {"SETPAPERSIZE", [](ZPrintDocs& d, Args a) { d.SetPaperSize(text(a, 0)); return Value(); }},
      {"SETTEXTO", [](ZPrintDocs& d, Args) { d.lSoloTexto = true; return Value(); }},
      {"POSCUTTER", [](ZPrintDocs& d, Args) { return Value(d.POSCutter()); }},
      {"CASHDRAWER", [](ZPrintDocs& d, Args) { return Value(d.CashDrawer()); }},
  });
}

// Built once by an immediately invoked lambda that fills one table from the six groups in a fixed
// order.
const ZPrintDocs::Operations& ZPrintDocs::methodOperations() {
  static const Operations methods = [] {
    Operations ops;
    addGridOperations(ops);
    addPaymentOperations(ops);
    addVariableOperations(ops);
    addBlockOperations(ops);
    addDrawingOperations(ops);
    addFontAndPageOperations(ops);
    return ops;
  }();
  return methods;
}

// Resolves a name in three steps: properties (unless message is set), then methods, then the grid
// iterators. The first match answers.
std::optional<Value> ZPrintDocs::operation(const std::string& op, Args a, bool message) {
  // Iterators over grids: Next advances, Get reads, Curr tells the index.
  struct Walk {
    // Member pointer that selects which of the document's iterators a walk advances.
    Iterator ZPrintDocs::*it;
    int grid;
  };
  // Links each walk name to its iterator and its grid: PARTIDA walks partidas over grid 1, and
  // UBICACION walks ubicaciones over grid 17.
  static const std::map<std::string, Walk, std::less<>> walks = {
      {"PARTIDA", {&ZPrintDocs::partidas, 1}},          {"UBICACION", {&ZPrintDocs::ubicaciones, 17}},
      {"OPERADOR", {&ZPrintDocs::operadores, 13}},      {"ARRENDADOR", {&ZPrintDocs::arrendadores, 14}},
      {"PROPIETARIO", {&ZPrintDocs::propietarios, 15}}, {"NOTIFICADO", {&ZPrintDocs::notificados, 16}},
  };
  // References to the static tables, bound once on the first call of this function.
  static const Operations& properties = propertyOperations();
  static const Operations& methods = methodOperations();
  // When message is set, property names are not answered here, so only methods and walks can
  // match.
  if (!message) {
    if (auto it = properties.find(op); it != properties.end()) return it->second(*this, a);
  }
  if (auto it = methods.find(op); it != methods.end()) return it->second(*this, a);
  // Each walk answers three names formed by prefixing NEXT, GET or CURR. For example,
  // "NEXTUBICACION" advances ubicaciones.current and then reads that row of grid 17.
  for (const auto& [what, walk] : walks) {
    Iterator& it = this->*walk.it;
    // Pre-increment: the cursor moves before iteratorRow reads, so the first NEXT reads row 1.
    if (op == "NEXT" + what) return iteratorRow(walk.grid, ++it.current, nullptr);
    if (op == "GET" + what) return iteratorRow(walk.grid, it.current, nullptr);
    if (op == "CURR" + what) return Value(it.current);
  }
  // An unknown name returns nullopt, which callers can tell apart from an operation that returned
  // an empty Value.
  return std::nullopt;
}

}  // namespace noravik::printing
