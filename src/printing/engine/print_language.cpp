#include "printing/engine/print_language.h"

#include "foundation/text/amount_words.h"
#include "foundation/text/dates.h"
#include "foundation/text/numbers.h"
#include "foundation/text/picture.h"
#include "platform/core/letter_case.h"

namespace noravik::printing {

namespace {

using core::Value;
using expr::CallContext;

std::optional<int> optionalInt(const CallContext& c, size_t i, std::string_view fn) {
  if (c.args.size() <= i || c.args[i].isNil()) return std::nullopt;
  return expr::intArg(c, i, fn);
}

// The currency a document names, whether by its SAT key or as the rows store it ("Pesos",
// "Dolares").
enum class Currency { Pesos, Dollars, Euros, Other };
Currency currencyOf(const std::string& text) {
  std::string u;
  for (const char ch : core::upperLetters(text))
    if (ch != ' ' && ch != '.') u += ch;
  if (u.empty() || u == "MXN" || u == "MN" || u == "PESOS" || u == "PESO" || u == "MXP")
    return Currency::Pesos;
  if (u == "USD" || u == "DOLARES" || u == "DÓLARES" || u == "DOLAR" || u == "DÓLAR" || u == "DLS" ||
      u == "DLLS")
    return Currency::Dollars;
  if (u == "EUR" || u == "EURO" || u == "EUROS") return Currency::Euros;
  return Currency::Other;
}

// The plural of a currency's name in Spanish: "dólar canadiense" → "dólares canadienses", "libra
// esterlina" → "libras esterlinas", "colón costarricense" → "colones costarricenses"; the words after
// "de" ("dólar de Hong Kong") stay as they are.
std::string pluralName(const std::string& name) {
  std::string out, word;
  bool after = false;
  const auto flush = [&] {
    if (word.empty()) return;
    if (!after && (word == "de" || word == "del")) after = true;
    if (!after) {
      const auto endsWith = [&](std::string_view tail) { return word.ends_with(tail); };
      if (endsWith("\xC3\xB3n")) {  // "ón" loses its accent: "colón" → "colones"
        word.replace(word.size() - 3, 3, "ones");
      } else if (endsWith("z")) {
        word.replace(word.size() - 1, 1, "ces");
      } else if (endsWith("a") || endsWith("e") || endsWith("i") || endsWith("o") || endsWith("u")) {
        word += "s";
      } else if (!endsWith("s") && !endsWith(")")) {
        word += "es";
      }
    }
    out += word;
    word.clear();
  };
  for (const char ch : name) {
    if (ch == ' ') {
      flush();
      out += ' ';
    } else {
      word += ch;
    }
  }
  flush();
  return out;
}

// A currency name of the SAT catalog as it reads in words: in lower case, "Dólar americano" is
// "dólar", and a name without accents gets them ("Dolar" → "dólar").
std::string currencyWordName(std::string name) {
  name = core::lowerLetters(name);
  if (name.starts_with("dolar")) name.replace(0, 5, "d\xC3\xB3lar");
  if (name == "d\xC3\xB3lar americano") name = "d\xC3\xB3lar";
  return name;
}

// The amount in words in the document's currency: pesos "M.N.", dollars "USD", euros "EUR", any
// other by the name the SAT catalog gives it (`name`, "CAD-Dólar Canadiense" or the name alone), in
// the singular for one unit ("un euro") and in the plural otherwise ("dólares canadienses").
std::string amountInWords(const core::Decimal& amount, const std::string& currency, const std::string& name) {
  const Currency kind = currencyOf(currency);
  std::string words = foundation::ZNTOSTR(amount, "P");  // "( ... pesos 25/100 m.n. )"
  const size_t tail = words.rfind("pesos ");
  if (tail == std::string::npos) return words;
  const std::string cents = words.substr(tail + 6, 6);  // "25/100"
  words.erase(tail);
  // A thousand on its own is "mil", not "un mil": at the start and after the millions.
  for (const char* before : {"( ", "millones ", "mill\xC3\xB3n "})
    for (size_t at = words.find(std::string(before) + "un mil "); at != std::string::npos;
         at = words.find(std::string(before) + "un mil ", at + 1))
      words.erase(at + std::string_view(before).size(), 3);
  const bool one = amount.round(2).truncate(0) == core::Decimal(1);
  // "un millón de pesos", "dos millones de dólares".
  if (words.ends_with("millones ") || words.ends_with("mill\xC3\xB3n ")) words += "de ";
  std::string singular, code;
  if (kind == Currency::Pesos) {
    singular = "peso";
    code = "M.N.";
  } else if (kind == Currency::Dollars) {
    singular = "d\xC3\xB3lar";
    code = "USD";
  } else if (kind == Currency::Euros) {
    singular = "euro";
    code = "EUR";
  } else {
    std::string named = name;
    if (const size_t dash = named.find('-'); dash != std::string::npos) named = named.substr(dash + 1);
    code = currency;
    while (!code.empty() && code.back() == ' ') code.pop_back();
    // Without the catalog's name (the key alone) the amount names the key.
    if (named.empty() || named == code) return words + code + " " + cents + " " + code + " )";
    singular = currencyWordName(named);
  }
  return words + (one ? singular : pluralName(singular)) + " " + cents + " " + code + " )";
}

// "2024-06-04T14:04:00" as "04/06/2024 14:04:00"; a date as dd/mm/yyyy; other texts as they are.
std::string cfdiDateTime(const Value& v) {
  if (v.isDate()) return foundation::ZDTOSTR(v.asDate(), "dd/mm/yyyy");
  if (!v.isText()) return v.isNil() ? std::string() : v.toDisplay();
  const std::string& t = v.asText();
  if (t.size() < 10 || t[4] != '-' || t[7] != '-') return t;
  std::string out = t.substr(8, 2) + "/" + t.substr(5, 2) + "/" + t.substr(0, 4);
  if (t.size() >= 19 && (t[10] == 'T' || t[10] == ' ')) out += " " + t.substr(11, 8);
  return out;
}

expr::FunctionRegistry makePrintFunctions() {
  expr::FunctionRegistry r = expr::FunctionRegistry::standard();
  auto add = [&](const char* name, int minArgs, int maxArgs, std::function<Value(const CallContext&)> body) {
    r.add(expr::Function{name, minArgs, maxArgs, true, std::move(body)});
  };
  auto transform = [](const CallContext& c) -> Value {
    if (c.args.size() < 2 || c.args[1].isNil()) return foundation::ZTRANSFORM(c.args[0]);
    return foundation::ZTRANSFORM(c.args[0], expr::textArg(c, 1, "Transform"));
  };
  add("ZTRANSFORM", 1, 2, transform);
  add("TRANSFORM", 1, 2, transform);
  add("ZNTOSTR", 1, 2, [](const CallContext& c) {
    const std::string currency = c.args.size() > 1 && c.args[1].isText() ? c.args[1].asText() : "P";
    return Value(foundation::ZNTOSTR(expr::numberArg(c, 0, "ZNToStr"), currency));
  });
  add("IMPORTECONLETRA", 1, 3, [](const CallContext& c) {
    const auto text = [&](size_t i) {
      return c.args.size() > i && c.args[i].isText() ? c.args[i].asText() : std::string();
    };
    return Value(amountInWords(expr::numberArg(c, 0, "ImporteConLetra"), text(1), text(2)));
  });
  add("FECHACFDI", 1, 1, [](const CallContext& c) { return Value(cfdiDateTime(c.args[0])); });
  add("ZSTR", 1, 5, [](const CallContext& c) {
    const bool trim = c.args.size() > 3 && c.args[3].isLogical() && c.args[3].asLogical();
    const bool noZeros = c.args.size() > 4 && c.args[4].isLogical() && c.args[4].asLogical();
    return Value(foundation::zstrValue(c.args[0], optionalInt(c, 1, "ZStr"), optionalInt(c, 2, "ZStr"), trim,
                                       noZeros));
  });
  add("ZNUM2SRT", 1, 2, [](const CallContext& c) {
    if (c.args.size() < 2 || c.args[1].isNil())
      return Value(foundation::ZNUM2SRT(expr::numberArg(c, 0, "ZNum2Srt")));
    return Value(foundation::ZNUM2SRT(expr::numberArg(c, 0, "ZNum2Srt"), expr::textArg(c, 1, "ZNum2Srt")));
  });
  add("ZFILLZERO", 2, 2, [](const CallContext& c) {
    if (c.args[0].isText())
      return Value(foundation::ZFILLZERO(c.args[0].asText(), expr::intArg(c, 1, "ZFillZero")));
    return Value(foundation::ZFILLZERO(expr::numberArg(c, 0, "ZFillZero"), expr::intArg(c, 1, "ZFillZero")));
  });
  add("ZDTOSTR", 1, 2, [](const CallContext& c) {
    if (c.args.size() < 2 || c.args[1].isNil())
      return Value(foundation::ZDTOSTR(expr::dateArg(c, 0, "ZDToStr")));
    return Value(foundation::ZDTOSTR(expr::dateArg(c, 0, "ZDToStr"), expr::textArg(c, 1, "ZDToStr")));
  });
  add("ZSTRMONTH", 1, 1,
      [](const CallContext& c) { return Value(foundation::ZSTRMONTH(expr::dateArg(c, 0, "ZStrMonth"))); });
  add("ZCMONTH", 1, 1,
      [](const CallContext& c) { return Value(foundation::ZCMONTH(expr::dateArg(c, 0, "ZCMonth"))); });
  add("VALTYPE", 1, 1, [](const CallContext& c) { return Value(std::string(1, c.args[0].typeLetter())); });
  add("LEN", 1, 1, [](const CallContext& c) {
    if (c.args[0].isArray()) return Value(static_cast<long long>(c.args[0].asArray().size()));
    if (c.args[0].isHash()) return Value(static_cast<long long>(c.args[0].asHash().size()));
    return Value(expr::charCount(expr::textArg(c, 0, "Len")));
  });
  add("HB_ISNIL", 1, 1, [](const CallContext& c) { return Value(c.args[0].isNil()); });
  add("CVALTOCHAR", 1, 1, [](const CallContext& c) {
    return c.args[0].isText() ? c.args[0] : Value(c.args[0].isNil() ? std::string() : c.args[0].toDisplay());
  });
  return r;
}

}  // namespace

const expr::FunctionRegistry& printFunctions() {
  static const expr::FunctionRegistry registry = makePrintFunctions();
  return registry;
}

}  // namespace noravik::printing
