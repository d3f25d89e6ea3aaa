/*
 * Registers the language's standard functions and provides the argument and character-counted text
 * helpers their bodies share. makeStandard fills a FunctionRegistry group by group through a
 * StandardAdder, and standard() returns that registry, built once. Keys are names in ASCII upper
 * case, so add and find ignore case and a later add replaces an earlier one. Bodies index c.args
 * directly, relying on the call having between minArgs and maxArgs arguments. They read those
 * arguments through textArg, numberArg, dateArg or intArg, which throw FunctionFault on a wrong
 * type.
 */
#include "platform/expr/functions.h"

#include "platform/core/cp1252.h"
#include "platform/core/letter_case.h"
#include "platform/expr/collation.h"
#include "platform/expr/expression.h"

namespace noravik::expr {

namespace {

using core::Value;

bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Byte offset of character `n` (0-based) of a UTF-8 text, or its size.
size_t byteOffset(std::string_view s, long n) {
  size_t i = 0;
  while (n > 0 && i < s.size()) {
    // "añb" with n = 2 gives 3, since ñ takes two bytes; an n past the end stops at the text's
    // size.
    core::decodeUtf8(s, i);
    --n;
  }
  return i;
}

// Parameters are numbered from 1 in the message: i = 0 is parámetro 1.
[[noreturn]] void typeFault(std::string_view fn, size_t i, const char* expected, const Value& got) {
  throw FunctionFault(std::string(fn) + ": el parámetro " + std::to_string(i + 1) + " debe ser " + expected +
                      " y es de tipo " + core::typeName(got.type()));
}

std::string trimRight(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ') --end;
  return std::string(s.substr(0, end));
}

std::string trimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return std::string(s.substr(b));
}

std::string repeatText(std::string_view s, long n) {
  std::string out;
  if (n <= 0 || s.empty()) return out;
  // A result over 2^24 bytes (16,777,216) throws before any memory is reserved, so Space(20000000)
  // fails.
  if (static_cast<unsigned long>(n) * s.size() > 1u << 24)
    throw FunctionFault("el texto resultante es demasiado largo");
  out.reserve(static_cast<size_t>(n) * s.size());
  for (long i = 0; i < n; ++i) out += s;
  return out;
}

// The text a padding function pads: texts as they are, numbers and dates as the language shows them.
std::string padSubject(const CallContext& c, std::string_view fn) {
  const Value& v = c.args[0];
  switch (v.type()) {
    case core::ValueType::Text:
      return v.asText();
    case core::ValueType::Number:
      return v.asNumber().toString();
    case core::ValueType::Date:
      return v.asDate().toString();
    // Any other type throws; typeFault never returns, so the switch needs no return after it.
    default:
      typeFault(fn, 0, "texto, número o fecha", v);
  }
}

// A missing or empty third argument pads with a blank; of a longer one only the first character is
// kept, whole even when it takes several bytes.
std::string padWith(const CallContext& c, std::string_view fn) {
  if (c.args.size() < 3) return " ";
  const std::string& p = textArg(c, 2, fn);
  return p.empty() ? std::string(" ") : leftChars(p, 1);
}

// Values of different types, or of types other than number, date and text, throw instead of
// comparing.
int compareSame(const Value& a, const Value& b, std::string_view fn) {
  if (a.type() != b.type())
    throw FunctionFault(std::string(fn) + ": los parámetros deben ser del mismo tipo");
  switch (a.type()) {
    case core::ValueType::Number:
      return core::Decimal::compare(a.asNumber(), b.asNumber());
    case core::ValueType::Date:
      return a.asDate() < b.asDate() ? -1 : (a.asDate() == b.asDate() ? 0 : 1);
    case core::ValueType::Text:
      return compareText(a.asText(), b.asText());
    default:
      throw FunctionFault(std::string(fn) + ": tipo de parámetro no admitido");
  }
}

std::string timestampToS(const core::Timestamp& t) {
  // An empty timestamp gives 17 blanks; the last three digits are timeOfDay().count() modulo 1000.
  if (t.isEmpty()) return std::string(17, ' ');
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%02d%02d%02d%03d", t.date().dtos().c_str(), t.hour(), t.minute(),
                t.second(), static_cast<int>(t.timeOfDay().count() % 1000));
  return buf;
}

std::string timestampToC(const core::Timestamp& t) {
  if (t.isEmpty()) return "  /  /       :  :  .   ";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s %02d:%02d:%02d.%03d", t.date().toString().c_str(), t.hour(), t.minute(),
                t.second(), static_cast<int>(t.timeOfDay().count() % 1000));
  return buf;
}

