/*
 * Converts between UTF-8 bytes and characters for the text functions, decoding one character at a
 * time with the core reader so counts and cuts fall on character boundaries; trimming and
 * replacement work on bytes.
 */
#include "foundation/text/chars.h"

#include "platform/core/cp1252.h"

namespace noravik::foundation {

std::u32string toChars(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) out.push_back(core::decodeUtf8(utf8, pos));
  return out;
}

std::string fromChars(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) core::appendUtf8(out, c);
  return out;
}

size_t charCount(std::string_view utf8) {
  return core::utf8Length(utf8);
}

std::string leftChars(std::string_view utf8, size_t n) {
  size_t pos = 0;
  // Advances pos one encoded character per step; stopping at the end means an n beyond the text
  // answers the whole text.
  for (size_t i = 0; i < n && pos < utf8.size(); ++i) core::decodeUtf8(utf8, pos);
  return std::string(utf8.substr(0, pos));
}

std::string charsFrom(std::string_view utf8, size_t from) {
  size_t pos = 0;
  for (size_t i = 0; i < from && pos < utf8.size(); ++i) core::decodeUtf8(utf8, pos);
  return std::string(utf8.substr(pos));
}

std::string_view trimLeftBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

std::string_view trimRightBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string_view trimBlanks(std::string_view text) {
  return trimRightBlanks(trimLeftBlanks(text));
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern would match at every position and never advance, so the text is returned
  // unchanged.
  if (from.empty()) return std::string(text);
  std::string out;
  size_t start = 0;
  // Searching resumes after each match, so replacements are never rescanned: "aaa" with "aa" to
  // "b" gives "ba".
  for (size_t at; (at = text.find(from, start)) != std::string_view::npos; start = at + from.size()) {
    out.append(text.substr(start, at - start));
    out.append(to);
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace noravik::foundation
