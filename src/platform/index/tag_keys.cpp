/*
 * Compiles a tag's key and condition against a record layout and turns record images into index
 * entry bytes. The constructor classifies the condition so that includes can often answer from the
 * deleted flag alone. It also evaluates the key on a blank record to fix the key's type and
 * length. When the key is a plain concatenation whose part lengths add up to that length, it
 * prepares parts that entry maps straight through collation tables. Otherwise entry evaluates the
 * key and encode writes it. seekKey reuses encode but leaves text prefixes unpadded, and
 * descending tags invert every key byte.
 */
#include "platform/index/tag_keys.h"

#include <cstring>

#include "platform/core/cp1252.h"
#include "platform/core/letter_case.h"
#include "platform/expr/collation.h"

namespace noravik::index {

namespace {

using expr::Node;

// The call's name is upper-cased before it is compared, so the name passed in must be upper case.
// The argument count must match exactly.
bool isCall(const Node& n, const char* name, size_t args) {
  return n.kind == Node::Kind::Call && core::asciiUpper(n.name) == name && n.args.size() == args;
}

// Only the form NOT applied directly to DELETED() is recognised. Other spellings of the same test
// fall to the general path.
bool isNotDeleted(const Node& n) {
  return n.kind == Node::Kind::Unary && n.op == expr::Op::Not && isCall(*n.args[0], "DELETED", 0);
}

// True when the condition is false for every deleted row: !Deleted() is one of its .AND. terms.
bool requiresLive(const Node& n) {
  if (isNotDeleted(n)) return true;
  // The search follows .AND. branches only. Under .OR. a deleted row could pass the other side, so
  // "!Deleted() .AND. x>1" yields true while "!Deleted() .OR. x>1" yields false.
  if (n.kind == Node::Kind::Binary && n.op == expr::Op::And)
    return requiresLive(*n.args[0]) || requiresLive(*n.args[1]);
  return false;
}

std::string toCp1252Lenient(const std::string& utf8) {
  try {
    // The strict conversion is tried first. The character-by-character path runs only when some
    // character has no code page byte.
    return core::utf8ToCp1252(utf8);
  } catch (const core::EncodingError&) {
    // A character the code page lacks sorts after every letter.
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
      // The loop has no increment of its own, so it relies on decodeUtf8 moving i past each
      // character it reads.
      const int b = core::cp1252ByteOf(core::decodeUtf8(utf8, i));
      out.push_back(static_cast<char>(b < 0 ? 0xFF : b));
    }
    return out;
  }
}

// The most significant byte comes first, so comparing bytes orders values numerically. For
// example, 258 becomes 00 00 01 02.
void putBigEndian32(char* out, uint32_t v) {
  out[0] = static_cast<char>(v >> 24);
  out[1] = static_cast<char>(v >> 16);
  out[2] = static_cast<char>(v >> 8);
  out[3] = static_cast<char>(v);
}

}  // namespace

