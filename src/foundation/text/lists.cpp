/*
 * Splits, joins and trims delimited lists and does small text operations. The list functions
 * search bytes with string_view find, while the functions that count characters (ZSTRDIV,
 * ZSTRNORIGHT, ZRIGHTCHAR, ZAT) first convert to code points with toChars and back with fromChars,
 * so a multi-byte character is never split. ZNUMTOKEN and ZLISTNOEMPTY are built on ZLIST2ARRAY,
 * so its trimming of the remainder after each separator shapes their results too. ZARRAY2LIST
 * recurses into nested arrays.
 */
#include "foundation/text/lists.h"

#include <algorithm>
#include <cctype>

#include "foundation/text/chars.h"
#include "foundation/text/escapes.h"
#include "foundation/text/numbers.h"

namespace noravik::foundation {

std::vector<std::string> ZLIST2ARRAY(std::string_view list, std::string_view sep) {
  std::vector<std::string> items;
  // With no separator the whole list is one item; returning here also keeps find("") from matching
  // at 0 and looping forever.
  if (sep.empty()) return {std::string(list)};
  std::string_view rest = list;
  for (;;) {
    const size_t at = rest.find(sep);
    if (at == std::string_view::npos) {
      items.emplace_back(rest);
      return items;
    }
    items.emplace_back(rest.substr(0, at));
    // Only the remainder is trimmed, so "a; b ;c" keeps the blank in "b " and the first item keeps
    // any leading blanks.
    rest = trimBlanks(rest.substr(at + sep.size()));
  }
}

std::string ZTOKEN(std::string_view text, std::string_view sep, int n, bool trim) {
  // Items are 1-based; 0 or a negative n gives empty text.
  if (n < 1) return {};
  // An empty separator falls back to ";", since find("") would match at 0 on every pass.
  if (sep.empty()) sep = ";";
  std::string_view rest = text;
  for (int i = 1;; ++i) {
    const size_t at = rest.find(sep);
    // With at == npos, substr takes the rest, so the last item is whatever follows the final
    // separator.
    const std::string_view item = rest.substr(0, at);
    if (i == n) return std::string(trim ? trimBlanks(item) : item);
    // The text ran out before item n: "a;b" with n = 3 returns empty text when i reaches 2.
    if (at == std::string_view::npos) return {};
    rest = rest.substr(at + sep.size());
  }
}

int ZNUMTOKEN(std::string_view text, std::string_view sep) {
  // Empty items count, and "" gives 1 because ZLIST2ARRAY returns {""}.
  return static_cast<int>(ZLIST2ARRAY(text, sep).size());
}

std::string ZLISTNOEMPTY(std::string_view list, std::string_view sep) {
  std::string out;
  bool first = true;
  for (const std::string& item : ZLIST2ARRAY(list, sep)) {
    // Items that are blank after trimming are dropped and the others are written as they stand:
    // "a;;b" gives "a;b".
    if (trimBlanks(item).empty()) continue;
    if (!first) out += sep;
    out += item;
    first = false;
  }
  return out;
}

namespace {

std::string textForm(const core::Value& v) {
  if (v.isText()) return v.asText();
  // A number takes ZSTR's trimmed default form, with no padding blanks.
  if (v.isNumber()) return ZSTR(v.asNumber(), {}, {}, true);
  return v.toDisplay();
}

}  // namespace

std::string ZARRAY2LIST(const core::Array& a, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i > 0) out += sep;
    // A nested array is written by the same rules and followed by CR LF, which comes before the
    // separator to the next element.
    if (a[i].isArray())
      out += ZARRAY2LIST(a[i].asArray(), sep) + std::string(kCrLf);
    else
      out += textForm(a[i]);
  }
  return out;
}

std::string ZARRAY2LIST(const std::vector<std::string>& a, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i > 0) out += sep;
    out += a[i];
  }
  return out;
}

