#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

// Lists in a text, tokens and small text operations.
namespace noravik::foundation {

inline constexpr std::string_view kCrLf = "\r\n";

// The list split at `sep`: the text before each separator is one item as it stands, the remainder
// after it is trimmed of blanks at both ends and split again. "a; b ;c" -> {"a", "b ", "c"};
// "A;;B" -> {"A", "", "B"}; "" -> {""}.
std::vector<std::string> ZLIST2ARRAY(std::string_view list, std::string_view sep = ";");
// Item n (1-based) of the text split at `sep`; empty text when there is none; trimmed with `trim`.
std::string ZTOKEN(std::string_view text, std::string_view sep, int n, bool trim = false);
// The number of items ZLIST2ARRAY gives.
int ZNUMTOKEN(std::string_view text, std::string_view sep = ";");
// The list without its empty items, joined again with `sep`.
std::string ZLISTNOEMPTY(std::string_view list, std::string_view sep = ";");
// The text forms of the elements joined by `sep`; an element that is an array is written the same
// way and followed by CR LF.
std::string ZARRAY2LIST(const core::Array& a, std::string_view sep = " ");
std::string ZARRAY2LIST(const std::vector<std::string>& a, std::string_view sep = " ");

// `from` replaced by `to` again and again until it no longer occurs ("a    b" with "  " -> " " gives
// "a b"). When `to` holds `from` one pass is made, as more could never end.
std::string ZSTRTRAN(std::string_view text, std::string_view from, std::string_view to);
// The part of the text from the first `open` to its matching `close`, nested pairs counted; with or
// without the delimiters; empty text when `open` does not occur; to the end when `close` is missing.
std::string ZSTRDELIMITED(std::string_view open, std::string_view text, std::string_view close,
                          bool withDelimiters = true);
// The non-empty lines (split at `sep`) joined, with CR LF between them when `keepBreaks`; then "> "
// becomes ">", " <" becomes "<" and two blanks become one, until none is left. Compacts XML text.
std::string ZSTRDELBLANKLINE(std::string_view text, std::string_view sep = kCrLf, bool keepBreaks = false);
// The text cut into pieces of `width` characters joined by `sep`.
std::string ZSTRDIV(std::string_view text, int width = 64, std::string_view sep = kCrLf);
// The text without its last n characters.
std::string ZSTRNORIGHT(std::string_view text, int n = 1);
// The `count` characters that end `fromRight` - 1 characters before the end.
std::string ZRIGHTCHAR(std::string_view text, int fromRight = 1, int count = 1);
// "True" or "False".
std::string ZTF(bool value);
// CR LF and the four characters \r\n become "<br>"; then backslash escapes (\n \r \t \\ \" \' \a \b
// \f \v \0 \xHH) are decoded.
std::string ZDECODEESC2HTML(std::string_view text);
// The 1-based character position of `search` in `text` at or after `start`; 0 when absent.
int ZAT(std::string_view search, std::string_view text, int start = 1);

}  // namespace noravik::foundation
