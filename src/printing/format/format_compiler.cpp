/*
 * Compiles a print format, a text file of statements grouped in named sections, into lists of call
 * texts. Load reads the format from the formats folder, converts it from cp1252 to UTF-8 and
 * splices in "#incluye" files, while a parallel list keeps each line's file and number for
 * messages. Compile then walks the lines with a Pass that tracks the current Mode and the open
 * sections, checks each statement, and stores it in the list its section selects. Each statement
 * is rewritten in three steps: the command table from CommandsVars.tolv, then the <name>
 * variables, then ZTRANSCOMMAND's conversion of ":Name(args)" into a message to oSelf.
 */
#include "printing/format/format_compiler.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/core/cp1252.h"
#include "platform/core/decimal.h"
#include "platform/core/letter_case.h"

namespace noravik::printing {

namespace {

// Nested brackets deeper than this are not split further (a statement is one line of a text file).
constexpr int kMaxTokenDepth = 64;
// Include chains deeper than this are cut; a cycle is cut at once.
constexpr int kMaxIncludeDepth = 32;

// Characters that end a token in takeToken and end a plain word in ReplaceVars; besides space and
// comma they include '%', '$', '=' and '!', so "a=b" gives the tokens "a" and "b".
bool isSeparator(char c) {
  return c == ' ' || c == ',' || c == '%' || c == '$' || c == '=' || c == '!';
}
// Both quote kinds open a literal and only the same character closes it, so an apostrophe inside a
// double-quoted text does not end it.
bool isQuote(char c) {
  return c == '"' || c == '\'';
}

// Strips spaces and tabs from both ends; the engine's trimmed helper strips spaces only.
std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// Strips only trailing blanks, so two Procedimiento lines that differ only in trailing spaces or
// tabs name the same hProcedures entry.
std::string trimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(0, e));
}

// Case-insensitive comparison through asciiUpper on both sides; used for include names, command
// labels and measure words.
bool sameName(std::string_view a, std::string_view b) {
  return core::asciiUpper(a) == core::asciiUpper(b);
}

// Replaces every non-overlapping occurrence left to right without searching the inserted text, so
// replacing "X" by "XX" ends. Example: "aXbX" with "X" to "yy" gives "ayybyy". An empty pattern
// returns at once, since it would match at every position.
void replaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  std::string out;
  size_t from = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, from)) {
    out.append(text, from, p - from);
    out += with;
    from = p + what.size();
  }
  // from stays 0 only when nothing matched, because a match moves it to at least what.size(); the
  // text is then left as it was without the copy.
  if (from == 0) return;
  out.append(text, from);
  text = std::move(out);
}

// Any character other than ')' or ']' gives '{'; collectTokens calls it only with a closing
// bracket.
char openerOf(char close) {
  return close == ')' ? '(' : close == ']' ? '[' : '{';
}

// One token from `pos`: separators skipped, quotes kept whole, a bracket takes the rest of the text.
std::string takeToken(std::string_view text, size_t& pos) {
  while (pos < text.size() && isSeparator(text[pos])) ++pos;
  std::string token;
  char quote = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (quote) {
      token += c;
      ++pos;
      if (c == quote) quote = 0;
      continue;
    }
    // Inside a literal, separators and brackets are kept, so "Titulo 'A, B'" yields the token 'A,
    // B' with its quotes.
    if (isQuote(c)) {
      quote = c;
      token += c;
      ++pos;
      continue;
    }
    // An opening bracket ends the scan: the token takes all the rest of the text, so "Say(a, b)"
    // stays one token and collectTokens splits its inside afterwards.
    if (c == '(' || c == '[' || c == '{') {
      token.append(text.substr(pos));
      pos = text.size();
      break;
    }
    // The separator is consumed; further separators are skipped at the start of the next call.
    if (isSeparator(c)) {
      ++pos;
      break;
    }
    token += c;
    ++pos;
  }
  return token;
}

// Appends the tokens of text and, after each token ending in a closing bracket, the tokens between
// its first opening bracket of that kind and its last character, one depth deeper. Example:
// "Say(a, b)" gives "Say(a, b)", "a", "b". Empty tokens and a lone ":" are dropped.
void collectTokens(std::string_view text, std::vector<std::string>& out, int depth) {
  size_t pos = 0;
  while (pos < text.size()) {
    std::string token = takeToken(text, pos);
    if (token.empty() || token == ":") continue;
    out.push_back(token);
    const char last = token.back();
    // Past kMaxTokenDepth the bracketed token is still kept, only not split.
    if (depth < kMaxTokenDepth && (last == ')' || last == ']' || last == '}')) {
      const size_t open = token.find(openerOf(last));
      // Only a non-empty inside is split: for "F()" open is 1 and 2 < 2 fails.
      if (open != std::string::npos && open + 1 < token.size() - 1)
        collectTokens(std::string_view(token).substr(open + 1, token.size() - open - 2), out, depth + 1);
    }
  }
}

// The expression that follows list[i]: the next token, chained through "+" tokens. `last` receives
// the index of its last token.
std::string expressionAfter(const std::vector<std::string>& list, size_t i, size_t& last) {
  // Example: for {"Part", "x", "+", "y", "z"} and i = 0 the result is "x + y" with last = 3; when
  // list[i] is the last token the result is empty and last stays i.
  last = i;
  if (i + 1 >= list.size()) return {};
  std::string out = list[i + 1];
  last = i + 1;
  while (last + 2 < list.size() && list[last + 1] == "+") {
    out += " + " + list[last + 2];
    last += 2;
  }
  return out;
}

// The text between the first "(" and its matching ")" (quotes skipped); the rest when unbalanced.
std::string argumentsOf(std::string_view s, bool& found) {
  found = false;
  size_t open = std::string_view::npos;
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (quote) {
      if (s[i] == quote) quote = 0;
    } else if (isQuote(s[i])) {
      quote = s[i];
    } else if (s[i] == '(') {
      open = i;
      break;
    }
  }
  // No "(" outside quotes: found stays false and the result is empty.
  if (open == std::string_view::npos) return {};
  found = true;
  int depth = 0;
  quote = 0;
  // The scan starts at the "(" itself, so depth is 1 after it and its matching ")" brings it back
  // to 0. Example: "Say(a, (b)) x" gives "a, (b)"; "Say(a" gives "a".
  for (size_t i = open; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (isQuote(c)) {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return std::string(s.substr(open + 1, i - open - 1));
    }
  }
  return std::string(s.substr(open + 1));
}

