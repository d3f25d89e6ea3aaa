#pragma once

#include <optional>
#include <string>

#include "platform/core/decimal.h"

namespace noravik::foundation {

// Prices with and without their taxes, at `CONFIG_PrecioDecimales` places (2 when missing).
// Rates are fractions (0.16); an IVA rate above 1 is read as a percent (16).

// The price plus its taxes: IEPS on the price, IVA on price and IEPS, ISH on the price, then a fixed
// IEPS amount. Without an IVA rate the result starts at 0 (only the later taxes count).
core::Decimal SUMAIMPUESTOS(const core::Decimal& nPrecio, std::optional<core::Decimal> nTasaIVA = {},
                            std::optional<core::Decimal> nTasaIEPS = {},
                            std::optional<core::Decimal> nTasaISH = {},
                            std::optional<core::Decimal> nIEPS = {});

// The price taken back out of IVA, ISH and IEPS (in that order), less a fixed IEPS amount. Without an
// IVA rate the result starts at 0.
core::Decimal RESTAIMPUESTOS(const core::Decimal& nPrecio, std::optional<core::Decimal> nTasaIVA = {},
                             std::optional<core::Decimal> nTasaIEPS = {},
                             std::optional<core::Decimal> nTasaISH = {},
                             std::optional<core::Decimal> nIEPS = {});

// The picture tail of prices: "." and CONFIG_PrecioDecimales nines (2 when missing; a text is read
// as its number), empty when that is 0 or less.
std::string GETPRICEDECIMAL();

// The amount without the tax it includes (116 at rate 0.16, or 16, gives 100.00), at
// CONFIG_PrecioDecimales places. `nPorc`, the percent, defaults to the rate as a percent.
core::Decimal DESCPORCENT(const core::Decimal& nMonto, const core::Decimal& nTasa,
                          std::optional<core::Decimal> nPorc = {});

}  // namespace noravik::foundation
