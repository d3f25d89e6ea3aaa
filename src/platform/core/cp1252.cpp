/*
 * Converts between Windows-1252 bytes and UTF-8, and decodes UTF-8 one code point at a time.
 * decodeUtf8 is the single decoder: validation, length counting, encoding and the fit test all
 * loop over it. They tell a malformed byte from a real U+FFFD by whether the three bytes EF BF BD
 * were consumed. Bytes 0x80..0x9F go through the kHigh table in both directions, and every other
 * byte is its own code point.
 */
#include "platform/core/cp1252.h"

#include <cstdio>

#include "platform/core/error.h"

namespace noravik::core {

namespace {

// Code points of bytes 0x80..0x9F; the undefined ones keep their C1 control number.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Formats a character for error messages as the character itself plus its code point in at least
// four hex digits.
std::string describe(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  std::string s;
  appendUtf8(s, cp);
  return "\"" + s + "\" (" + buf + ")";
}

}  // namespace

char32_t cp1252CodePoint(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHigh[byte - 0x80];
  return byte;
}

// Only 0x00..0x7F and 0xA0..0xFF map to themselves; any other code point is searched in the
// 32-entry table, so C1 controls absent from it give -1.
int cp1252ByteOf(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp) return 0x80 + i;
  return -1;
}

// Precondition: pos < text.size(). On any failure pos moves one byte, so the caller resumes at the
// next byte.
char32_t decodeUtf8(std::string_view t, size_t& pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(t[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int extra;
  char32_t cp;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // The continuation bytes pos+1..pos+extra must all lie inside the text.
  if (pos + static_cast<size_t>(extra) >= t.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    unsigned char b = byte(pos + static_cast<size_t>(i));
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80), values above
  // U+10FFFF and UTF-16 surrogates.
  static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += static_cast<size_t>(extra) + 1;
  return cp;
}

// cp is not checked here; callers pass values that decodeUtf8 or the table produced.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isValidUtf8(std::string_view t) {
  size_t pos = 0;
  while (pos < t.size()) {
    size_t start = pos;
    char32_t cp = decodeUtf8(t, pos);
    // A U+FFFD result is an error unless exactly the three bytes EF BF BD were read, which is a
    // genuine replacement character.
    if (cp == 0xFFFD && !(pos - start == 3 && t.substr(start, 3) == "\xEF\xBF\xBD")) return false;
  }
  return true;
}

size_t utf8Length(std::string_view t) {
  size_t n = 0, pos = 0;
  while (pos < t.size()) {
    // Each malformed byte counts as one character.
    decodeUtf8(t, pos);
    ++n;
  }
  return n;
}

std::string cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  // The reserve allows some growth, since bytes 0x80 and above become two or three UTF-8 bytes.
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) out.push_back(c);
    else appendUtf8(out, cp1252CodePoint(b));
  }
  return out;
}

std::string utf8ToCp1252(std::string_view utf8, std::string_view what) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    auto b = static_cast<unsigned char>(utf8[pos]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++pos;
      continue;
    }
    size_t start = pos;
    char32_t cp = decodeUtf8(utf8, pos);
    // Only three bytes are compared, so a real U+FFFD passes here and is then refused below
    // because it has no byte.
    bool malformed = cp == 0xFFFD && utf8.substr(start, 3) != "\xEF\xBF\xBD";
    std::string place = what.empty() ? std::string() : " en " + std::string(what);
    if (malformed) throw EncodingError("Texto UTF-8 mal formado" + place, "Conversión de texto");
    int byte = cp1252ByteOf(cp);
    if (byte < 0)
      throw EncodingError("El carácter " + describe(cp) + " no existe en Windows-1252" + place,
                          "Conversión de texto", {std::string(what)});
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

bool fitsCp1252(std::string_view utf8) {
  size_t pos = 0;
  while (pos < utf8.size()) {
    size_t start = pos;
    char32_t cp = decodeUtf8(utf8, pos);
    if (cp == 0xFFFD && utf8.substr(start, 3) != "\xEF\xBF\xBD") return false;
    // A genuine U+FFFD has no Windows-1252 byte either, so it also gives false.
    if (cp1252ByteOf(cp) < 0) return false;
  }
  return true;
}

}  // namespace noravik::core
