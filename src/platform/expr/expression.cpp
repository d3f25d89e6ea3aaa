/*
 * Turns a parsed tree into Bound nodes and evaluates them against records. Binder resolves field
 * names to slots, aliases to relation numbers and function names to registry entries, and checks
 * argument counts, failing with ExpressionError at the node's position. eval walks the Bound tree
 * recursively. Faults found there travel as EvalFault or core::Error until Expression::evaluate
 * wraps them with the expression's text. An Expression holds its compiled form in a shared const
 * Impl, so copies share one tree.
 */
#include "platform/expr/expression.h"

#include "platform/expr/collation.h"
#include "platform/expr/functions.h"

namespace noravik::expr {

namespace {

using core::Decimal;
using core::Value;
using core::ValueType;

// A fault found while evaluating; Expression::evaluate names the expression around it.
struct EvalFault {
  // The message alone; the expression's text is added when evaluate wraps it.
  std::string what;
};

// A resolved node; which members matter depends on `k`. Related holds one child bound against the
// other table's schema, Iif holds three children, and Binary, And and Or hold two.
struct Bound {
  enum class K : uint8_t {
    Literal,
    Field,
    Related,
    Call,
    Iif,
    And,
    Or,
    Not,
    Negate,
    Identity,
    Binary,
    Self,
    Send,     // value: the name; args[0] the target; `message` a call
    DynSend,  // __ObjSendMsg(target, name, args...)
    Array,
    Index,
    List,
  };
  K k = K::Literal;
  Op op = Op::Plus;
  int slot = -1;  // Field: field slot; Related: relation number
  Value value;    // Literal; Related: the alias (text) for messages
  const Function* fn = nullptr;
  // Send and DynSend: true calls the member as a method, false only reads it.
  bool message = false;
  std::vector<Bound> args;
};

[[noreturn]] void mismatch(Op op, const Value& a, const Value& b) {
  throw EvalFault{std::string("tipos incompatibles: ") + a.typeLetter() + " " + opText(op) + " " +
                  b.typeLetter()};
}

std::string typeLetterText(const Value& v) {
  return std::string(1, v.typeLetter());
}

// `where` names the operator or function for the message. Any non-logical value, NIL included, is
// a fault.
bool logical(const Value& v, const char* where) {
  if (!v.isLogical())
    throw EvalFault{std::string(where) + " necesita un valor lógico y recibió tipo " + typeLetterText(v)};
  return v.asLogical();
}

// Text comparison with the inexact rule of "=" and the relational operators: when the right text is
// shorter, only its length of the left one counts ("ABC" = "AB"; anything = "").
int compareInexact(const std::string& a, const std::string& b) {
  // The rule is one-sided: "ABC" = "AB" is 0, but "AB" against "ABC" keeps compareText's -1, so
  // "AB" = "ABC" is false.
  const int c = compareText(a, b);
  if (c == 0) return 0;
  if (b.size() < a.size() && a.compare(0, b.size(), b) == 0) return 0;
  return c;
}

// With NIL on either side, a relational operator such as "<" reaches the type check below, so NIL
// against a non-NIL value is a mismatch fault; NIL against NIL compares 0.
int compareValues(Op op, const Value& a, const Value& b) {
  // NIL equals only NIL (x != NIL guards the print language's optional members).
  if ((a.isNil() || b.isNil()) && (op == Op::Equal || op == Op::ExactEqual || op == Op::NotEqual))
    return a.isNil() && b.isNil() ? 0 : 1;
  if (a.type() != b.type()) mismatch(op, a, b);
  switch (a.type()) {
    case ValueType::Number:
      return Decimal::compare(a.asNumber(), b.asNumber());
    case ValueType::Text:
      return compareInexact(a.asText(), b.asText());
    case ValueType::Date: {
      // Turns the three-way result into -1, 0 or 1.
      const auto c = a.asDate() <=> b.asDate();
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case ValueType::Timestamp: {
      const auto c = a.asTimestamp() <=> b.asTimestamp();
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case ValueType::Logical:
      // False sorts before true.
      return static_cast<int>(a.asLogical()) - static_cast<int>(b.asLogical());
    case ValueType::Nil:
      return 0;
    default:
      mismatch(op, a, b);
  }
}

// mismatch never returns, so no case falls into the next one.
Value applyBinary(Op op, const Value& a, const Value& b) {
  switch (op) {
    case Op::Plus:
      if (a.isNumber() && b.isNumber()) return a.asNumber() + b.asNumber();
      if (a.isText() && b.isText()) {
        std::string s;
        s.reserve(a.asText().size() + b.asText().size());
        s += a.asText();
        s += b.asText();
        return s;
      }
      // The number of days passes through toInt64 before it is added.
      if (a.isDate() && b.isNumber()) return a.asDate().addDays(static_cast<long>(b.asNumber().toInt64()));
      if (a.isNumber() && b.isDate()) return b.asDate().addDays(static_cast<long>(a.asNumber().toInt64()));
      mismatch(op, a, b);
    case Op::Minus:
      if (a.isNumber() && b.isNumber()) return a.asNumber() - b.asNumber();
      if (a.isText() && b.isText()) {
        // The left text's trailing blanks move to the end of the result.
        const std::string& l = a.asText();
        size_t end = l.size();
        while (end > 0 && l[end - 1] == ' ') --end;
        // "AB  " - "C": end stops at 2, so the result is "AB" + "C" + two blanks = "ABC  ".
        return l.substr(0, end) + b.asText() + std::string(l.size() - end, ' ');
      }
      if (a.isDate() && b.isNumber()) return a.asDate().addDays(-static_cast<long>(b.asNumber().toInt64()));
      // Date minus date gives the number of days between them.
      if (a.isDate() && b.isDate()) return Value(static_cast<long long>(a.asDate().daysSince(b.asDate())));
      mismatch(op, a, b);
    case Op::Times:
      if (a.isNumber() && b.isNumber()) return a.asNumber() * b.asNumber();
      mismatch(op, a, b);
    case Op::Divide:
    case Op::Modulo:
      if (a.isNumber() && b.isNumber()) {
        // The zero check covers both division and modulo.
        if (b.asNumber().isZero()) throw EvalFault{"división entre cero"};
        return op == Op::Divide ? a.asNumber() / b.asNumber() : a.asNumber() % b.asNumber();
      }
      mismatch(op, a, b);
    case Op::Power:
      if (a.isNumber() && b.isNumber()) {
        const Decimal& e = b.asNumber();
        // The exponent must be a whole number no larger than 1000 in size. 2 ^ -3 takes n = -3 and
        // returns 1 / power(2, 3), that is 1/8; zero raised to a negative power counts as division
        // by zero.
        if (e.truncate(0) != e || e.abs() > Decimal(1000))
          throw EvalFault{"exponente no admitido " + e.toString()};
        const int n = e.toInt();
        if (n >= 0) return Decimal::power(a.asNumber(), n);
        if (a.asNumber().isZero()) throw EvalFault{"división entre cero"};
        return Decimal(1) / Decimal::power(a.asNumber(), -n);
      }
      mismatch(op, a, b);
    case Op::ExactEqual:
      // Unlike "=", texts here must match byte for byte, so "ABC" == "AB" is false. NIL is equal
      // only to NIL, and other types go through compareValues.
      if (a.isNil() || b.isNil()) return a.isNil() && b.isNil();
      if (a.type() != b.type()) mismatch(op, a, b);
      if (a.isText()) return a.asText() == b.asText();
      return compareValues(op, a, b) == 0;
    case Op::Equal:
      return compareValues(op, a, b) == 0;
    case Op::NotEqual:
      return compareValues(op, a, b) != 0;
    case Op::Less:
      return compareValues(op, a, b) < 0;
    case Op::LessEqual:
      return compareValues(op, a, b) <= 0;
    case Op::Greater:
      return compareValues(op, a, b) > 0;
    case Op::GreaterEqual:
      return compareValues(op, a, b) >= 0;
    case Op::Contains:
      if (a.isText() && b.isText())
        return !a.asText().empty() && b.asText().find(a.asText()) != std::string::npos;
      mismatch(op, a, b);
    default:
      break;
  }
  // Reached by operators that no case handles.
  throw EvalFault{std::string("operador no admitido ") + opText(op)};
}

Value eval(const Bound& n, const Record& r);

// Up to four arguments go in the local array, more in the vector. All arguments are evaluated left
// to right before the body runs. A FunctionFault keeps its own message, while a core::Error gets
// the function's name in front.
Value evalCall(const Bound& n, const Record& r) {
  Value small[4];
  std::vector<Value> many;
  Value* args = small;
  if (n.args.size() > 4) {
    many.resize(n.args.size());
    args = many.data();
  }
  for (size_t i = 0; i < n.args.size(); ++i) args[i] = eval(n.args[i], r);
  try {
    return n.fn->body(CallContext{std::span<const Value>(args, n.args.size()), r});
  } catch (const FunctionFault& f) {
    throw EvalFault{f.what()};
  } catch (const core::Error& e) {
    throw EvalFault{n.fn->name + ": " + e.description()};
  }
}

// `first` skips the children that are not arguments: 1 for Send (the target), 2 for DynSend (the
// target and the name).
Value evalSend(const Bound& n, const Record& r, const Value& target, std::string_view name, size_t first) {
  std::vector<Value> args;
  args.reserve(n.args.size() - first);
  for (size_t i = first; i < n.args.size(); ++i) args.push_back(eval(n.args[i], r));
  return r.send(target, name, args, n.message);
}

// Array indexes start at 1: key 3 on a two-item array is a fault reading "3 de 2". A hash answers
// through its own at().
Value evalIndex(const Value& target, const Value& key) {
  if (target.isArray()) {
    if (!key.isNumber()) throw EvalFault{"el índice de un arreglo debe ser un número"};
    const auto& items = target.asArray();
    const long long i = key.asNumber().toInt64();
    if (i < 1 || i > static_cast<long long>(items.size()))
      throw EvalFault{"índice fuera de rango: " + key.asNumber().toString() + " de " +
                      std::to_string(items.size())};
    return items[static_cast<size_t>(i - 1)];
  }
  if (target.isHash()) return target.asHash().at(key);
  throw EvalFault{std::string("no se puede indexar un valor de tipo ") + typeLetterText(target)};
}

// Each node kind is evaluated here; children are evaluated recursively against the same record,
// except under Related.
Value eval(const Bound& n, const Record& r) {
  switch (n.k) {
    case Bound::K::Self:
      return r.self();
    case Bound::K::Send:
      return evalSend(n, r, eval(n.args[0], r), n.value.asText(), 1);
    case Bound::K::DynSend: {
      const Value target = eval(n.args[0], r);
      const Value name = eval(n.args[1], r);
      if (!name.isText()) throw EvalFault{"__ObjSendMsg necesita el nombre del mensaje como texto"};
      return evalSend(n, r, target, name.asText(), 2);
    }
    case Bound::K::Array: {
      core::Array items;
      items.reserve(n.args.size());
      for (const auto& a : n.args) items.push_back(eval(a, r));
      return Value::array(std::move(items));
    }
    case Bound::K::Index: {
      const Value target = eval(n.args[0], r);
      return evalIndex(target, eval(n.args[1], r));
    }
    case Bound::K::List: {
      Value last;
      // Each item is evaluated in order, for its effects; only the last value is returned, and an
      // empty list returns a default-constructed Value.
      for (const auto& a : n.args) last = eval(a, r);
      return last;
    }
    case Bound::K::Literal:
      return n.value;
    case Bound::K::Field:
      return r.field(n.slot);
    case Bound::K::Related: {
      // The inner node is bound against the related schema and evaluated against that table's
      // current record.
      const Record* rel = r.related(n.slot);
      if (!rel) throw EvalFault{"la tabla relacionada " + n.value.asText() + " no está disponible"};
      return eval(n.args[0], *rel);
    }
    case Bound::K::Call:
      return evalCall(n, r);
    case Bound::K::Iif:
      // Only the chosen branch is evaluated.
      return logical(eval(n.args[0], r), "Iif") ? eval(n.args[1], r) : eval(n.args[2], r);
    case Bound::K::And:
      // Short-circuits: when the left side is false, the right side is neither evaluated nor
      // type-checked. .OR. does the same when its left side is true.
      return logical(eval(n.args[0], r), ".AND.") && logical(eval(n.args[1], r), ".AND.");
    case Bound::K::Or:
      return logical(eval(n.args[0], r), ".OR.") || logical(eval(n.args[1], r), ".OR.");
    case Bound::K::Not:
      return !logical(eval(n.args[0], r), "!");
    case Bound::K::Negate: {
      Value v = eval(n.args[0], r);
      if (!v.isNumber())
        throw EvalFault{std::string("el signo - necesita un número y recibió tipo ") + typeLetterText(v)};
      return -v.asNumber();
    }
    case Bound::K::Identity: {
      Value v = eval(n.args[0], r);
      if (!v.isNumber())
        throw EvalFault{std::string("el signo + necesita un número y recibió tipo ") + typeLetterText(v)};
      return v;
    }
    case Bound::K::Binary: {
      // Left before right: the print language's messages have effects (NextPartida, VarAdd).
      const Value left = eval(n.args[0], r);
      return applyBinary(n.op, left, eval(n.args[1], r));
    }
  }
  // Reached only by a `k` that no case above handles.
  return {};
}

// Holds references to the text, the options and the registry, so it must not outlive them;
// fromTree uses it as a temporary.
class Binder {
 public:
  Binder(const std::string& text, const CompileOptions& options)
      : text_(text),
        options_(options),
        functions_(options.functions ? *options.functions : FunctionRegistry::standard()) {}

  Bound bind(const Node& n, const Schema& schema) {
    Bound b;
    switch (n.kind) {
      case Node::Kind::Literal:
        b.k = Bound::K::Literal;
        b.value = n.value;
        return b;
      case Node::Kind::Field: {
        // An alias that is not the table's own, compared case-insensitively, rebinds the field
        // without its alias against the related table.
        if (!n.alias.empty() && !sameName(n.alias, schema.alias())) {
          Node inner = n;
          inner.alias.clear();
          return bindRelated(n.alias, inner, schema, n.position);
        }
        b.k = Bound::K::Field;
        b.slot = schema.fieldSlot(n.name);
        if (b.slot < 0)
          fail("el campo " + n.name + " no existe en " + std::string(schema.alias()), n.position);
        return b;
      }
      case Node::Kind::Aliased:
        if (sameName(n.alias, schema.alias())) return bind(*n.args.at(0), schema);
        return bindRelated(n.alias, *n.args.at(0), schema, n.position);
      case Node::Kind::Self:
        b.k = Bound::K::Self;
        return b;
      case Node::Kind::Send:
        b.k = Bound::K::Send;
        b.value = n.name;
        b.message = n.message;
        for (const auto& a : n.args) b.args.push_back(bind(*a, schema));
        return b;
      case Node::Kind::Array:
      case Node::Kind::Index:
      case Node::Kind::List:
        b.k = n.kind == Node::Kind::Array   ? Bound::K::Array
              : n.kind == Node::Kind::Index ? Bound::K::Index
                                            : Bound::K::List;
        for (const auto& a : n.args) b.args.push_back(bind(*a, schema));
        return b;
      case Node::Kind::Call: {
        const std::string upper = core::asciiUpper(n.name);
        // Outside the print dialect, this name is looked up in the registry like any other
        // function. Its children are the target, the name, then the arguments.
        if (upper == "__OBJSENDMSG" && options_.dialect == Dialect::Print) {
          if (n.args.size() < 2) fail("__ObjSendMsg necesita el objeto y el mensaje", n.position);
          b.k = Bound::K::DynSend;
          b.message = true;
          for (const auto& a : n.args) b.args.push_back(bind(*a, schema));
          return b;
        }
        // Handled before the registry lookup so that evaluation can skip the branch it does not
        // choose.
        if (upper == "IIF" || upper == "IF") {
          if (n.args.size() != 3) fail("la función " + n.name + " necesita 3 parámetros", n.position);
          b.k = Bound::K::Iif;
          for (const auto& a : n.args) b.args.push_back(bind(*a, schema));
          return b;
        }
        const Function* fn = functions_.find(n.name);
        if (!fn) fail("la función " + n.name + " no existe", n.position);
        // sideEffectFree defaults to true, so only pure functions pass unless the caller turns it
        // off.
        if (options_.sideEffectFree && !fn->pure)
          fail("la función " + n.name + " no se puede usar aquí", n.position);
        const int count = static_cast<int>(n.args.size());
        // With minArgs 1, maxArgs 3 and 4 arguments, the message reads "necesita 1 a 3 parámetros
        // y recibió 4".
        if (count < fn->minArgs || count > fn->maxArgs) {
          const std::string expected =
              fn->minArgs == fn->maxArgs ? std::to_string(fn->minArgs)
                                         : std::to_string(fn->minArgs) + " a " + std::to_string(fn->maxArgs);
          fail("la función " + n.name + " necesita " + expected + " parámetros y recibió " +
                   std::to_string(count),
               n.position);
        }
        b.k = Bound::K::Call;
        b.fn = fn;
        for (const auto& a : n.args) b.args.push_back(bind(*a, schema));
        return b;
      }
      case Node::Kind::Unary:
        // Any unary operator other than Not and Negate binds as Identity.
        b.k = n.op == Op::Not ? Bound::K::Not : (n.op == Op::Negate ? Bound::K::Negate : Bound::K::Identity);
        b.args.push_back(bind(*n.args.at(0), schema));
        return b;
      case Node::Kind::Binary:
        // And and Or get kinds of their own so that eval can short-circuit them.
        b.k = n.op == Op::And ? Bound::K::And : (n.op == Op::Or ? Bound::K::Or : Bound::K::Binary);
        b.op = n.op;
        b.args.push_back(bind(*n.args.at(0), schema));
        b.args.push_back(bind(*n.args.at(1), schema));
        return b;
    }
    return b;
  }

  [[noreturn]] void fail(const std::string& what, int position) {
    // Positions start at 0 but are shown from 1: position 4 reads "(posición 5)". A negative
    // position adds nothing.
    std::string where = position >= 0 ? " (posición " + std::to_string(position + 1) + ")" : std::string();
    throw ExpressionError("Expresión no válida \"" + text_ + "\": " + what + where, options_.operation,
                          {text_});
  }

 private:
  static bool sameName(std::string_view a, std::string_view b) {
    return core::asciiUpper(a) == core::asciiUpper(b);
  }

  // schema.related fills `relation`. The inner node is bound against the other schema, so a
  // further alias inside it is resolved from that table.
  Bound bindRelated(const std::string& alias, const Node& inner, const Schema& schema, int position) {
    int relation = -1;
    const Schema* other = schema.related(alias, relation);
    if (!other)
      fail("el alias " + alias + " no está relacionado con " + std::string(schema.alias()), position);
    Bound b;
    b.k = Bound::K::Related;
    b.slot = relation;
    b.value = alias;
    b.args.push_back(bind(inner, *other));
    return b;
  }

  const std::string& text_;
  const CompileOptions& options_;
  const FunctionRegistry& functions_;
};

}  // namespace

// Filled in by fromTree and not changed afterwards; copies of an Expression share it.
struct Expression::Impl {
  std::string text;
  std::string operation;
  NodePtr tree;
  Bound root;
  bool today = false;

  [[noreturn]] void fail(const std::string& what) const {
    throw ExpressionError("No se puede evaluar la expresión \"" + text + "\": " + what, operation, {text});
  }
};

Expression::Expression() = default;
Expression::~Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;
// A copy shares the same Impl rather than rebinding.
Expression::Expression(const Expression&) = default;
Expression& Expression::operator=(const Expression&) = default;

// The default answer is an error, which evaluate reports as an ExpressionError naming the
// expression.
Value Record::self() const {
  throw core::Error("oSelf no existe en esta expresión");
}

Value Record::send(const Value& target, std::string_view name, std::span<const Value> args,
                   bool message) const {
  return sendToRecord(target, name, args, message);
}

// A member read returns the member as it is. A message needs a code block and calls it with a copy
// of the arguments.
Value sendToRecord(const Value& target, std::string_view name, std::span<const Value> args, bool message) {
  if (!target.isObject())
    throw core::Error(std::string("no se puede enviar \"") + std::string(name) + "\" a un valor de tipo " +
                      core::typeName(target.type()));
  const core::Object& record = target.asObject();
  if (!record.has(name)) throw core::Error("No existe el miembro " + std::string(name));
  const Value& member = record.get(name);
  if (!message) return member;
  if (!member.isBlock()) throw core::Error("El miembro " + std::string(name) + " no es un método");
  return member.call(std::vector<Value>(args.begin(), args.end()));
}

Expression Expression::compile(std::string_view text, const Schema& schema, const CompileOptions& options) {
  NodePtr tree = parse(text, options.operation, options.dialect);
  return fromTree(std::string(text), tree, schema, options);
}

Expression Expression::bind(const NodePtr& tree, const Schema& schema, const CompileOptions& options) {
  std::string text;
  // When the tree cannot be rendered, a fixed placeholder text is quoted in errors instead.
  try {
    text = toSource(*tree);
  } catch (const core::Error&) {
    text = "(expresión construida)";
  }
  return fromTree(std::move(text), tree, schema, options);
}

Expression Expression::fromTree(std::string text, const NodePtr& tree, const Schema& schema,
                                const CompileOptions& options) {
  auto impl = std::make_shared<Impl>();
  impl->text = std::move(text);
  impl->operation = options.operation;
  impl->tree = tree;
  // Binder takes impl->text by reference, which lives as long as impl; a binding error throws
  // here, before any Expression exists.
  impl->root = Binder(impl->text, options).bind(*tree, schema);
  impl->today = callsFunction(*tree, "Date");
  Expression e;
  e.impl_ = std::move(impl);
  return e;
}

Value Expression::evaluate(const Record& record) const {
  if (!impl_) throw ExpressionError("No hay expresión que evaluar");
  // Runtime faults leave as ExpressionError carrying the expression's text.
  try {
    return eval(impl_->root, record);
  } catch (const EvalFault& f) {
    impl_->fail(f.what);
  } catch (const ExpressionError&) {
    throw;
  } catch (const core::Error& e) {
    impl_->fail(e.description());
  }
}

bool Expression::test(const Record& record) const {
  // Any non-logical result, NIL included, fails with its type letter.
  Value v = evaluate(record);
  if (!v.isLogical())
    impl_->fail(std::string("el resultado debe ser lógico y es de tipo ") + typeLetterText(v));
  return v.asLogical();
}

const std::string& Expression::text() const {
  // A null expression answers an empty text.
  static const std::string none;
  return impl_ ? impl_->text : none;
}

const NodePtr& Expression::tree() const {
  static const NodePtr none;
  return impl_ ? impl_->tree : none;
}

bool Expression::dependsOnToday() const {
  return impl_ && impl_->today;
}

}  // namespace noravik::expr