TagKeys::TagKeys(const TagDefinition& tag, const RecordLayout& layout) : def_(tag), layout_(layout) {
  expr::CompileOptions options;
  // This label names alias.tag in every compile error of this tag.
  options.operation = "Índice " + std::string(layout.alias()) + "." + tag.name;
  key_ = expr::Expression::compile(tag.key, layout, options);
  // An empty condition is compiled as .T., so condition_ always has a tree for the checks below.
  const std::string condition = tag.condition.empty() ? std::string(".T.") : tag.condition;
  condition_ = expr::Expression::compile(condition, layout, options);
  today_ = key_.dependsOnToday() || condition_.dependsOnToday();

  const Node& c = *condition_.tree();
  if (tag.condition.empty())
    conditionKind_ = Condition::All;
  else if (isNotDeleted(c))
    conditionKind_ = Condition::Live;
  else if (isCall(c, "DELETED", 0))
    conditionKind_ = Condition::Deleted;
  else
    conditionKind_ = Condition::Other;
  // This is broader than Condition::Live: !Deleted() anywhere among the .AND. terms is enough.
  excludesDeleted_ = requiresLive(c);

  ImageRecord blank(layout);
  // A text key's length is the byte length of its value on the blank record, clamped to 1..240.
  // For example, NAME C(30)+CITY C(20) gives 50. The other types have fixed lengths.
  const core::Value sample = key_.evaluate(blank);
  switch (sample.type()) {
    case core::ValueType::Text:
      type_ = 'C';
      keyLen_ = std::clamp(static_cast<int>(toCp1252Lenient(sample.asText()).size()), 1, kMaxKeyLength);
      break;
    case core::ValueType::Number:
      type_ = 'N', keyLen_ = 16;
      break;
    case core::ValueType::Date:
      type_ = 'D', keyLen_ = 8;
      break;
    case core::ValueType::Logical:
      type_ = 'L', keyLen_ = 1;
      break;
    case core::ValueType::Timestamp:
      type_ = 'T', keyLen_ = 12;
      break;
    default:
      throw expr::ExpressionError(
          "La clave \"" + tag.key + "\" del índice " + tag.name + " no es de un tipo indexable",
          options.operation, {tag.key});
  }

  // Plain concatenations of text fields, Upper of text fields, DtoS of dates and text literals are
  // built from the record bytes directly (the usual keys, and the hot path of building and writing).
  std::vector<const Node*> parts;
  std::vector<const Node*> stack = {key_.tree().get()};
  // Only text keys are flattened. Any other type skips the loop, and fastKey_ stays false.
  bool plain = type_ == 'C';
  while (plain && !stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (n->kind == Node::Kind::Binary && n->op == expr::Op::Plus) {
      // The right operand is pushed before the left, so parts come out left to right. ((A+B)+C)
      // yields A, B, C.
      stack.push_back(n->args[1].get());
      stack.push_back(n->args[0].get());
    } else {
      parts.push_back(n);
    }
  }
  int total = 0;
  for (const Node* n : parts) {
    if (!plain) break;
    auto fieldOf = [&](const Node& f, char type) -> const FieldLayout* {
      // Only unqualified fields of this layout whose stored type matches qualify.
      if (f.kind != Node::Kind::Field || !f.alias.empty()) return nullptr;
      const int slot = layout.fieldSlot(f.name);
      if (slot < 0) return nullptr;
      const FieldLayout& fl = layout.fields()[static_cast<size_t>(slot)];
      return fl.type == type ? &fl : nullptr;
    };
    if (const FieldLayout* f = fieldOf(*n, 'C')) {
      fast_.push_back({Part::Copy, f->offset, f->length, {}});
    } else if (isCall(*n, "UPPER", 1) && fieldOf(*n->args[0], 'C')) {
      const FieldLayout* f = fieldOf(*n->args[0], 'C');
      fast_.push_back({Part::Upper, f->offset, f->length, {}});
    } else if (isCall(*n, "DTOS", 1) && fieldOf(*n->args[0], 'D')) {
      const FieldLayout* f = fieldOf(*n->args[0], 'D');
      // The eight stored date bytes are the text form that Date::fromDtos reads, so mapping them
      // gives DtoS's result.
      fast_.push_back({Part::Copy, f->offset, 8, {}});
    } else if (n->kind == Node::Kind::Literal && n->value.isText()) {
      // The literal is converted and mapped to collation order once here, not once per record.
      std::string bytes = toCp1252Lenient(n->value.asText());
      expr::toCollationKey(bytes);
      fast_.push_back({Part::Constant, 0, static_cast<int>(bytes.size()), bytes});
    } else {
      plain = false;
    }
    if (plain) total += fast_.back().length;
  }
  // If the part lengths do not add up to keyLen_, as when a long key is clamped to 240, entry
  // takes the evaluating path.
  fastKey_ = plain && total == keyLen_;
}

char TagKeys::padByte() const {
  const char pad = type_ == 'C' ? static_cast<char>(expr::collationByte(' ')) : '\0';
  // Text pads with the collation weight of a blank, and the other types pad with zero. Descending
  // tags invert the pad like any key byte.
  return def_.descending ? static_cast<char>(~pad) : pad;
}

bool TagKeys::includes(const char* image, uint32_t recno) const {
  // Live and Deleted are answered from the flag byte with no evaluation. Only Other builds a
  // record view and tests the condition.
  switch (conditionKind_) {
    case Condition::All:
      return true;
    case Condition::Live:
      return image[0] != '*';
    case Condition::Deleted:
      return image[0] == '*';
    case Condition::Other:
      break;
  }
  ImageRecord r(layout_);
  r.set(image, recno);
  return condition_.test(r);
}