std::string ZSTRTRAN(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` would never change the text and would keep the loop below running forever.
  if (from.empty()) return std::string(text);
  // Replacing again would grow without end ("a" to "aa" keeps matching "a"), so a single
  // replaceAll pass is made.
  if (to.find(from) != std::string_view::npos) return replaceAll(text, from, to);
  std::string out(text);
  while (out.find(from) != std::string::npos) out = replaceAll(out, from, to);
  return out;
}

std::string ZSTRDELIMITED(std::string_view open, std::string_view text, std::string_view close,
                          bool withDelimiters) {
  if (open.empty() || close.empty()) return {};
  const size_t start = text.find(open);
  if (start == std::string_view::npos) return {};
  size_t pos = start + open.size();
  int depth = 1;
  size_t closeAt = std::string_view::npos;
  while (pos < text.size()) {
    const size_t nextClose = text.find(close, pos);
    if (nextClose == std::string_view::npos) break;
    // When open and close are the same text nesting cannot be seen, so nextOpen is npos and the
    // first close after the open ends the match.
    const size_t nextOpen = open == close ? std::string_view::npos : text.find(open, pos);
    // An open before the next close nests one level deeper: "(a(b)c)" reaches depth 2 at the inner
    // "(", and depth only returns to 0 at the last ")".
    if (nextOpen != std::string_view::npos && nextOpen < nextClose) {
      ++depth;
      pos = nextOpen + open.size();
      continue;
    }
    if (--depth == 0) {
      closeAt = nextClose;
      break;
    }
    pos = nextClose + close.size();
  }
  // No matching close: the result runs to the end of the text.
  if (closeAt == std::string_view::npos)
    return std::string(withDelimiters ? text.substr(start) : text.substr(start + open.size()));
  if (withDelimiters) return std::string(text.substr(start, closeAt + close.size() - start));
  return std::string(text.substr(start + open.size(), closeAt - start - open.size()));
}

std::string ZSTRDELBLANKLINE(std::string_view text, std::string_view sep, bool keepBreaks) {
  std::string out;
  bool first = true;
  std::string_view rest = text;
  for (;;) {
    // With an empty separator the whole text is one line.
    const size_t at = sep.empty() ? std::string_view::npos : rest.find(sep);
    const std::string_view line = rest.substr(0, at);
    // Lines holding only blanks are dropped; kept lines are copied untrimmed.
    if (!trimBlanks(line).empty()) {
      if (!first && keepBreaks) out += kCrLf;
      out += line;
      first = false;
    }
    if (at == std::string_view::npos) break;
    rest = rest.substr(at + sep.size());
  }
  for (;;) {
    // One pass can leave matches, since "   " becomes "  ", so the three replacements repeat until
    // the text stops changing.
    std::string next = replaceAll(replaceAll(replaceAll(out, "> ", ">"), " <", "<"), "  ", " ");
    if (next == out) return out;
    out = std::move(next);
  }
}

std::string ZSTRDIV(std::string_view text, int width, std::string_view sep) {
  if (width <= 0) return std::string(text);
  // Width counts characters, not bytes.
  const std::u32string chars = toChars(text);
  std::string out;
  // The last piece may be shorter than `width`.
  for (size_t i = 0; i < chars.size(); i += static_cast<size_t>(width)) {
    if (i > 0) out += sep;
    out += fromChars(std::u32string_view(chars).substr(i, static_cast<size_t>(width)));
  }
  return out;
}

std::string ZSTRNORIGHT(std::string_view text, int n) {
  const size_t len = charCount(text);
  // A negative n counts as 0, and an n at least as long as the text gives empty text.
  const size_t cut = static_cast<size_t>(std::max(n, 0));
  return cut >= len ? std::string() : leftChars(text, len - cut);
}

std::string ZRIGHTCHAR(std::string_view text, int fromRight, int count) {
  const long len = static_cast<long>(charCount(text));
  // end is the index just after the last character taken, and fromRight below 1 counts as 1:
  // "abcdef" with fromRight 2 and count 3 gives end 5, start 2, "cde".
  const long end = std::clamp(len - (std::max(fromRight, 1) - 1L), 0L, len);
  // A count larger than what precedes `end` starts at the beginning of the text.
  const long start = std::max(end - std::max(count, 0), 0L);
  return leftChars(charsFrom(text, static_cast<size_t>(start)), static_cast<size_t>(end - start));
}

std::string ZTF(bool value) {
  return value ? "True" : "False";
}

std::string ZDECODEESC2HTML(std::string_view text) {
  // Real CR LF and the literal "\r\n" both become "<br>" before the escape pass, so that pair
  // never reaches it as a control escape.
  const std::string html = replaceAll(replaceAll(text, "\r\n", "<br>"), "\\r\\n", "<br>");
  std::string out;
  for (size_t i = 0; i < html.size(); ++i) {
    // A backslash that ends the text is copied as is.
    if (html[i] != '\\' || i + 1 == html.size()) {
      out += html[i];
      continue;
    }
    const char c = html[++i];
    // A letter that escapedControl maps is replaced by its control character.
    if (const auto control = escapedControl(c)) {
      out += *control;
      continue;
    }
    switch (c) {
      case 'x': {
        std::string hex;
        // At most two hex digits are taken: "\x4" uses one, and "\xZ" writes a plain "x".
        while (hex.size() < 2 && i + 1 < html.size() &&
               std::isxdigit(static_cast<unsigned char>(html[i + 1])))
          hex += html[++i];
        if (hex.empty())
          out += 'x';
        else
          out += static_cast<char>(HEXTONUM(hex));
        break;
      }
      default:
        out += c;  // \\ \" \' and anything else: the character itself
    }
  }
  return out;
}

int ZAT(std::string_view search, std::string_view text, int start) {
  if (search.empty()) return 0;
  const std::u32string hay = toChars(text);
  const std::u32string needle = toChars(search);
  // A start below 1 counts as 1; it is turned into a 0-based index.
  const size_t from = static_cast<size_t>(std::max(start, 1) - 1);
  if (from >= hay.size()) return 0;
  const size_t at = hay.find(needle, from);
  // The position counts characters, not bytes, and is 1-based.
  return at == std::u32string::npos ? 0 : static_cast<int>(at + 1);
}

}  // namespace noravik::foundation
