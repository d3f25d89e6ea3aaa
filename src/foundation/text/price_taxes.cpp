/*
 * Computes prices with and without IVA, IEPS and ISH, and the price picture tail, at the place
 * count priceDecimals reads from the settings. Each public function rounds its input price and its
 * result to that count, while the tax parts in between keep six places.
 */
#include "foundation/text/price_taxes.h"

#include "foundation/settings/appdata.h"

namespace noravik::foundation {

using core::Decimal;

namespace {

int priceDecimals() {
  return appdataNumber("CONFIG_PrecioDecimales", 2).toInt();
}

// 16 and 0.16 both mean sixteen percent.
Decimal ivaFraction(const Decimal& rate) {
  return rate > 1 ? rate * Decimal::fromParts(1, 2) : rate;
}

}  // namespace

Decimal SUMAIMPUESTOS(const Decimal& nPrecio, std::optional<Decimal> nTasaIVA,
                      std::optional<Decimal> nTasaIEPS, std::optional<Decimal> nTasaISH,
                      std::optional<Decimal> nIEPS) {
  // Example: price 100, IVA 0.16, IEPS 0.08 gives IEPS 8.000000, then total (100 + 8) x 1.16 =
  // 125.28, which stays 125.28 at 2 places.
  const int places = priceDecimals();
  const Decimal p = nPrecio.round(places);
  const Decimal ieps = nTasaIEPS ? (p * *nTasaIEPS).round(6) : Decimal();
  Decimal total;
  if (nTasaIVA) total = ((p + ieps) * (Decimal(1) + ivaFraction(*nTasaIVA))).round(6);
  if (nTasaISH) total += (p * *nTasaISH).round(6);
  if (nIEPS) total += *nIEPS;
  return total.round(places);
}

Decimal RESTAIMPUESTOS(const Decimal& nPrecio, std::optional<Decimal> nTasaIVA,
                       std::optional<Decimal> nTasaIEPS, std::optional<Decimal> nTasaISH,
                       std::optional<Decimal> nIEPS) {
  const int places = priceDecimals();
  const Decimal p = nPrecio.round(places);
  Decimal net;
  // Each step divides the running net, so without IVA it stays 0 whatever the other rates are; 116
  // at IVA 0.16 gives 100.00.
  if (nTasaIVA) net = Decimal::divideOrZero(p, Decimal(1) + ivaFraction(*nTasaIVA));
  if (nTasaISH) net = Decimal::divideOrZero(net, Decimal(1) + *nTasaISH);
  if (nTasaIEPS) net = Decimal::divideOrZero(net, Decimal(1) + *nTasaIEPS);
  if (nIEPS) net -= *nIEPS;
  return net.round(places);
}

std::string GETPRICEDECIMAL() {
  const int places = priceDecimals();
  // With 3 places this gives ".999"; with 0 or a negative count it gives an empty text.
  return places > 0 ? "." + std::string(static_cast<size_t>(places), '9') : std::string();
}

Decimal DESCPORCENT(const Decimal& nMonto, const Decimal& nTasa, std::optional<Decimal> nPorc) {
  const int places = priceDecimals();
  // A given percent wins over the rate; a rate of 0.16 or 16 both give percent 16, and 116 x 16 /
  // 116 = 16 leaves 100.
  const Decimal percent = nPorc ? *nPorc : ivaFraction(nTasa) * 100;
  // The tax part of an amount that includes it: amount x percent / (100 + percent).
  const Decimal tax = Decimal::divide(nMonto * percent, Decimal(100) + percent, places + 6);
  return nMonto - tax.round(places);
}

}  // namespace noravik::foundation
