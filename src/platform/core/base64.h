#pragma once

#include <optional>
#include <string>
#include <string_view>

// Base64 with the standard alphabet (RFC 4648), shared by the text helpers and the signing code.
namespace noravik::core {

// A short last group is completed with `pad`: "=" in the standard form.
std::string base64Encode(std::string_view bytes, char pad = '=');
// Decodes standard Base64: CR, LF, TAB and blanks are skipped; the rest must be whole groups of four
// with "=" only closing the last one, and the unused bits of a padded group zero. Anything else is
// nullopt, so damaged data is never taken for good.
std::optional<std::string> base64Decode(std::string_view text);
// The value 0-63 of a Base64 character, or -1 for any other character.
int base64Value(char c);

}  // namespace noravik::core
