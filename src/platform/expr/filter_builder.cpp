/*
 * Turns what a user typed into expression trees for filters and incremental seeks.
 * ConditionTemplate parses a condition written by the program once, with "<field>" renamed to the
 * field name __FIELD__. fill then copies that tree, putting each typed item into text literals at
 * "%" and the real field where __FIELD__ stands. listFilter splits a text into items and joins the
 * template's conditions or prefix ranges, and columnFilter picks its conditions by field type. The
 * constructor, columnFilter and both seek functions check the field name before building anything.
 */
#include "platform/expr/filter_builder.h"

#include <cctype>

#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/expr/expression.h"
#include "platform/expr/functions.h"

namespace noravik::expr {

namespace {

// Accepts a letter or "_" first and then only letters, digits and "_"; an empty name, "2x" or
// "a-b" throws core::Error carrying the name.
void checkFieldName(std::string_view name) {
  bool ok = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_');
  for (char c : name) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (!ok)
    throw core::Error("Nombre de campo no válido: " + std::string(name), "Filtro", {std::string(name)});
}

// Copies only nodes that have arguments and returns unchanged leaves as they are, so the
// template's tree is shared, never modified, and can be filled any number of times. A text literal
// gets a new node with every "%" replaced by the whole item: 'x%y' with item "ab" gives 'xaby'.
// Only an unaliased field named exactly __FIELD__ becomes the real field.
NodePtr substitute(const NodePtr& n, const std::string& item, const std::string& field) {
  if (n->kind == Node::Kind::Literal) {
    if (!n->value.isText() || n->value.asText().find('%') == std::string::npos) return n;
    std::string out;
    for (char c : n->value.asText()) {
      if (c == '%')
        out += item;
      else
        out += c;
    }
    return literal(out);
  }
  if (n->kind == Node::Kind::Field && n->alias.empty() && n->name == "__FIELD__") return expr::field(field);
  if (n->args.empty()) return n;
  auto copy = std::make_shared<Node>(*n);
  for (auto& a : copy->args) a = substitute(a, item, field);
  return copy;
}

std::string trimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Keeps empty pieces: "a;;b" gives "a", "", "b", and an empty text gives one empty piece, so
// callers skip empty items.
std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t p = text.find(sep, start);
    out.emplace_back(text.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

NodePtr upperPrefix(const std::string& field, long length) {
  return call("Upper", {call("SubStr", {expr::field(field), literal(1), literal(length)})});
}

// Each bound is compared with a prefix of its own length: "b:dz" gives Upper(SubStr(f,1,1)) >=
// Upper('b') .AND. Upper(SubStr(f,1,2)) <= Upper('dz'), so "cat" and "dza" pass and "e" does not.
NodePtr rangeCondition(const std::string& field, const std::string& from, const std::string& to) {
  return allOf(binary(Op::GreaterEqual, upperPrefix(field, charCount(from)), call("Upper", {literal(from)})),
               binary(Op::LessEqual, upperPrefix(field, charCount(to)), call("Upper", {literal(to)})));
}

// Words of a numeric, date or logical filter text: blanks and "$" separate them, "+" stands for a blank.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  for (char c : text) {
    if (c == ' ' || c == '$') {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      // Empty words are dropped, and "+" keeps an operator apart from its value inside one word:
      // "<+5" becomes "< 5", which takeComparison trims to "5".
      w += c == '+' ? ' ' : c;
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

// Takes a leading <, >, <= or >= off a word.
Op takeComparison(std::string& w, Op fallback) {
  // A word without a leading comparison comes back untouched with `fallback`; "<=10" gives
  // LessEqual and "10", ">" alone gives Greater and an empty word.
  if (w.empty() || (w[0] != '<' && w[0] != '>')) return fallback;
  const bool orEqual = w.size() > 1 && w[1] == '=';
  const Op op =
      w[0] == '<' ? (orEqual ? Op::LessEqual : Op::Less) : (orEqual ? Op::GreaterEqual : Op::Greater);
  w.erase(0, orEqual ? 2 : 1);
  w = trimBlanks(w);
  return op;
}

}  // namespace

// Every "<field>" (7 characters) becomes the name __FIELD__ so the parser reads it as a plain
// field; a source that does not parse throws from parse.
ConditionTemplate::ConditionTemplate(std::string_view source, std::string_view fieldName)
    : field_(fieldName) {
  checkFieldName(fieldName);
  std::string text(source);
  for (size_t p; (p = text.find("<field>")) != std::string::npos;) text.replace(p, 7, "__FIELD__");
  tree_ = parse(text, "Filtro");
}

NodePtr ConditionTemplate::fill(const std::string& item) const {
  return substitute(tree_, item, field_);
}

// result stays null until the first item gives a piece, which is why a text of only separators
// returns null.
NodePtr listFilter(std::string_view text, const ConditionTemplate& condition, char separator, Op join) {
  NodePtr result;
  for (const std::string& item : split(text, separator)) {
    if (item.empty()) continue;
    NodePtr piece;
    bool last = false;
    // A range uses the template's field but not its condition and stops the list: "a;b:c;d" gives
    // cond(a) and the range b to c, and "d" is never read.
    if (const size_t colon = item.find(':'); colon != std::string::npos) {
      piece = rangeCondition(condition.fieldName(), item.substr(0, colon), item.substr(colon + 1));
      last = true;
    } else if (separator != ',' && item.find(',') != std::string::npos) {
      piece = listFilter(item, condition, ',', Op::Or);
    } else {
      piece = condition.fill(item);
    }
    // An item such as ",," whose alternatives are all empty gives a null piece, which is skipped.
    if (piece) result = join == Op::Or ? anyOf(result, piece) : allOf(result, piece);
    if (last) break;
  }
  return result;
}

NodePtr columnFilter(std::string_view fieldName, char fieldType, std::string_view typed) {
  checkFieldName(fieldName);
  const std::string name(fieldName);
  const std::string text = trimBlanks(typed);
  if (text.empty()) return nullptr;
  const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(fieldType)));

