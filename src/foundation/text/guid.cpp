/*
 * Produces GUID texts and bytes from QUuid, upper-casing the text forms; each entry point checks
 * for the null GUID and throws core::Error instead of answering it.
 */
#include "foundation/text/guid.h"

#include "platform/core/error.h"

namespace noravik::foundation {
namespace {

QUuid newUuid(const char* operation) {
  const QUuid uuid = QUuid::createUuid();
  if (uuid.isNull()) throw core::Error("No se pudo generar un identificador único.", operation);
  return uuid;
}

}  // namespace

std::string guidText(const QUuid& uuid, bool keepBraces) {
  if (uuid.isNull()) throw core::Error("No se pudo generar un identificador único.", "ZCREATEGUID32");
  const QUuid::StringFormat format = keepBraces ? QUuid::WithBraces : QUuid::WithoutBraces;
  return uuid.toString(format).toUpper().toStdString();
}

std::string ZCREATEGUID32(bool keepBraces) {
  return guidText(newUuid("ZCREATEGUID32"), keepBraces);
}

std::string ZIDCCP() {
  return ZIDCCP([] { return QUuid::createUuid(); });
}

std::string ZIDCCP(const std::function<QUuid()>& newUuid) {
  // An empty function is treated as a generator that gave the null GUID, which throws below.
  const QUuid uuid = newUuid ? newUuid() : QUuid();
  if (uuid.isNull()) throw core::Error("No se pudo generar un identificador único.", "ZIDCCP");
  // The first three hex digits are overwritten, so the 36-character length is kept.
  return "CCC" + guidText(uuid, false).substr(3);
}

std::string ZCREATEGUID16(bool noBraces) {
  return guidText(newUuid("ZCREATEGUID16"), !noBraces);
}

std::string ZNEWGUID16() {
  // toRfc4122 gives the 16 bytes in RFC 4122 byte order.
  const QByteArray bytes = newUuid("ZNEWGUID16").toRfc4122();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string ZNEWGUID32() {
  return guidText(newUuid("ZNEWGUID32"), true);
}

}  // namespace noravik::foundation