// Texts that ZTRANSCOMMAND prefixes with "oSelf" wherever they occur in a statement's arguments,
// so ":oEmisor:x" becomes "oSelf:oEmisor:x". Entries apply in turn, each to the text the earlier
// ones left; one without a trailing ':' also matches the start of a longer name.
const std::vector<std::string>& selfInsertions() {
  static const std::vector<std::string> list = {":oDocumento:",
                                                ":oXML:",
                                                ":oINE:",
                                                ":oClientePuntos:",
                                                ":oAddendas:",
                                                ":oAlmacen:",
                                                ":oEmisor:",
                                                ":oReceptor:",
                                                ":oVendedor:",
                                                ":oEmpleado:",
                                                ":oNomina:",
                                                ":oProductos:",
                                                ":oImpuestos:",
                                                ":oImpuestosCFD:",
                                                ":oImpuestosLocales:",
                                                ":oImpuestosFederales:",
                                                ":oImpuestosTotales:",
                                                ":oCartaPorte:",
                                                ":oCtaPorteUbicaciones:",
                                                ":oCtaPteOperador:",
                                                ":oCtaPteArrendatario:",
                                                ":oCtaPtePropietario:",
                                                ":oCtaPteNotificado:",
                                                ":oCtaPteVehiculo:",
                                                ":oCtaPteOrigen:",
                                                ":oCtaPteDestino:",
                                                ":oCtaPteMercancias:",
                                                ":oCtaPteTranspFederal:",
                                                ":oMercancias:",
                                                ":oFigTransporte:",
                                                ":oPago:",
                                                ":oPagosRelacionados:",
                                                ":oCliente:",
                                                ":oProveedor:",
                                                ":oDocumentoCarta:",
                                                ":oDocGanadero:",
                                                ":oCartaPorte:",
                                                ":oCPOrigen:",
                                                ":oCPDestino:",
                                                ":oFigTransporte:",
                                                ":oCtaPteidVehicular:",
                                                ":oCtaPteidVehicSeguros:",
                                                ":oCtaPteidVRemolque:",
                                                ":oAcuse:",
                                                ":NumDatas",
                                                ":oTotales",
                                                ":aData",
                                                ":nPagoActual",
                                                ":nPagosNum",
                                                ":oPago",
                                                ":NextPago",
                                                ":GetPago",
                                                ":CurrPago",
                                                ":oPartida",
                                                ":GetPartida",
                                                ":CurrPartida",
                                                ":nPartidaActual",
                                                ":nPartidasNum",
                                                ":oRepartidor",
                                                ":oCuentasBanco",
                                                ":GetUbicacion",
                                                ":CurrUbicacion",
                                                ":nUbicacionActual",
                                                ":nUbicacionesNum",
                                                ":GetOperador",
                                                ":CurrOperador",
                                                ":nOperadorActual",
                                                ":nOperadoresNum",
                                                ":GetArrendador",
                                                ":CurrArrendador",
                                                ":nArrendadorActual",
                                                ":nArrendadoresNum",
                                                ":GetPropietario",
                                                ":CurrPropietario",
                                                ":nPropietarioActual",
                                                ":nPropietariosNum",
                                                ":GetNotificado",
                                                ":CurrNotificado",
                                                ":nNotificadoActual",
                                                ":nNotificadosNum"};
  return list;
}

// The sections of a format: opening and closing lines, where statements go, their prefix, whether the
// opening pushes the mode and whether the closing pops it (else it returns to program mode).
enum class Kind { Program, Comment, Templates, Header, Body, Footer, Procedure, If, While };

// One row of the section table; a line opens or closes the section only when it equals one of the
// row's spellings as a whole.
struct Section {
  const char* open;
  // Second spellings, null when the section has none; is() compares them case included.
  const char* openAlt;
  const char* close;
  const char* closeAlt;
  Kind kind;
  // Body list number that statements of a Kind::Body section go to; 0 for other kinds.
  int body;
  // Glued directly before each statement, so "Columna x" inside Productos becomes "Part2Columna
  // x", which the command table can match, as with the "Part14Columna" templates LoadCommVars
  // adds.
  const char* prefix;
  bool pushes;
  bool pops;
  bool subList;  // "CFDiRelacionados": a new sub-list of body 10
};