void TagKeys::encode(const core::Value& v, char* out, bool prefixOnly, int* written) const {
  int n = keyLen_;
  switch (type_) {
    case 'C': {
      if (!v.isText()) break;
      std::string bytes = toCp1252Lenient(v.asText());
      expr::toCollationKey(bytes);
      // Text longer than the key is truncated. With prefixOnly a shorter text stays unpadded, so a
      // seek can match every key that starts with it.
      const int len = std::min<int>(static_cast<int>(bytes.size()), keyLen_);
      std::memcpy(out, bytes.data(), static_cast<size_t>(len));
      if (prefixOnly) {
        n = len;
      } else {
        std::memset(out + len, static_cast<char>(expr::collationByte(' ')),
                    static_cast<size_t>(keyLen_ - len));
      }
      *written = n;
      return;
    }
    case 'N': {
      if (!v.isNumber()) break;
      // Ten decimals, sign bit flipped, big-endian: byte order is numeric order.
      const __int128 c = v.asNumber().round(10).coefficient();
      unsigned __int128 u = static_cast<unsigned __int128>(c) ^ (static_cast<unsigned __int128>(1) << 127);
      for (int i = 15; i >= 0; --i) {
        out[i] = static_cast<char>(static_cast<unsigned char>(u & 0xFF));
        u >>= 8;
      }
      *written = 16;
      return;
    }
    case 'D': {
      if (!v.isDate()) break;
      std::memcpy(out, v.asDate().dtos().data(), 8);
      *written = 8;
      return;
    }
    case 'L': {
      if (!v.isLogical()) break;
      out[0] = v.asLogical() ? 'T' : 'F';
      *written = 1;
      return;
    }
    case 'T': {
      if (!v.isTimestamp()) break;
      const auto& t = v.asTimestamp();
      // An empty timestamp writes day 0. The Julian day is followed by the milliseconds as eight
      // big-endian bytes.
      putBigEndian32(out, static_cast<uint32_t>(t.isEmpty() ? 0 : t.date().julianDay()));
      const uint64_t ms = static_cast<uint64_t>(t.timeOfDay().count());
      for (int i = 0; i < 8; ++i) out[4 + i] = static_cast<char>(ms >> (56 - 8 * i));
      *written = 12;
      return;
    }
    default:
      break;
  }
  throw core::Error(std::string("El valor de tipo ") + core::typeName(v.type()) +
                        " no sirve para la clave \"" + def_.key + "\" del índice " + def_.name,
                    "Índice", {def_.name});
}

void TagKeys::entry(const char* image, uint32_t recno, char* out) const {
  if (fastKey_) {
    // These are byte-to-weight and byte-to-upper-case tables, fetched once.
    static const unsigned char* const weight = expr::collationBytes();
    static const unsigned char* const upper = core::xbaseUpperBytes();
    char* p = out;
    for (const Part& part : fast_) {
      const auto* src = reinterpret_cast<const unsigned char*>(image + part.offset);
      switch (part.kind) {
        case Part::Copy:
          // The stored record bytes are weighted directly, with no UTF-8 round trip. Upper
          // upper-cases each byte before weighting it.
          for (int i = 0; i < part.length; ++i) p[i] = static_cast<char>(weight[src[i]]);
          break;
        case Part::Upper:
          for (int i = 0; i < part.length; ++i) p[i] = static_cast<char>(weight[upper[src[i]]]);
          break;
        case Part::Constant:
          std::memcpy(p, part.bytes.data(), static_cast<size_t>(part.length));
          break;
      }
      p += part.length;
    }
  } else {
    ImageRecord r(layout_);
    r.set(image, recno);
    int written = 0;
    encode(key_.evaluate(r), out, false, &written);
  }
  // Inversion comes after both paths and before the record number, so record numbers stay
  // ascending even in descending tags.
  if (def_.descending)
    for (int i = 0; i < keyLen_; ++i) out[i] = static_cast<char>(~out[i]);
  // An entry is keyLen_ key bytes followed by the record number. With keyLen_ 10 an entry takes 14
  // bytes, and the number sits in bytes 10 to 13.
  putBigEndian32(out + keyLen_, recno);
}

std::string TagKeys::seekKey(const core::Value& value) const {
  std::string out(static_cast<size_t>(keyLen_), '\0');
  int written = 0;
  encode(value, out.data(), true, &written);
  // Text shorter than the key leaves a shorter string: a prefix. The other types fill their whole
  // length.
  out.resize(static_cast<size_t>(written));
  if (def_.descending)
    for (char& c : out) c = static_cast<char>(~c);
  return out;
}

}  // namespace noravik::index
