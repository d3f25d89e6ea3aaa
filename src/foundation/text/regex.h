#pragma once

#include <string_view>

namespace noravik::foundation {

// True when the regular expression (PCRE syntax, UTF-8) matches anywhere in the text trimmed of
// blanks. Case-sensitive unless told otherwise. Throws core::Error for a malformed expression or when
// the match gives up (a pattern that backtracks without end): a failure is never a "no".
bool ZREGEX(std::string_view pattern, std::string_view text, bool caseSensitive = true);

}  // namespace noravik::foundation