// sectionLine tries the rows in order and takes the first whose opening or closing equals the
// line. CFDiRelacionados and CajaDesglose both feed body 10, but only CFDiRelacionados opens a
// sub-list; Plantillas, Encabezado, Partidas and PieDocumento neither push nor pop, so their
// closing returns to program mode.
const std::vector<Section>& sections() {
  static const std::vector<Section> table = {
      {"Plantillas", nullptr, "FinPlantillas", nullptr, Kind::Templates, 0, "", false, false, false},
      {"CFDiRelacionados", nullptr, "FinCFDiRelacionados", nullptr, Kind::Body, 10, "Part10", true, true,
       true},
      {"Encabezado", nullptr, "FinEncabezado", nullptr, Kind::Header, 0, "", false, false, false},
      {"Partidas", nullptr, "FinPartidas", nullptr, Kind::Body, 1, "Part", false, false, false},
      {"Productos", nullptr, "FinProductos", nullptr, Kind::Body, 2, "Part2", true, true, false},
      {"Percepciones", nullptr, "FinPercepciones", nullptr, Kind::Body, 3, "Part3", true, true, false},
      {"Deducciones", nullptr, "FinDeducciones", nullptr, Kind::Body, 4, "Part4", true, true, false},
      {"CajaDesglose", nullptr, "FinCajaDesglose", nullptr, Kind::Body, 10, "Part10", true, true, false},
      {"Ubicaciones", nullptr, "FinUbicaciones", nullptr, Kind::Body, 17, "Part17", true, true, false},
      {"Mercancias", nullptr, "FinMercancias", nullptr, Kind::Body, 12, "Part12", true, true, false},
      {"Operadores", nullptr, "FinOperadores", nullptr, Kind::Body, 13, "Part13", true, true, false},
      {"Arrendatarios", nullptr, "FinArrendatarios", nullptr, Kind::Body, 14, "Part14", true, true, false},
      {"Propietarios", nullptr, "FinPropietarios", nullptr, Kind::Body, 15, "Part15", true, true, false},
      {"Notificados", nullptr, "FinNotificados", nullptr, Kind::Body, 16, "Part16", true, true, false},
      {"PartidaImpuestos", "ImpuestosCFD", "FinPartidaImpuestos", "FinImpuestosCFD", Kind::Body, 18, "Part18",
       true, false, false},
      {"ImpuestosLocalesCFD", "ImpuestosTrasladoFederal", "FinImpuestosLocalesCFD",
       "FinImpuestosTrasladoFederal", Kind::Body, 19, "Part19", true, false, false},
      {"BancoCuentas", nullptr, "FinBancoCuentas", nullptr, Kind::Body, 21, "", true, false, false},
      {"Impuestos", nullptr, "FinImpuestos", nullptr, Kind::Body, 7, "Part7", true, false, false},
      {"RetencionesFederales", nullptr, "FinRetencionesFederales", nullptr, Kind::Body, 8, "Part8", true,
       true, false},
      {"TrasladosFederales", nullptr, "FinTrasladosFederales", nullptr, Kind::Body, 9, "Part9", true, true,
       false},
      {"RetencionesLocales", nullptr, "FinRetencionesLocales", nullptr, Kind::Body, 5, "Part5", true, true,
       false},
      {"TrasladosLocales", nullptr, "FinTrasladosLocales", nullptr, Kind::Body, 6, "Part6", true, true,
       false},
      {"PieDocumento", nullptr, "FinPieDocumento", nullptr, Kind::Footer, 0, "", false, false, false},
  };
  return table;
}

// b may be null when a section has no second spelling.
bool is(std::string_view line, const char* a, const char* b) {
  return line == a || (b && line == b);
}

std::string readFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The state a line is compiled in; Compile keeps the current one in Pass and saves enclosing ones
// on its stack. A default Mode is program mode, whose statements go to aCommands.
struct zCompiler::Mode {
  Mode() = default;
  explicit Mode(Kind k, int b = 0, std::string p = {}) : kind(k), body(b), prefix(std::move(p)) {}
  Kind kind = Kind::Program;
  int body = 0;
  std::string prefix;
  int sub = -1;  // body 10: the entry holding this "CFDiRelacionados"
  std::string procedure;
  int k = 0;  // If/While: the block's number
};

// ---------------------------------------------------------------------------------------------------
// Helpers

std::string ZGETWORD(std::string_view text, size_t nStart, std::string_view delimiter) {
  // nStart counts from 1 and 0 is read as 1. Leading spaces are skipped, then the text up to
  // delimiter, or to the end when delimiter is empty or absent, is returned. Example: ZGETWORD("
  // :Say(1)", 1, "(") gives ":Say".
  size_t p = nStart > 0 ? nStart - 1 : 0;
  while (p < text.size() && text[p] == ' ') ++p;
  if (p >= text.size()) return {};
  const size_t end = delimiter.empty() ? std::string_view::npos : text.find(delimiter, p);
  return std::string(text.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p));
}

// Keeps (keep true) or drops (keep false) each byte of text whose upper case occurs in the
// upper-cased set. Example: STRPATTERN("a1b2", "AB", true) gives "ab"; with keep false it gives
// "12".
std::string STRPATTERN(std::string_view text, std::string_view set, bool keep) {
  const std::string upperSet = core::asciiUpper(set);
  std::string out;
  for (char c : text) {
    const bool in = upperSet.find(core::asciiUpper(std::string_view(&c, 1))[0]) != std::string::npos;
    if (in == keep) out += c;
  }
  return out;
}

// Text that replaces a <name> in ReplaceVars: nil and empty dates give "", logicals "True" or
// "False". A block is called with cargo and its result converted the same way.
std::string varText(const core::Value& value, const core::Value& cargo) {
  switch (value.type()) {
    case core::ValueType::Nil:
      return {};
    case core::ValueType::Text:
      return value.asText();
    case core::ValueType::Date:
      return value.asDate().isEmpty() ? std::string() : value.asDate().toString();
    case core::ValueType::Logical:
      return value.asLogical() ? "True" : "False";
    case core::ValueType::Number:
      return value.asNumber().toString();
    case core::ValueType::Block:
      return varText(value.call({cargo}), cargo);
    default:
      return value.toDisplay();
  }
}

// Names holding a path separator or NUL, and "." and "..", give nullopt, so any result is a direct
// entry of folder. The exact name is tried first; otherwise the folder is scanned for a regular
// file whose name matches ignoring case, and the first one the iteration meets is returned. A
// directory error ends the scan with nullopt.
std::optional<std::filesystem::path> fileInFolder(const std::filesystem::path& folder,
                                                  std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::error_code ec;
  const auto exact = folder / std::string(name);
  if (std::filesystem::is_regular_file(exact, ec)) return exact;
  const std::string wanted = core::asciiUpper(name);
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (core::asciiUpper(it->path().filename().string()) == wanted && it->is_regular_file(ec))
      return it->path();
  }
  return std::nullopt;
}

// Each "\r", "\n" or "\r\n" ends a line. Example: "a\r\nb\n\nc" gives "a", "b", "", "c"; a final
// terminator adds no empty line and empty text gives no lines.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // A "\r" directly followed by "\n" is one terminator, not two.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// Converts from cp1252 before splitting, so the lines hold UTF-8.
std::vector<std::string> readLines(const std::filesystem::path& file) {
  return splitLines(core::cp1252ToUtf8(readFileBytes(file)));
}

