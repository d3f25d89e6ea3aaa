#pragma once

#include <span>
#include <string_view>

#include "platform/core/value.h"

namespace noravik::printing {

// One record of a print object: its name and its members in order. A member's type is its first
// letter (c and m text, n number, l logical, d date, a list; a name with no such letter is text) and
// its initial value that type's empty value, unless the member is written "name=initial".
struct RecordLayout {
  std::string_view record;
  std::string_view members;  // blank-separated
};

// The records of the document print object, in the order they are created.
std::span<const RecordLayout> documentRecords();
// The records of the cash-cut print object.
std::span<const RecordLayout> cutRecords();

// Creates each record as a member of `target` (a record named twice keeps one member per name).
void createRecords(core::Object& target, std::span<const RecordLayout> records);
// A record of the table built on its own.
core::Value makeRecord(const RecordLayout& layout);

// The start of the QR texts: the SAT's verification pages followed by "?".
inline constexpr std::string_view kCfdiVerificationUrl =
    "https://verificacfdi.facturaelectronica.sat.gob.mx/default.aspx";
inline constexpr std::string_view kCartaPorteVerificationUrl =
    "https://verificacfdi.facturaelectronica.sat.gob.mx/verificaccp/default.aspx";

}  // namespace noravik::printing
