#pragma once

#include <QUuid>
#include <functional>
#include <string>

namespace noravik::foundation {

// Random identifiers (version 4 GUIDs). When the system gives no GUID these throw core::Error
// ("No se pudo generar un identificador único.") instead of answering a fixed text: a fixed
// identifier would repeat on every document that took one.

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; without braces (36 characters) unless
// `keepBraces`.
std::string ZCREATEGUID32(bool keepBraces = false);
// The transport identifier of a Carta Porte as its schema wants it: a new GUID without braces whose
// first three characters are "CCC" ("CCCxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"). No GUID from the
// generator throws core::Error; nothing is ever answered in its place.
std::string ZIDCCP();
std::string ZIDCCP(const std::function<QUuid()>& newUuid);
// The same digits as ZCREATEGUID32, in braces unless `noBraces`.
std::string ZCREATEGUID16(bool noBraces = false);
// The 16 bytes of a new GUID.
std::string ZNEWGUID16();
// A new GUID in braces (38 characters).
std::string ZNEWGUID32();

// The text form of `uuid` as ZCREATEGUID32 gives it; throws core::Error for the null GUID.
std::string guidText(const QUuid& uuid, bool keepBraces);

}  // namespace noravik::foundation