// ---------------------------------------------------------------------------------------------------
// ZExpParser

std::vector<std::string> ZExpParser::GetTokens(std::string_view text) const {
  std::vector<std::string> out;
  collectTokens(text, out, 0);
  return out;
}

// A token names a variable unless parsePrefix reads it as a number above zero, it is .OR. or
// .AND., it starts with a logical literal, or it holds a colon, bracket or quote.
bool ZExpParser::IsVar(std::string_view token) {
  const std::string t = core::asciiUpper(token);
  if (core::Decimal::parsePrefix(t) > core::Decimal(0)) return false;
  if (t == ".OR." || t == ".AND.") return false;
  if (t.starts_with(".T.") || t.starts_with(".F.")) return false;
  return t.find_first_of(":()[]{}\"'") == std::string::npos;
}

// Keeps the tokens IsVar accepts in token order, nested ones after the bracketed token that holds
// them.
std::vector<std::string> ZExpParser::GetVars(std::string_view text) const {
  std::vector<std::string> vars;
  for (auto& t : GetTokens(text))
    if (IsVar(t)) vars.push_back(std::move(t));
  return vars;
}

// Splits at " .AND." and " .OR." found outside quotes and brackets, case ignored, and fills
// operators with the matched operator in upper case. Example: "a .and. f(b .OR. c)" gives the
// parts "a" and " f(b .OR. c)" and the operator ".AND."; a part after an operator keeps its
// leading space.
std::vector<std::string> ZExpParser::GetExpr(std::string_view text,
                                             std::vector<std::string>* operators) const {
  std::vector<std::string> parts;
  const std::string upper = core::asciiUpper(text);
  size_t start = 0;
  int depth = 0;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (isQuote(c)) {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      // A stray closing bracket never drives depth below 0.
      if (depth > 0) --depth;
    } else if (c == ' ' && depth == 0) {
      for (const char* op : {" .AND.", " .OR."}) {
        if (upper.compare(i, std::char_traits<char>::length(op), op) == 0) {
          parts.emplace_back(text.substr(start, i - start));
          if (operators) operators->push_back(trim(op));
          // Jumps to the operator's last character; the loop's ++i then steps past it.
          i += std::char_traits<char>::length(op) - 1;
          start = i + 1;
          break;
        }
      }
    }
  }
  parts.emplace_back(text.substr(start));
  return parts;
}

// Guards each part of a condition that names variables: the part "x" becomes "( x != NIL .AND. x
// )", and the parts are joined again with their operators.
std::string ZExpParser::AddNoNILToVars(std::string_view text) const {
  std::vector<std::string> operators;
  const auto parts = GetExpr(text, &operators);
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += " " + operators[i - 1] + " ";
    const auto vars = GetVars(parts[i]);
    if (vars.empty()) {
      out += parts[i];
      continue;
    }
    out += "( ";
    for (const auto& v : vars) out += v + " != NIL .AND. ";
    out += parts[i] + " )";
  }
  return out;
}

// Replaces each <name> outside quotes by the text of the vars entry with that name, case ignored,
// through varText with Cargo. Characters are copied to out as they come; pending holds the current
// word or bracket, and after a bracket closes the next character triggers flush, which cuts the
// copied "<name>" from out and appends the value. Example: with NAME set to "Ana", "Say <name>"
// gives "Say Ana"; an unknown name stays as written.
std::string ZExpParser::ReplaceVars(std::string_view text, const std::vector<VarEntry>& vars) const {
  // The trailing '!' gives a final "<name>" a next character to be flushed on; it is always the
  // last character of out and is removed before returning.
  std::string in(text);
  in += '!';
  std::string out;
  std::string pending;
  char quote = 0;
  bool bracket = false;
  bool afterClose = false;
  auto flush = [&] {
    if (pending.size() > 2 && pending.front() == '<' && pending.back() == '>') {
      const std::string name = core::asciiUpper(std::string_view(pending).substr(1, pending.size() - 2));
      for (const auto& v : vars) {
        if (core::asciiUpper(v.name) != name) continue;
        // pending equals the last characters of out, so dropping pending.size() characters removes
        // the "<name>" just copied.
        out.resize(out.size() - pending.size());
        out += varText(v.value, Cargo);
        break;
      }
    }
    pending.clear();
  };
  for (char c : in) {
    if (afterClose) {
      flush();
      afterClose = false;
    }
    if (quote) {
      out += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (isQuote(c)) {
      quote = c;
      out += c;
      continue;
    }
    if (c == '<' || c == '>') {
      // Each "<" or ">" toggles bracket; the one that ends a bracket sets afterClose so the next
      // character flushes it.
      if (!bracket) pending.clear();
      pending += c;
      out += c;
      afterClose = bracket;
      bracket = !bracket;
      continue;
    }
    if (bracket) {
      pending += c;
      out += c;
      continue;
    }
    if (isSeparator(c) || c == '(' || c == '[' || c == '{' || c == ')' || c == ']' || c == '}') {
      flush();
      out += c;
      continue;
    }
    pending += c;
    out += c;
  }
  out.pop_back();
  return out;
}

// Picks the first command whose template's first word equals the statement's first word, case
// ignored; with none the statement is returned unchanged. The template's names then act as labels:
// the expression after each name in the template is a placeholder, replaced in the translation by
// the expression after the same name in the statement, so labels may come in any order and a
// missing one empties its placeholder.
std::string ZExpParser::ReplaceCommands(std::string_view text,
                                        const std::vector<CommandEntry>& commands) const {
  if (text.empty()) return {};
  // The first words are compared in place: a format's every statement meets the whole table.
  auto firstWord = [](std::string_view s) {
    size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    const size_t e = s.find(' ', b);
    return s.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b);
  };
  auto equalIgnoringCase = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  };
  const std::string_view first = firstWord(text);
  const CommandEntry* entry = nullptr;
  for (const auto& c : commands) {
    if (equalIgnoringCase(firstWord(c.templ), first)) {
      entry = &c;
      break;
    }
  }
  if (!entry) return std::string(text);
  const auto t = GetVars(entry->templ);
  const auto s = GetTokens(text);
  std::string result = entry->translation;
  // Example: template "NombreEmpresa nFila", translation ":CompanyNameRow(nFila)", statement
  // "NombreEmpresa 3": t[0] matches s[0], the placeholder is "nFila" and the value "3", giving
  // ":CompanyNameRow(3)".
  for (size_t i = 0; i < t.size(); ++i) {
    size_t j = s.size();
    for (size_t k = 0; k < s.size(); ++k)
      if (sameName(s[k], t[i])) {
        j = k;
        break;
      }
    size_t last = i;
    const std::string placeholder = expressionAfter(t, i, last);
    size_t ignored = 0;
    const std::string value = j < s.size() ? expressionAfter(s, j, ignored) : std::string();
    // Moving i to last keeps a placeholder, and any "+" chain after it, from being read as a
    // label.
    i = last;
    replaceAll(result, placeholder, value);
  }
  return result;
}