const core::Timestamp& timestampArg(const CallContext& c, size_t i, std::string_view fn) {
  // Unlike dateArg, a plain date is refused here.
  if (!c.args[i].isTimestamp()) typeFault(fn, i, "fecha y hora", c.args[i]);
  return c.args[i].asTimestamp();
}

// Adds a standard function to the registry (every standard function is pure: no side effects).
class StandardAdder {
 public:
  explicit StandardAdder(FunctionRegistry& registry) : r_(registry) {}
  void operator()(const char* name, int minArgs, int maxArgs,
                  std::function<Value(const CallContext&)> body) const {
    r_.add(Function{name, minArgs, maxArgs, true, std::move(body)});
  }

 private:
  FunctionRegistry& r_;
};

void addRecordAndDateFunctions(const StandardAdder& add) {
  add("DELETED", 0, 0, [](const CallContext& c) { return Value(c.record.deleted()); });
  add("RECNO", 0, 0, [](const CallContext& c) { return Value(c.record.recNo()); });
  add("DATE", 0, 0, [](const CallContext&) { return Value(core::Date::today()); });
  add("YEAR", 1, 1, [](const CallContext& c) { return Value(dateArg(c, 0, "Year").year()); });
  add("MONTH", 1, 1, [](const CallContext& c) { return Value(dateArg(c, 0, "Month").month()); });
  add("DAY", 1, 1, [](const CallContext& c) { return Value(dateArg(c, 0, "Day").day()); });
  add("DOW", 1, 1, [](const CallContext& c) { return Value(dateArg(c, 0, "Dow").dayOfWeek()); });
  add("DTOS", 1, 1, [](const CallContext& c) {
    if (c.args[0].isTimestamp()) return Value(c.args[0].asTimestamp().date().dtos());
    return Value(dateArg(c, 0, "DtoS").dtos());
  });
  add("DTOC", 1, 1, [](const CallContext& c) { return Value(dateArg(c, 0, "DtoC").toString()); });
  // Text that is not a date gives a default-constructed Date instead of a fault; STOD does the
  // same.
  add("CTOD", 1, 1, [](const CallContext& c) {
    return Value(core::Date::fromText(textArg(c, 0, "CtoD")).value_or(core::Date()));
  });
  add("STOD", 1, 1, [](const CallContext& c) {
    return Value(core::Date::fromDtos(textArg(c, 0, "StoD")).value_or(core::Date()));
  });
  add("HB_TTOS", 1, 1,
      [](const CallContext& c) { return Value(timestampToS(timestampArg(c, 0, "HB_TToS"))); });
  add("HB_TTOC", 1, 1,
      [](const CallContext& c) { return Value(timestampToC(timestampArg(c, 0, "HB_TToC"))); });
  add("EMPTY", 1, 1, [](const CallContext& c) { return Value(c.args[0].isEmpty()); });
}

