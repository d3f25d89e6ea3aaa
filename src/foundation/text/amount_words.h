#pragma once

#include <string>
#include <string_view>

#include "platform/core/decimal.h"

namespace noravik::foundation {

// The amount in Spanish words printed on documents, as the program has always written it:
// ZNTOSTR(1234.50) == "( un mil doscientos treinta y cuatro pesos 50/100 m.n. )",
// ZNTOSTR(21, "D") == "( veintiun Dolares de los Estados Unidos de América 00/100 USD )".
// `currency` "D" (either case) is dollars; anything else is pesos. The amount is rounded to cents
// half away from zero. Throws core::Error for a negative amount or one of 1,000,000,000,000 or more:
// it cannot be written in words and must not be printed wrong.
std::string ZNTOSTR(const core::Decimal& amount, std::string_view currency = "P");

}  // namespace noravik::foundation