// ---------------------------------------------------------------------------------------------------
// ZTRANSCOMMAND

std::string ZTRANSCOMMAND(std::string_view statement, zCompiler& compiler) {
  // Turns one rewritten statement into call text from the name before the first "(", a leading ':'
  // dropped, and the text inside the brackets. A '#' name gives a plain call, "#F(x)" to "F(x)";
  // any other name gives a message, ":Say(1, 2)" to "__ObjSendMsg( oSelf, 'Say', 1, 2)"; nothing
  // before "(" gives only the arguments.
  bool hasParen = false;
  std::string args = argumentsOf(statement, hasParen);
  std::string name = ZGETWORD(statement, 1, "(");
  if (!name.empty() && name[0] == ':') name.erase(0, 1);
  // statement() drops an empty result, so this line adds nothing.
  if (name == ".t.") return {};

  if (name == "VarDefine") {
    // VarDefine(name) or VarDefine(name, value): the name becomes a text and <name> its reading.
    const size_t comma = args.find(',');
    const std::string var = trim(std::string_view(args).substr(0, comma));
    const std::string rest = comma == std::string::npos ? std::string() : args.substr(comma);
    // Registered while this statement is rewritten, after its own ReplaceVars step, so only later
    // statements get <var> replaced.
    compiler.AddVars(var, "oSelf:VarGet(\"" + var + "\")");
    args = "\"" + var + "\"" + rest;
  }

  for (const auto& member : selfInsertions()) replaceAll(args, member, "oSelf" + member);
  // When two entries match the same text, as ":oPago:" and then ":oPago", the prefix ends up
  // doubled; this folds "oSelfoSelf" back to one.
  replaceAll(args, "oSelfoSelf", "oSelf");
  // Only the first entry whose form with an extra leading ':' occurs is replaced; the loop stops
  // there.
  for (const auto& member : zCompiler::aCommRepl()) {
    const std::string doubled = ":" + member;
    if (args.find(doubled) == std::string::npos) continue;
    replaceAll(args, doubled, "oSelf" + member);
    break;
  }

  if (name.empty()) return args;
  if (name[0] == '#') return name.substr(1) + "(" + args + ")";
  return "__ObjSendMsg( oSelf, '" + name + "', " + args + ")";
}

// ---------------------------------------------------------------------------------------------------
// zProgram, zCompiler

zProgram::zProgram(std::string file) : aBody(kBodyLists), cFile(std::move(file)) {}

// Entries ZTRANSCOMMAND looks for with an extra leading ':' in a statement's arguments, after the
// selfInsertions pass.
const std::vector<std::string>& zCompiler::aCommRepl() {
  static const std::vector<std::string> list = {":oDocumento:",     ":oXML:",          ":oINE:",
                                                ":oAlmacen:",       ":oEmisor:",       ":oReceptor:",
                                                ":oVendedor:",      ":oEmpleado:",     ":oNomina:",
                                                ":oProductos:",     ":oPago:",         ":oPagosRelacionados:",
                                                ":oCliente:",       ":oProveedor:",    ":oDocumentoCarta:",
                                                ":oDocGanadero:",   ":oCartaPorte:",   ":oCPOrigen:",
                                                ":oCPDestino:",     ":oAcuse:",        ":NumDatas",
                                                ":oTotales",        ":oImpuestos",     ":nPagoActual",
                                                ":nPagosNum",       ":oPago",          ":NextPago",
                                                ":GetPago",         ":nPartidaActual", ":PartidasNum",
                                                ":nOperadorActual", ":OperadoresNum",  ":CurrPago",
                                                ":oCuentasBanco",   ":oCuentasBanco:", "oSelfoSelf"};
  return list;
}

// The command table is read here, so a missing CommandsVars.tolv is already in aErrors before Load
// runs.
zCompiler::zCompiler(FormatFolders folders, std::string file)
    : zProgram(std::move(file)), folders_(std::move(folders)) {
  LoadCommVars();
}

// The first registration of a name wins; names are compared exactly, case included. LoadCommVars
// fills aDefVars directly, so its rows are not checked against each other.
void zCompiler::AddVars(std::string name, core::Value replacement) {
  for (const auto& v : aDefVars)
    if (v.name == name) return;
  aDefVars.push_back({std::move(name), std::move(replacement)});
}

// A template already present, compared exactly, keeps its translation and the new one is ignored.
void zCompiler::AddCommands(std::string templ, std::string translation) {
  for (const auto& c : aDefCommands)
    if (c.templ == templ) return;
  aDefCommands.push_back({std::move(templ), std::move(translation)});
}

