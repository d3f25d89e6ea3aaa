#pragma once

#include <optional>
#include <string_view>

// The escapes of texts kept in settings and messages (a backslash and a letter).
namespace noravik::foundation {

// The control character the letter of a backslash escape names (\n \r \t \a \b \f \v \0) when the
// letter is among `accepted`; nothing for any other letter.
std::optional<char> escapedControl(char letter, std::string_view accepted = "nrtabfv0");

}  // namespace noravik::foundation
