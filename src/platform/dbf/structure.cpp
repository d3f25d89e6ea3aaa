/*
 * Turns field definitions into a dBase table header and reads one back. buildHeader checks each
 * spec with validateFieldSpec, upper-cases the names, fills in fixed lengths and running offsets,
 * and picks the version byte by whether any field is a memo; encodeHeader lays that Header out as
 * bytes stamped with a given date. parseHeader reads an existing file's fixed part and
 * descriptors, checks each descriptor, then checks the header length, record length and file size
 * against what the descriptors imply, throwing DbfError on the first mismatch. headerLengthOf
 * reads only the declared header length, so a caller knows how many bytes to fetch before parsing.
 */
#include "platform/dbf/structure.h"

#include <cstring>
#include <set>

#include "platform/core/value.h"
#include "platform/dbf/errors.h"

namespace noravik::dbf {

namespace {

// Little-endian reads. Each byte goes through uint8_t first, so a char with its high bit set does
// not sign-extend into the upper bits.
uint16_t le16(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}
uint32_t le32(const char* p) {
  return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24);
}
// Only the low 16 bits of v are stored; higher bits are dropped without notice.
void put16(char* p, uint32_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The only field letters accepted; both validateFieldSpec and parseHeader upper-case the letter
// before asking.
bool knownType(char t) {
  switch (t) {
    case 'C':
    case 'N':
    case 'F':
    case 'D':
    case 'L':
    case 'M':
    case 'I':
    case 'Y':
    case 'T':
      return true;
    default:
      return false;
  }
}

// Fixed lengths of the types that have one; 0 for the others.
int fixedLength(char t, int declared) {
  // Types C, N and F return 0, so their declared length stands. A memo is 4 only when declared as
  // 4; any other declaration, 0 included, gives 10.
  switch (t) {
    case 'D':
      return 8;
    case 'L':
      return 1;
    case 'I':
      return 4;
    case 'Y':
      return 8;
    case 'T':
      return 8;
    case 'M':
      return declared == 4 ? 4 : 10;
    default:
      return 0;
  }
}

// Never returns: every refusal of an existing file carries the file name and the "Abrir tabla"
// action.
[[noreturn]] void bad(std::string_view file, const std::string& what) {
  throw DbfError("El archivo " + std::string(file) + " no es una tabla válida: " + what, "Abrir tabla",
                 {std::string(file)});
}

std::string fieldText(const std::string& name) {
  return "el campo " + name;
}

}  // namespace

bool Header::hasMemo() const {
  for (const auto& f : fields)
    if (f.type == FieldType::Memo) return true;
  return false;
}

void validateFieldSpec(const FieldSpec& spec) {
  // An empty name still shows something readable in the refusal message.
  const std::string shown = spec.name.empty() ? "(sin nombre)" : spec.name;
  auto refuse = [&](const std::string& why) {
    throw DbfError("Definición inválida en " + fieldText(shown) + ": " + why, "Crear tabla", {shown});
  };
  if (spec.name.empty()) refuse("falta el nombre");
  if (spec.name.size() > 10) refuse("el nombre tiene más de 10 caracteres");
  // name[0] exists here because refuse throws on an empty name two checks above.
  if (!std::isalpha(static_cast<unsigned char>(spec.name[0]))) refuse("el nombre debe empezar con una letra");
  for (char c : spec.name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
      refuse("el nombre contiene caracteres no válidos");
  const char t = static_cast<char>(std::toupper(static_cast<unsigned char>(spec.type)));
  if (!knownType(t)) refuse(std::string("tipo de campo desconocido '") + spec.type + "'");
  if (spec.decimals < 0) refuse("decimales negativos");
  switch (t) {
    case 'C':
      if (spec.length < 1 || spec.length > 254) refuse("la longitud de un campo de texto va de 1 a 254");
      if (spec.decimals != 0) refuse("un campo de texto no lleva decimales");
      break;
    case 'N':
    case 'F':
      if (spec.length < 1 || spec.length > kMaxNumericWidth)
        refuse("la longitud de un campo numérico va de 1 a " + std::to_string(kMaxNumericWidth));
      // Leaves room for at least one digit and the point: a length of 5 allows up to 3 decimals,
      // and lengths 1 and 2 allow none.
      if (spec.decimals > 0 && spec.decimals > spec.length - 2)
        refuse("demasiados decimales para su longitud");
      break;
    case 'M':
      if (spec.length != 0 && spec.length != 4 && spec.length != 10) refuse("un campo memo mide 10 (o 4)");
      break;
    default:
      // The remaining types have fixed widths: 0 means "use the fixed one", and any other value
      // must equal it.
      if (spec.length != 0 && spec.length != fixedLength(t, spec.length))
        refuse("la longitud de este tipo es fija (" + std::to_string(fixedLength(t, 0)) + ")");
      break;
  }
}

Header buildHeader(const std::vector<FieldSpec>& specs) {
  if (specs.empty()) throw DbfError("Una tabla necesita al menos un campo", "Crear tabla");
  if (specs.size() > 255) throw DbfError("Una tabla admite a lo más 255 campos", "Crear tabla");
  Header h;
  std::set<std::string> names;
  // Offsets start at 1 because byte 0 of every record is its deletion flag.
  int offset = 1;
  for (const auto& s : specs) {
    validateFieldSpec(s);
    Field f;
    f.name = core::asciiUpper(s.name);
    if (!names.insert(f.name).second)
      throw DbfError("El campo " + f.name + " está repetido", "Crear tabla", {f.name});
    const char t = static_cast<char>(std::toupper(static_cast<unsigned char>(s.type)));
    f.type = static_cast<FieldType>(t);
    const int fixed = fixedLength(t, s.length);
    f.length = fixed ? fixed : s.length;
    // Currency always gets 4 decimals, whatever the spec says; every type other than N and F gets
    // none.
    f.decimals = (t == 'N' || t == 'F') ? s.decimals : (t == 'Y' ? 4 : 0);
    f.offset = offset;
    offset += f.length;
    h.fields.push_back(std::move(f));
  }
  // The record length is stored in 16 bits, so the sum of the field lengths must fit.
  if (offset > 65535) throw DbfError("El registro de la tabla es demasiado largo", "Crear tabla");
  h.recordLength = static_cast<uint16_t>(offset);
  // The fixed part, one descriptor per field, the 0x0D terminator and one byte after it;
  // parseHeader accepts that trailing byte.
  h.headerLength = static_cast<uint16_t>(kHeaderFixedSize + kFieldDescriptorSize * specs.size() + 2);
  h.version = h.hasMemo() ? 0xF5 : 0x03;
  h.codePage = 0x03;  // Windows-1252
  return h;
}

std::string encodeHeader(const Header& h, int year, int month, int day) {
  std::string out(h.headerLength, '\0');
  out[0] = static_cast<char>(h.version);
  // One byte counts years from 1900 (2024 is stored as 124); years before 1900 are stored as 0.
  out[1] = static_cast<char>(year >= 1900 ? (year - 1900) & 0xFF : 0);
  out[2] = static_cast<char>(month);
  out[3] = static_cast<char>(day);
  put32(&out[4], h.recordCount);
  put16(&out[8], h.headerLength);
  put16(&out[10], h.recordLength);
  out[29] = static_cast<char>(h.codePage);
  size_t pos = kHeaderFixedSize;
  for (const auto& f : h.fields) {
    std::memcpy(&out[pos], f.name.data(), std::min<size_t>(f.name.size(), 10));
    out[pos + 11] = static_cast<char>(f.type);
    // Only the low byte is written: validation keeps text fields at 254 or less, so nothing needs
    // the high byte in the decimals slot.
    out[pos + 16] = static_cast<char>(f.length & 0xFF);
    out[pos + 17] = static_cast<char>(f.decimals);
    pos += kFieldDescriptorSize;
  }
  out[pos] = 0x0D;
  return out;
}

// Returns 0 when the fixed part is incomplete, and never checks the value.
uint16_t headerLengthOf(std::string_view fixedPart) {
  return fixedPart.size() < kHeaderFixedSize ? 0 : le16(fixedPart.data() + 8);
}

Header parseHeader(std::string_view bytes, uint64_t fileSize, std::string_view file) {
  if (bytes.size() < kHeaderFixedSize || fileSize < kHeaderFixedSize) bad(file, "la cabecera está truncada");
  Header h;
  h.version = static_cast<uint8_t>(bytes[0]);
  h.recordCount = le32(bytes.data() + 4);
  h.headerLength = le16(bytes.data() + 8);
  h.recordLength = le16(bytes.data() + 10);
  h.codePage = static_cast<uint8_t>(bytes[29]);
  // A header needs at least the fixed part, one descriptor and the terminator.
  if (h.headerLength < kHeaderFixedSize + kFieldDescriptorSize + 1)
    bad(file, "la longitud de la cabecera (" + std::to_string(h.headerLength) + ") es inválida");
  if (h.headerLength > fileSize || h.headerLength > bytes.size()) bad(file, "la cabecera está truncada");
  if (h.recordLength < 2)
    bad(file, "la longitud de registro (" + std::to_string(h.recordLength) + ") es inválida");

  std::set<std::string> names;
  int offset = 1;
  size_t pos = kHeaderFixedSize;
  bool terminated = false;
  // Stops at the terminator, or when a whole descriptor no longer fits; in the second case
  // terminated stays false and the length checks below refuse the file.
  while (pos < h.headerLength) {
    if (bytes[pos] == 0x0D) {
      terminated = true;
      break;
    }
    if (pos + kFieldDescriptorSize > h.headerLength) break;
    const char* d = bytes.data() + pos;
    // The name must end with a NUL within its 11 bytes; an 11-character name has none and is
    // refused.
    const void* nul = std::memchr(d, '\0', 11);
    if (!nul) bad(file, "un nombre de campo ocupa 11 caracteres (máximo 10)");
    std::string name(d, static_cast<const char*>(nul));
    if (name.empty()) bad(file, "hay un campo sin nombre");
    for (unsigned char c : name)
      if (c < 0x20 || c == 0x7F) bad(file, "un nombre de campo contiene caracteres de control");
    Field f;
    f.name = core::asciiUpper(name);
    const char t = static_cast<char>(std::toupper(static_cast<unsigned char>(d[11])));
    if (!knownType(t))
      bad(file, "el campo " + f.name + " es de un tipo no soportado ('" + std::string(1, d[11]) + "')");
    f.type = static_cast<FieldType>(t);
    f.length = static_cast<uint8_t>(d[16]);
    f.decimals = static_cast<uint8_t>(d[17]);
    if (t == 'C') {
      // Long text fields keep the high byte of their length in the decimals byte.
      f.length += f.decimals * 256;
      f.decimals = 0;
    }
    if (f.length < 1) bad(file, "el campo " + f.name + " tiene longitud cero");
    const int fixed = fixedLength(t, f.length);
    if (fixed && f.length != fixed)
      bad(file, "el campo " + f.name + " tiene una longitud impropia de su tipo (" +
                    std::to_string(f.length) + ")");
    // Wider numbers than dBase and FoxPro write would not fit the engine's arithmetic either.
    if ((t == 'N' || t == 'F') && f.length > kMaxNumericWidth)
      bad(file, "el campo " + f.name + " mide " + std::to_string(f.length) +
                    " caracteres y un campo numérico mide a lo más " + std::to_string(kMaxNumericWidth));
    // Decimals must be fewer than the width, so a width of 3 allows at most 2.
    if ((t == 'N' || t == 'F') && f.decimals >= f.length && f.decimals > 0)
      bad(file, "el campo " + f.name + " tiene más decimales que longitud");
    // Only the numeric and currency types keep the decimals byte as read.
    if (t != 'N' && t != 'F' && t != 'Y') f.decimals = 0;
    if (!names.insert(f.name).second) bad(file, "el campo " + f.name + " está repetido");
    f.offset = offset;
    offset += f.length;
    h.fields.push_back(std::move(f));
    pos += kFieldDescriptorSize;
  }
  // A header cut off before its first descriptor reports truncation rather than "no fields".
  if (!terminated && pos >= h.headerLength && h.fields.empty()) bad(file, "la cabecera está truncada");
  if (h.fields.empty()) bad(file, "no tiene campos");
  // The header ends right after the descriptors' terminator, after the one padding byte dBase III
  // writes there, or after the back link Visual FoxPro keeps there. A length one byte off either
  // way would read every row one byte into the next field: it is damage, never a layout.
  const auto wrongLength = [&] {
    bad(file, "la longitud de la cabecera (" + std::to_string(h.headerLength) + ") no corresponde a sus " +
                  std::to_string(h.fields.size()) + " campos");
  };
  if (!terminated) wrongLength();
  // The bytes between the terminator and the declared end. With one field and a declared length
  // exactly one past the terminator, after is 0. pos is at the terminator here, because
  // wrongLength has already thrown otherwise.
  const size_t after = h.headerLength - (pos + 1);
  if (after != 0 && after != 1 && after != kBackLinkSize) wrongLength();
  // A row's deletion flag where the padding byte belongs: the length is one byte long.
  if (after == 1 && (bytes[pos + 1] == ' ' || bytes[pos + 1] == '*')) wrongLength();
  // The first row begins with its deletion flag: anything else there means the length is short.
  if (h.recordCount > 0 && bytes.size() > h.headerLength && bytes[h.headerLength] != ' ' &&
      bytes[h.headerLength] != '*')
    wrongLength();
  // The descriptors' widths plus the flag byte must add up to the declared record length, or every
  // field offset would be wrong.
  if (offset != h.recordLength)
    bad(file, "la longitud de registro (" + std::to_string(h.recordLength) +
                  ") no coincide con la suma de los campos (" + std::to_string(offset) + ")");
  // Every row the count declares must lie within the file.
  if (h.dataEnd() > fileSize)
    bad(file, "el archivo está truncado: la cabecera indica " + std::to_string(h.recordCount) +
                  " registros y el archivo no los contiene");
  return h;
}

}  // namespace noravik::dbf