void addTextFunctions(const StandardAdder& add) {
  add("SUBSTR", 2, 3, [](const CallContext& c) {
    const std::string& s = textArg(c, 0, "SubStr");
    long start = intArg(c, 1, "SubStr");
    const long n = charCount(s);
    // A negative start counts from the end: in "abcde", -2 gives 5 - 2 + 1 = 4 and so "de"; a
    // start still 0 or below, such as -9, becomes 1, and a missing length means the rest.
    if (start < 0) start = n + start + 1;
    if (start <= 0) start = 1;
    const long length = c.args.size() > 2 ? intArg(c, 2, "SubStr") : n;
    return Value(substrChars(s, start, length));
  });
  add("LEFT", 2, 2,
      [](const CallContext& c) { return Value(leftChars(textArg(c, 0, "Left"), intArg(c, 1, "Left"))); });
  add("RIGHT", 2, 2,
      [](const CallContext& c) { return Value(rightChars(textArg(c, 0, "Right"), intArg(c, 1, "Right"))); });
  add("UPPER", 1, 1, [](const CallContext& c) { return Value(core::xbaseUpper(textArg(c, 0, "Upper"))); });
  add("LOWER", 1, 1, [](const CallContext& c) { return Value(core::xbaseLower(textArg(c, 0, "Lower"))); });
  add("ALLTRIM", 1, 1,
      [](const CallContext& c) { return Value(trimLeft(trimRight(textArg(c, 0, "Alltrim")))); });
  add("TRIM", 1, 1, [](const CallContext& c) { return Value(trimRight(textArg(c, 0, "Trim"))); });
  add("RTRIM", 1, 1, [](const CallContext& c) { return Value(trimRight(textArg(c, 0, "RTrim"))); });
  add("LTRIM", 1, 1, [](const CallContext& c) { return Value(trimLeft(textArg(c, 0, "LTrim"))); });
  add("LEN", 1, 1, [](const CallContext& c) { return Value(charCount(textArg(c, 0, "Len"))); });
  add("AT", 2, 2, [](const CallContext& c) {
    const std::string& sought = textArg(c, 0, "At");
    const std::string& text = textArg(c, 1, "At");
    if (sought.empty()) return Value(0);
    const size_t p = text.find(sought);
    if (p == std::string::npos) return Value(0);
    // find works in bytes, so the offset is turned into a 1-based character position: "b" in "ññb"
    // is at byte 4 and comes back as 3. An empty sought text gives 0.
    return Value(charCount(std::string_view(text).substr(0, p)) + 1);
  });
  add("SPACE", 1, 1, [](const CallContext& c) { return Value(repeatText(" ", intArg(c, 0, "Space"))); });
  add("REPLICATE", 2, 2, [](const CallContext& c) {
    return Value(repeatText(textArg(c, 0, "Replicate"), intArg(c, 1, "Replicate")));
  });
  add("PADR", 2, 3, [](const CallContext& c) {
    const std::string s = padSubject(c, "PadR");
    const long n = intArg(c, 1, "PadR");
    const long have = charCount(s);
    // A text already n characters or longer is cut to its first n: PadR("abcd", 2) gives "ab",
    // while PadR("ab", 4, "*") gives "ab**".
    if (have >= n) return Value(leftChars(s, n));
    return Value(s + repeatText(padWith(c, "PadR"), n - have));
  });
  add("PADL", 2, 3, [](const CallContext& c) {
    const std::string s = padSubject(c, "PadL");
    const long n = intArg(c, 1, "PadL");
    const long have = charCount(s);
    // PadL keeps the last n characters when the text is too long.
    if (have >= n) return Value(rightChars(s, n));
    return Value(repeatText(padWith(c, "PadL"), n - have) + s);
  });
}

void addNumberFunctions(const StandardAdder& add) {
  add("STR", 1, 3, [](const CallContext& c) {
    return Value(numberToStr(numberArg(c, 0, "Str"), c.args.size() > 1 ? intArg(c, 1, "Str") : -1,
                             c.args.size() > 2 ? intArg(c, 2, "Str") : -1));
  });
  add("STRZERO", 1, 3, [](const CallContext& c) {
    const core::Decimal& n = numberArg(c, 0, "StrZero");
    const int width = c.args.size() > 1 ? intArg(c, 1, "StrZero") : -1;
    const int decimals = c.args.size() > 2 ? intArg(c, 2, "StrZero") : -1;
    std::string s = numberToStr(n.abs(), width, decimals);
    for (char& ch : s)
      if (ch == ' ') ch = '0';
    // The absolute value was formatted and its blanks made zeros; a negative value that is not
    // zero at the shown decimals needs the first character to be a '0' to turn into '-', otherwise
    // it throws.
    if (n.isNegative() && !n.round(decimals < 0 ? n.scale() : decimals).isZero()) {
      if (s.empty() || s[0] != '0')
        throw FunctionFault("StrZero: el número no cabe en " + std::to_string(s.size()));
      s[0] = '-';
    }
    return Value(s);
  });
  add("VAL", 1, 1,
      [](const CallContext& c) { return Value(core::Decimal::parsePrefix(textArg(c, 0, "Val"))); });
  add("ABS", 1, 1, [](const CallContext& c) { return Value(numberArg(c, 0, "Abs").abs()); });
  add("INT", 1, 1, [](const CallContext& c) { return Value(numberArg(c, 0, "Int").truncate(0)); });
  add("ROUND", 2, 2,
      [](const CallContext& c) { return Value(numberArg(c, 0, "Round").round(intArg(c, 1, "Round"))); });
  add("MAX", 2, 2, [](const CallContext& c) {
    // On a tie both Max and Min return the first argument, returned whole with its type.
    return compareSame(c.args[0], c.args[1], "Max") >= 0 ? c.args[0] : c.args[1];
  });
  add("MIN", 2, 2, [](const CallContext& c) {
    return compareSame(c.args[0], c.args[1], "Min") <= 0 ? c.args[0] : c.args[1];
  });
}

void addCharacterCodeFunctions(const StandardAdder& add) {
  add("CHR", 1, 1, [](const CallContext& c) {
    std::string out;
    // Only the low eight bits of the code count, so Chr(321) is Chr(65); the byte is read as
    // Windows-1252 and returned in UTF-8.
    core::appendUtf8(out, core::cp1252CodePoint(static_cast<unsigned char>(intArg(c, 0, "Chr") & 0xFF)));
    return Value(out);
  });
  add("ASC", 1, 1, [](const CallContext& c) {
    const std::string& s = textArg(c, 0, "Asc");
    if (s.empty()) return Value(0);
    size_t i = 0;
    // Only the first character counts; one with no Windows-1252 byte, or an empty text, gives 0.
    const int b = core::cp1252ByteOf(core::decodeUtf8(s, i));
    return Value(b < 0 ? 0 : b);
  });
}

