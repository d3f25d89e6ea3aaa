/*
 * Builds XML elements, finds siblings by name, escapes and compacts XML text, and rewrites
 * certificate dates; the functions do not call one another.
 */
#include "foundation/text/xml.h"

#include <array>

#include "foundation/text/chars.h"
#include "foundation/text/lists.h"
#include "foundation/text/numbers.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"

namespace noravik::foundation {

xml::NewElement NEWNODE(std::string_view name, std::optional<std::string_view> data,
                        const XmlAttributes& attributes) {
  xml::NewElement node(name);
  // Attributes are set before the text, in vector order.
  for (const auto& [key, value] : attributes) node.element().setAttribute(key, value);
  if (data) node.element().setText(trimBlanks(*data));
  return node;
}

xml::NewElement NEWNODE(std::string_view name, const core::Value& data, const core::Value& attributes) {
  xml::NewElement node(name);
  if (attributes.isHash()) {
    for (const auto& [key, value] : attributes.asHash().items()) {
      // Texts go in as they are, numbers through toString, and any other value through toDisplay;
      // keys that are not texts also go through toDisplay.
      const std::string text = value.isText()     ? value.asText()
                               : value.isNumber() ? value.asNumber().toString()
                                                  : value.toDisplay();
      node.element().setAttribute(key.isText() ? key.asText() : key.toDisplay(), text);
    }
  } else if (!attributes.isNil()) {
    throw core::Error("Los atributos de un nodo XML deben ser un hash", "NEWNODE", {std::string(name)});
  }
  if (data.isText())
    node.element().setText(trimBlanks(data.asText()));
  else if (!data.isNil())
    node.element().setText("");
  return node;
}

xml::Element XMLFINDNEXT(xml::Element node, std::string_view name) {
  // A name with a prefix, such as "cfdi:Emisor", matches only the full name; "Emisor" also matches
  // that element through its local name.
  const bool local = name.find(':') == std::string_view::npos;
  for (; node; node = node.nextSibling())
    if (node.name() == name || (local && node.localName() == name)) return node;
  return {};
}

std::string ZSTRSCAPE(std::string_view text, bool spanish) {
  // "&" goes first so the ampersands of the entities added after it are not escaped again: "<"
  // becomes "&lt;", never "&amp;lt;".
  std::string out = replaceAll(text, "&", "&amp;");
  out = replaceAll(out, "'", "&apos;");
  out = replaceAll(out, "<", "&lt;");
  out = replaceAll(out, ">", "&gt;");
  out = replaceAll(out, "\"", "&quot;");
  if (spanish) {
    out = replaceAll(out, "Ñ", "&Ntilde;");
    out = replaceAll(out, "ñ", "&ntilde;");
    out = replaceAll(out, "º", "&ordm;");
  }
  return out;
}

std::string XMLVALID(std::string_view xml) {
  std::string out = replaceAll(trimBlanks(xml), "  ", " ");
  // These are backslash-letter pairs written as two characters, separate from the real LF and CR
  // erased below.
  out = replaceAll(out, "\\n", "");
  out = replaceAll(out, "\\r", "");
  std::erase(out, '\t');
  std::erase(out, '\n');
  std::erase(out, '\r');
  return ZSTRDELBLANKLINE(out, kCrLf);
}

std::string ZANSI2URL(std::string_view text) {
  return replaceAll(text, "&", "%26");
}

std::string X509TOSTRDATETIME(std::string_view date) {
  if (date.size() < 18) {
    const core::Timestamp now = core::Clock::current().now();
    return now.date().dtos() + " - " + now.timeText();
  }
  static constexpr std::array<std::string_view, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const std::string month = core::upperLetters(date.substr(0, 3));
  int m = 0;
  for (size_t i = 0; i < kMonths.size(); ++i)
    if (kMonths[i] == month) m = static_cast<int>(i + 1);
  const auto at = [&](size_t from, size_t len) {
    // A start past the end gives an empty part instead of the exception substr would throw.
    return from < date.size() ? std::string(date.substr(from, len)) : std::string();
  };
  std::string day(trimBlanks(at(4, 2)));
  if (day.size() < 2) day.insert(0, 2 - day.size(), '0');
  // Example "May  5 18:20:00 2027 GMT": month 5, day " 5" trimmed and padded to "05", year at 16,
  // giving "20270505 - 18:20:00".
  return at(16, 4) + (m < 10 ? "0" : "") + std::to_string(m) + day + " - " + at(7, 2) + ":" + at(10, 2) +
         ":" + at(13, 2);
}

}  // namespace noravik::foundation
