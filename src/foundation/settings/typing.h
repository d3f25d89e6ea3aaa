#pragma once

#include <string_view>

#include "platform/core/value.h"

namespace noravik::foundation {

// The type an INI entry takes when it is loaded into the settings (first rule that applies):
// empty or blank text stays text; ".T."/".F." in any case is logical; a text with "0&" is text with
// every "0&" removed; a text starting "0#" is the number after the "0#"s; "0" is 0; a text of only
// digits, "+", "-" and "." not starting with "0" is its numeric value; anything else stays text
// ("0.16", "007", "Si", "12,5").
core::Value typeIniEntry(std::string_view text);

// The shorter rule of the one-off readers: logicals and "0&" as above, digits/signs/points not
// starting with "0" as a number, an empty entry as 0, anything else as text ("0#5" stays text).
core::Value typeIniEntryShort(std::string_view text);

}  // namespace noravik::foundation