  if (type == 'C' || type == 'M') {
    const std::string upper = core::xbaseUpper(text);
    // The "%" marks apply to the whole text, so with a leading "%" every item is an ending and
    // with a trailing one every item is a beginning; the size check makes a lone "%" a leading
    // mark only, leaving an empty body and a null result.
    const bool lead = upper.front() == '%';
    const bool trail = upper.size() > 1 && upper.back() == '%';
    std::string body = upper;
    if (lead) body.erase(0, 1);
    if (trail) body.pop_back();
    // Each item is a literal inside its condition; its length counts per item.
    NodePtr result;
    for (const std::string& item : split(body, ';')) {
      if (item.empty()) continue;
      NodePtr piece;
      bool last = false;
      auto one = [&](const std::string& v) -> NodePtr {
        const NodePtr upperField = call("Upper", {expr::field(name)});
        // Table text fields are padded with blanks: the ending is that of the text without them.
        if (lead && !trail)
          return binary(Op::ExactEqual, call("Right", {call("RTrim", {upperField}), literal(charCount(v))}),
                        literal(v));
        // The text was upper-cased first, so "ab%" compares Left(Upper(f),2) exactly with 'AB';
        // with both marks or neither, the item may appear anywhere.
        if (trail && !lead)
          return binary(Op::ExactEqual, call("Left", {upperField, literal(charCount(v))}), literal(v));
        return binary(Op::Contains, literal(v), upperField);
      };
      if (const size_t colon = item.find(':'); colon != std::string::npos) {
        piece = rangeCondition(name, item.substr(0, colon), item.substr(colon + 1));
        last = true;
      } else {
        for (const std::string& alt : split(item, ','))
          if (!alt.empty()) piece = anyOf(piece, one(alt));
      }
      result = allOf(result, piece);
      if (last) break;
    }
    return result;
  }

  // One "$" anywhere makes every word a must: "10 20" gives f = 10 .OR. f = 20, while ">=10$<=20"
  // gives f >= 10 .AND. f <= 20.
  const bool all = text.find('$') != std::string::npos;
  NodePtr result;
  for (std::string w : words(text)) {
    NodePtr piece;
    if (type == 'N') {
      const Op op = takeComparison(w, Op::Equal);
      auto number = core::Decimal::parse(w);
      if (!number)
        throw core::Error("El texto \"" + w + "\" no es un número válido para filtrar " + name, "Filtro",
                          {w});
      piece = binary(op, expr::field(name), literal(*number));
    } else if (type == 'D') {
      const Op op = takeComparison(w, Op::Equal);
      // The date text is not checked here; it reaches CtoD at evaluation, and CTOD in
      // functions.cpp gives a default-constructed Date for text it cannot read.
      piece = binary(op, expr::field(name), call("CtoD", {literal(w)}));
    } else if (type == 'L') {
      // Only a first character N or n gives false; "S", "x" or "1" give true.
      const bool value = core::xbaseUpper(leftChars(w, 1)) != "N";
      piece = binary(Op::ExactEqual, expr::field(name), literal(value));
    } else {
      throw core::Error(std::string("No se puede filtrar por un campo de tipo ") + fieldType, "Filtro",
                        {name});
    }
    result = all ? allOf(result, piece) : anyOf(result, piece);
  }
  return result;
}

NodePtr seekKeyExpression(std::string_view fieldName, char fieldType, int length, int decimals) {
  checkFieldName(fieldName);
  const NodePtr f = field(std::string(fieldName));
  switch (std::toupper(static_cast<unsigned char>(fieldType))) {
    case 'N':
      return call("StrZero", {f, literal(length), literal(decimals)});
    case 'D':
      return call("Dtos", {f});
    case 'T':
      return call("HB_TToS", {f});
    case 'L':
      return call("iif", {f, literal("1"), literal("0")});
    default:
      return call("Upper", {f});
  }
}

SeekTarget seekForText(std::string_view fieldName, char fieldType, std::string_view typed) {
  checkFieldName(fieldName);
  const std::string text = core::xbaseUpper(typed);
  const NodePtr f = field(std::string(fieldName));
  SeekTarget t;
  switch (std::toupper(static_cast<unsigned char>(fieldType))) {
    case 'N': {
      std::string digits;
      // Only digits and dots are kept, so "-12.5" gives "12.5" and the sign is lost.
      for (char c : text)
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') digits += c;
      t.key = digits;
      break;
    }
    case 'D':
      t.condition =
          binary(Op::ExactEqual, call("Left", {call("Dtoc", {f}), literal(charCount(text))}), literal(text));
      break;
    case 'T':
      t.condition = binary(Op::ExactEqual, call("Left", {call("hb_TToC", {f}), literal(charCount(text))}),
                           literal(text));
      break;
    case 'L':
      // Matches the "1"/"0" of seekKeyExpression: a first character 1, Y, T, S or O gives "1",
      // anything else or empty text "0".
      t.key = std::string(
          !text.empty() && std::string_view("1YTSO").find(text[0]) != std::string_view::npos ? "1" : "0");
      break;
    default:
      t.key = text;
  }
  return t;
}

}  // namespace noravik::expr