// Rebuilds both tables from CommandsVars.tolv in the drivers folder. The first two lines are
// skipped; lines before "--vars--" are commands and lines after it variables, each split at its
// first '&', with no '&' leaving the right side empty. Variable sides are trimmed, command sides
// kept as written. A missing file leaves both tables empty, built-in commands included.
void zCompiler::LoadCommVars() {
  aDefCommands.clear();
  aDefVars.clear();
  const auto file = fileInFolder(folders_.drivers, "CommandsVars.tolv");
  if (!file) {
    aErrors.push_back("No existe la tabla de comandos \"CommandsVars.tolv\" en la carpeta de controladores.");
    return;
  }
  const auto lines = readLines(*file);
  bool vars = false;
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!vars && line == "--vars--") {
      vars = true;
      continue;
    }
    const size_t amp = line.find('&');
    const std::string left = line.substr(0, amp);
    const std::string right = amp == std::string::npos ? std::string() : line.substr(amp + 1);
    if (vars)
      aDefVars.push_back({trim(left), trim(right)});
    else
      aDefCommands.push_back({left, right});
  }
  // Commands newer than a company's own table, which is never replaced.
  AddCommands("NombreEmpresa nFila", ":CompanyNameRow(nFila)");
  AddCommands("SinNombreEmpresa", ":CompanyNameOff()");
  // The Carta Porte's owners, lessors and notified parties, each in its grid.
  for (const char* grid : {"14", "15", "16"})
    AddCommands(
        std::string("Part") + grid +
            "Columna cCampo Titulo cTitulo Izquierda nIzq Tamano nTam Mascara cMasc Alinea nAlin Total lTot "
            "Condicion zCondicionColumna Tipo zTipoColumna",
        std::string(":Departs(") + grid +
            ", cCampo, nAlin, cMasc, nIzq, nTam, .F., cTitulo, lTot, zCondicionColumna, zTipoColumna)");
}

// Appends each line to aProgram with its file name and 1-based number in origins_, keeping both
// lists the same length for where(). A line whose first word is "#incluye", case ignored, is not
// kept: the named file plus ".z" is read from the formats folder in its place, unless a disabled
// aComplement entry names it. A missing include is reported and the line dropped.
void zCompiler::addLines(std::string_view text, std::vector<std::string>& openFiles, int depth,
                         const std::string& file) {
  int number = 0;
  for (auto& line : splitLines(text)) {
    ++number;
    const std::string trimmed = trim(line);
    if (!sameName(ZGETWORD(trimmed), "#incluye")) {
      aProgram.push_back(std::move(line));
      origins_.push_back({file, number});
      continue;
    }
    // 8 is the length of "#incluye"; the trimmed rest is the file name without ".z".
    const std::string name = trim(std::string_view(trimmed).substr(8));
    bool skip = false;
    for (const auto& s : aComplement)
      if (!s.enabled && (sameName(s.name, name) || sameName(trim(s.name), trimmed))) skip = true;
    if (skip) continue;
    const auto file = fileInFolder(folders_.formats, name + ".z");
    if (!file) {
      aErrors.push_back("No existe el archivo incluido \"" + name + ".z\" en la carpeta de formatos.");
      continue;
    }
    loadLines(*file, openFiles, depth + 1);
  }
}

// openFiles holds the upper-cased names of the files being read, outermost first. A name already
// there is a cycle, reported and skipped; only ancestors count, since each file is popped once
// read, so two siblings may include the same file.
void zCompiler::loadLines(const std::filesystem::path& file, std::vector<std::string>& openFiles, int depth) {
  const std::string key = core::asciiUpper(file.filename().string());
  for (const auto& open : openFiles) {
    if (open == key) {
      aErrors.push_back("El formato \"" + file.filename().string() +
                        "\" se incluye a sí mismo; se omitió la inclusión.");
      return;
    }
  }
  // depth is 0 for the format itself and grows by one per include.
  if (depth > kMaxIncludeDepth) {
    aErrors.push_back("Demasiadas inclusiones anidadas en \"" + file.filename().string() + "\".");
    return;
  }
  openFiles.push_back(key);
  addLines(core::cp1252ToUtf8(readFileBytes(file)), openFiles, depth, file.filename().string());
  openFiles.pop_back();
}

// Reads cFile and compiles it through LoadText with empty text, which keeps the lines just read. A
// missing format leaves aProgram empty, so with compile true the empty-format error is added as
// well.
bool zCompiler::Load(bool compile) {
  aProgram.clear();
  origins_.clear();
  std::vector<std::string> openFiles;
  if (const auto file = fileInFolder(folders_.formats, cFile)) {
    loadLines(*file, openFiles, 0);
  } else {
    aErrors.push_back("No existe el formato \"" + cFile + "\" en la carpeta de formatos.");
  }
  return LoadText({}, compile);
}

// Non-empty text replaces the program, with cFile as its name for cycles and messages; empty text
// keeps aProgram. nError is reset but aErrors is not, so earlier messages stay. With compile false
// the result is true unchecked; all-blank lines set nError to 1; otherwise the result is false
// when Compile found a structural error.
bool zCompiler::LoadText(std::string_view text, bool compile) {
  if (!text.empty()) {
    aProgram.clear();
    origins_.clear();
    std::vector<std::string> openFiles{core::asciiUpper(cFile)};
    addLines(text, openFiles, 0, cFile);
  }
  nError = 0;
  if (!compile) return true;
  bool empty = true;
  for (const auto& line : aProgram)
    if (!trim(line).empty()) empty = false;
  if (empty) {
    aErrors.push_back("El Formato no Existe o no Contiene Información para Impresión");
    nError = 1;
    return false;
  }
  Compile();
  return nError == 0;
}

// Commands are expanded before variables, so a translation may itself carry <name> readings;
// ZTRANSCOMMAND then converts the result.
std::string zCompiler::rewrite(const std::string& text) {
  const ZExpParser parser;
  return ZTRANSCOMMAND(parser.ReplaceVars(parser.ReplaceCommands(text, aDefCommands), aDefVars), *this);
}

// The list a non-body statement goes to. Procedure creates the hProcedures entry when missing; If
// and While index with k - 1 through at(), which throws std::out_of_range for a number with no
// block. Any other kind goes to aCommands.
Statements& zCompiler::target(const Mode& mode) {
  switch (mode.kind) {
    case Kind::Templates:
      return aTemplates;
    case Kind::Header:
      return aHeader;
    case Kind::Footer:
      return aFooter;
    case Kind::Procedure:
      return hProcedures[mode.procedure];
    case Kind::If:
      return aIfs.at(static_cast<size_t>(mode.k - 1)).statements;
    case Kind::While:
      return aWhiles.at(static_cast<size_t>(mode.k - 1)).statements;
    default:
      return aCommands;
  }
}

