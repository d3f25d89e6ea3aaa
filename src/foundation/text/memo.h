#pragma once

#include <string>
#include <string_view>

#include "foundation/text/lists.h"

// Memo (multi-line) texts: lines are separated by CR LF.
namespace noravik::foundation {

// The length in characters of the longest line, its 1-based line number and the line itself (the
// first of the longest wins). An empty text has one empty line.
int MEMOMAXLENGTH(std::string_view text);
int MEMOMAXLINE(std::string_view text);
std::string MEMOMAXSTR(std::string_view text);

// The text word-wrapped at `width` characters: each line break of the text is kept, lines break at
// the last blank that fits, a word longer than the width is cut; lines joined by `sep`.
std::string ZMEMOSPLIT(std::string_view text, int width, std::string_view sep = kCrLf);

}  // namespace noravik::foundation