FunctionRegistry makeStandard() {
  FunctionRegistry r;
  const StandardAdder add(r);
  addRecordAndDateFunctions(add);
  addTextFunctions(add);
  addNumberFunctions(add);
  addCharacterCodeFunctions(add);
  return r;
}

}  // namespace

const FunctionRegistry& FunctionRegistry::standard() {
  // A function-local static: built on the first call, with thread-safe initialization under C++11,
  // and the same registry on every later call.
  static const FunctionRegistry registry = makeStandard();
  return registry;
}

void FunctionRegistry::add(Function fn) {
  std::string key = core::asciiUpper(fn.name);
  functions_[key] = std::move(fn);
}

// The name is upper-cased like the keys; an unknown name gives nullptr.
const Function* FunctionRegistry::find(std::string_view name) const {
  auto it = functions_.find(core::asciiUpper(name));
  return it == functions_.end() ? nullptr : &it->second;
}

const std::string& textArg(const CallContext& c, size_t i, std::string_view fn) {
  if (!c.args[i].isText()) typeFault(fn, i, "texto", c.args[i]);
  return c.args[i].asText();
}

const core::Decimal& numberArg(const CallContext& c, size_t i, std::string_view fn) {
  if (!c.args[i].isNumber()) typeFault(fn, i, "número", c.args[i]);
  return c.args[i].asNumber();
}

const core::Date& dateArg(const CallContext& c, size_t i, std::string_view fn) {
  // A timestamp gives its date part, so Year, Month, Day and DtoC take timestamps as well.
  if (c.args[i].isTimestamp()) return c.args[i].asTimestamp().date();
  if (!c.args[i].isDate()) typeFault(fn, i, "fecha", c.args[i]);
  return c.args[i].asDate();
}

int intArg(const CallContext& c, size_t i, std::string_view fn) {
  return numberArg(c, i, fn).toInt();
}

// For ASCII text bytes are characters; otherwise each UTF-8 sequence counts once.
long charCount(std::string_view text) {
  if (isAscii(text)) return static_cast<long>(text.size());
  return static_cast<long>(core::utf8Length(text));
}

std::string leftChars(std::string_view text, long n) {
  if (n <= 0) return {};
  // An n past the end gives the whole text, since substr clamps the count.
  if (isAscii(text)) return std::string(text.substr(0, static_cast<size_t>(n)));
  return std::string(text.substr(0, byteOffset(text, n)));
}

std::string substrChars(std::string_view text, long start, long length) {
  if (length <= 0 || start <= 0) return {};
  if (isAscii(text)) {
    if (static_cast<size_t>(start - 1) >= text.size()) return {};
    return std::string(text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length)));
  }
  // Start is 1-based and a start past the end gives "" on both paths, since byteOffset stops at
  // the text's size; substrChars("año", 2, 5) gives from = 1, to = 1 + 3 = 4, so "ño".
  const size_t from = byteOffset(text, start - 1);
  const size_t to = from + byteOffset(text.substr(from), length);
  return std::string(text.substr(from, to - from));
}

std::string rightChars(std::string_view text, long n) {
  if (n <= 0) return {};
  const long count = charCount(text);
  if (n >= count) return std::string(text);
  // rightChars("abcde", 2) starts at 5 - 2 + 1 = 4 and gives "de".
  return substrChars(text, count - n + 1, n);
}

std::string numberToStr(const core::Decimal& n, int width, int decimals) {
  // Without decimals a number shows its own scale when width is also missing and none when a width
  // is given; without width it is 10, plus decimals and one for the point. Str(x) with scale 2
  // gets decimals 2 and width 13, Str(x, 6) decimals 0.
  if (decimals < 0) decimals = width < 0 ? n.scale() : 0;
  if (width < 0) width = 10 + (decimals > 0 ? decimals + 1 : 0);
  // Widths over 255 or more decimals than Decimal allows throw before formatting.
  if (width > 255 || decimals > core::Decimal::kMaxScale) throw FunctionFault("Str: longitud no válida");
  try {
    return n.toField(width, decimals);
  } catch (const core::NumericError&) {
    throw FunctionFault("Str: el número " + n.toString() + " no cabe en " + std::to_string(width) +
                        " posiciones");
  }
}

}  // namespace noravik::expr