void zCompiler::statement(const Mode& mode, const std::string& text, bool withPrefix) {
  if (mode.kind == Kind::Comment) return;
  std::string out = rewrite(withPrefix ? mode.prefix + text : text);
  if (out.empty()) return;
  if (mode.kind != Kind::Body) {
    target(mode).push_back(std::move(out));
    return;
  }
  // In a body a statement becomes a new plain entry, or goes inside the CFDiRelacionados block
  // entry that mode.sub points at.
  BodyList& list = body(mode.body);
  if (mode.sub >= 0)
    list.at(static_cast<size_t>(mode.sub)).block.push_back(std::move(out));
  else
    list.push_back({std::move(out), {}, false});
}

// Where a compilation stands: the mode of the current line, the modes enclosing it, and the sections
// open at each line, for the structural checks: every opening has its closing, in order.
struct zCompiler::Pass {
  // An open section: its opening line, the closing spellings that end it (closeAlt empty when
  // none) and the line index where it opened, for the missing-closing message.
  struct Open {
    std::string name;
    std::string close, closeAlt;
    size_t at = 0;
  };
  Mode mode;
  std::vector<Mode> stack;
  std::vector<Open> opened;

  // With nothing saved the mode falls back to program mode.
  void pop() {
    if (stack.empty()) {
      mode = Mode{};
      return;
    }
    mode = std::move(stack.back());
    stack.pop_back();
  }
  void missing(zCompiler& compiler, const Open& o) const {
    compiler.structuralError(o.at, "falta \"" + o.close + "\" para cerrar \"" + o.name + "\".");
  }
  // Finds the innermost open section this closing ends; sections opened after it are reported as
  // missing their closing, then it and they are removed. Example: with Encabezado then Si open,
  // "FinEncabezado" reports the Si and leaves nothing open. A closing that matches nothing only
  // adds an error.
  void close(zCompiler& compiler, const std::string& line, size_t at) {
    size_t k = opened.size();
    while (k > 0 && opened[k - 1].close != line && opened[k - 1].closeAlt != line) --k;
    if (k == 0) {
      compiler.structuralError(at, "\"" + line + "\" no cierra ninguna sección abierta.");
      return;
    }
    for (size_t j = k; j < opened.size(); ++j) missing(compiler, opened[j]);
    opened.resize(k - 1);
  }
};

// Each trimmed line is tried in order as a comment line, a statement carrying a "//" remark, a
// section opening or closing, then a procedure, block or plain statement. A line holding "//"
// therefore never opens or closes a section or block. Sections still open at the end are reported.
void zCompiler::Compile() {
  clearProgram();
  Pass pass;
  for (size_t index = 0; index < aProgram.size(); ++index) {
    const std::string line = trim(aProgram[index]);
    if (line.empty()) continue;
    if (commentLine(pass, line, index)) continue;
    if (const size_t slashes = line.find("//"); slashes != std::string::npos) {
      checkStatement(index, trim(std::string_view(line).substr(0, slashes)));
      statement(pass.mode, trim(std::string_view(line).substr(0, slashes)));
      continue;
    }
    if (sectionLine(pass, line, index)) continue;
    blockLine(pass, line, index);
  }
  for (const Pass::Open& o : pass.opened) pass.missing(*this, o);
}

// Empties every output list and gives aBody kBodyLists empty lists again; aErrors and the command
// and variable tables are kept.
void zCompiler::clearProgram() {
  aTemplates.clear();
  aHeader.clear();
  aFooter.clear();
  aCommands.clear();
  aIfs.clear();
  aWhiles.clear();
  hProcedures.clear();
  aBody.assign(kBodyLists, {});
}

bool zCompiler::commentLine(Pass& pass, const std::string& line, size_t index) {
  if (line.find("/*") != std::string::npos) {
    pass.stack.push_back(pass.mode);
    pass.mode = Mode{Kind::Comment};
    pass.opened.push_back({"/*", "*/", {}, index});
    return true;
  }
  if (pass.mode.kind != Kind::Comment) return false;
  if (line.find("*/") != std::string::npos) {
    pass.pop();
    if (!pass.opened.empty() && pass.opened.back().name == "/*") pass.opened.pop_back();
  }
  return true;
}

// An opening records the section, saves the mode when the row pushes, and switches to the row's
// kind, body and prefix; a CFDiRelacionados also appends an empty block entry to body 10 and
// points mode.sub at it. A closing checks the structure, then restores the saved mode or returns
// to program mode; closings match in any mode, inside a Si block too.
bool zCompiler::sectionLine(Pass& pass, const std::string& line, size_t index) {
  for (const auto& s : sections()) {
    if (is(line, s.open, s.openAlt)) {
      pass.opened.push_back({line, s.close, s.closeAlt ? s.closeAlt : "", index});
      if (s.pushes) pass.stack.push_back(pass.mode);
      Mode next{s.kind, s.body, s.prefix};
      if (s.subList) {
        body(10).push_back({{}, {}, true});
        next.sub = static_cast<int>(body(10).size()) - 1;
      }
      pass.mode = std::move(next);
      return true;
    }
    if (is(line, s.close, s.closeAlt)) {
      pass.close(*this, line, index);
      if (s.pops)
        pass.pop();
      else
        pass.mode = Mode{};
      return true;
    }
  }
  return false;
}

// Si and Mientras store their rewritten condition as a new block numbered from 1, then add the run
// call without the body prefix before switching to the block; an inner block gets a higher number
// than the block holding it.
void zCompiler::blockLine(Pass& pass, const std::string& line, size_t index) {
  const std::string first = ZGETWORD(line);
  if (first == "Procedimiento") {
    pass.opened.push_back({first, "FinProcedimiento", {}, index});
    pass.stack.push_back(pass.mode);
    Mode next{Kind::Procedure};
    // 13 is the length of "Procedimiento"; a second definition with the same name clears the first
    // one's statements.
    next.procedure = trimRight(std::string_view(line).substr(13));
    hProcedures[next.procedure].clear();
    pass.mode = std::move(next);
  } else if (line == "FinProcedimiento") {
    pass.close(*this, line, index);
    pass.pop();
  } else if (first == "Si" || first == "Mientras") {
    const bool loop = first == "Mientras";
    pass.opened.push_back({first, loop ? "FinMientras" : "FinSi", {}, index});
    // The condition is the text after "Si" (2 characters) or "Mientras" (8), checked for balance
    // before it is rewritten.
    checkStatement(index, line.substr(loop ? 8 : 2));
    auto& blocks = loop ? aWhiles : aIfs;
    blocks.push_back({rewrite(line.substr(loop ? 8 : 2)), {}});
    const int k = static_cast<int>(blocks.size());
    // The call goes to the enclosing list as it stands: the block runs by its number, whatever
    // section holds it.
    statement(pass.mode, std::string(loop ? ":RunWhile(" : ":RunIf(") + std::to_string(k) + ")", false);
    pass.stack.push_back(pass.mode);
    Mode next{loop ? Kind::While : Kind::If};
    next.k = k;
    pass.mode = std::move(next);
  } else if (line == "FinSi" || line == "FinMientras") {
    pass.close(*this, line, index);
    pass.pop();
  } else {
    checkStatement(index, line);
    statement(pass.mode, line);
  }
}

// Names the file and 1-based line within it, the included file for an included line; an index past
// origins_ gives only the format's name.
std::string zCompiler::where(size_t index) const {
  if (index >= origins_.size()) return "Formato \"" + cFile + "\"";
  return "Formato \"" + origins_[index].file + "\", línea " + std::to_string(origins_[index].line);
}

// nError 2 marks the compilation failed; LoadText returns false for any nonzero nError.
void zCompiler::structuralError(size_t index, const std::string& text) {
  aErrors.push_back(where(index) + ": " + text);
  nError = 2;
}

// A statement's quotes and parentheses are balanced, and sizes, widths, rows and columns written as
// numbers are not negative.
void zCompiler::checkStatement(size_t index, const std::string& line) {
  char quote = 0;
  int depth = 0;
  // Words are split at spaces and tabs outside quotes; a quoted text, both quotes included, stays
  // in one word, so "Titulo 'A B'" has two words.
  std::vector<std::string> words(1);
  for (const char c : line) {
    if (quote) {
      if (c == quote) quote = 0;
      words.back() += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth < 0) {
      structuralError(index, "\")\" sin \"(\" en \"" + line + "\".");
      return;
    }
    if (c == ' ' || c == '\t') {
      if (!words.back().empty()) words.emplace_back();
    } else {
      words.back() += c;
    }
  }
  if (quote) {
    structuralError(index, "comillas sin cerrar en \"" + line + "\".");
    return;
  }
  if (depth > 0) {
    structuralError(index, "paréntesis sin cerrar en \"" + line + "\".");
    return;
  }
  static const char* const measures[] = {"Tamano",    "Tamaño", "Ancho",         "Alto",     "Grosor",
                                         "Renglones", "Copias", "Interlineado",  "Fila",     "Columna",
                                         "Izquierda", "Hasta",  "FinPartidasEn", "FinHojaEn"};
  // Each measure word, case ignored, is checked with the word after it: "Tamano -3" is reported,
  // while "Tamano nTam" is not, since it does not parse as a number. Only the first problem of a
  // statement is reported.
  for (size_t w = 0; w + 1 < words.size(); ++w) {
    if (std::none_of(std::begin(measures), std::end(measures),
                     [&](const char* m) { return sameName(words[w], m); }))
      continue;
    const auto n = core::Decimal::parse(words[w + 1]);
    if (n && n->isNegative()) {
      structuralError(index, "\"" + words[w] + " " + words[w + 1] + "\": el valor no puede ser negativo.");
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Dump

std::string dumpProgram(const zCompiler& c) {
  // Lists the compiled program as text: each non-empty list under a bracketed title, body block
  // entries in braces, Si and Mientras numbered from 1 as in their run calls, then procedures,
  // errors and the variable table.
  std::ostringstream out;
  auto list = [&](const char* title, const Statements& items) {
    if (items.empty()) return;
    out << "[" << title << "]\n";
    for (const auto& s : items) out << "  " << s << "\n";
  };
  list("Programa", c.aCommands);
  list("Plantillas", c.aTemplates);
  list("Encabezado", c.aHeader);
  for (int n = 1; n <= kBodyLists; ++n) {
    const BodyList& body = c.body(n);
    if (body.empty()) continue;
    out << "[Cuerpo " << n << "]\n";
    for (const auto& e : body) {
      if (!e.isBlock) {
        out << "  " << e.statement << "\n";
        continue;
      }
      out << "  {\n";
      for (const auto& s : e.block) out << "    " << s << "\n";
      out << "  }\n";
    }
  }
  list("PieDocumento", c.aFooter);
  for (size_t i = 0; i < c.aIfs.size(); ++i) {
    out << "[Si " << i + 1 << "] " << c.aIfs[i].condition << "\n";
    for (const auto& s : c.aIfs[i].statements) out << "  " << s << "\n";
  }
  for (size_t i = 0; i < c.aWhiles.size(); ++i) {
    out << "[Mientras " << i + 1 << "] " << c.aWhiles[i].condition << "\n";
    for (const auto& s : c.aWhiles[i].statements) out << "  " << s << "\n";
  }
  for (const auto& [name, items] : c.hProcedures) {
    out << "[Procedimiento \"" << name << "\"]\n";
    for (const auto& s : items) out << "  " << s << "\n";
  }
  list("Errores", c.aErrors);
  list("Variables", [&] {
    Statements v;
    // Values are shown through varText, so a block value is called to get its text.
    for (const auto& e : c.aDefVars) v.push_back(e.name + " = " + varText(e.value));
    return v;
  }());
  return out.str();
}

}  // namespace noravik::printing
