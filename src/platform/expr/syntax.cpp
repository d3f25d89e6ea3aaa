/*
 * Builds expression syntax trees and turns them back into source text. Each builder allocates a
 * fresh shared Node and fills only the fields its kind uses. toSource walks a tree recursively:
 * literals are written so they parse back as literals, and operands are parenthesized by comparing
 * binding strengths. callsFunction searches the whole tree for a call by name, ignoring case.
 */
#include "platform/expr/syntax.h"

#include "platform/core/error.h"

namespace noravik::expr {

// Negate and Identity print the same text as binary Minus and Plus, so this text alone does not
// tell unary from binary; "?" is reached only for a value outside the listed enumerators.
const char* opText(Op op) {
  switch (op) {
    case Op::Plus:
      return "+";
    case Op::Minus:
      return "-";
    case Op::Times:
      return "*";
    case Op::Divide:
      return "/";
    case Op::Modulo:
      return "%";
    case Op::Power:
      return "^";
    case Op::Equal:
      return "=";
    case Op::ExactEqual:
      return "==";
    case Op::NotEqual:
      return "!=";
    case Op::Less:
      return "<";
    case Op::LessEqual:
      return "<=";
    case Op::Greater:
      return ">";
    case Op::GreaterEqual:
      return ">=";
    case Op::Contains:
      return "$";
    case Op::And:
      return ".AND.";
    case Op::Or:
      return ".OR.";
    case Op::Not:
      return "!";
    case Op::Negate:
      return "-";
    case Op::Identity:
      return "+";
  }
  return "?";
}

// Builders leave position at -1; Unary keeps its operand in args[0], and Binary keeps its left and
// right sides in args[0] and args[1].
NodePtr literal(core::Value value) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::Literal;
  n->value = std::move(value);
  return n;
}

NodePtr field(std::string name, std::string alias) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::Field;
  n->name = std::move(name);
  n->alias = std::move(alias);
  return n;
}

NodePtr aliased(std::string alias, NodePtr inner) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::Aliased;
  n->alias = std::move(alias);
  n->args.push_back(std::move(inner));
  return n;
}

NodePtr call(std::string name, std::vector<NodePtr> args) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::Call;
  n->name = std::move(name);
  n->args = std::move(args);
  return n;
}

NodePtr unary(Op op, NodePtr operand) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::Unary;
  n->op = op;
  n->args.push_back(std::move(operand));
  return n;
}

NodePtr binary(Op op, NodePtr left, NodePtr right) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::Binary;
  n->op = op;
  n->args.push_back(std::move(left));
  n->args.push_back(std::move(right));
  return n;
}

// allOf(nullptr, x) returns x unchanged and two nulls give null, so a condition can be folded from
// optional parts without a special first step; anyOf behaves the same way.
NodePtr allOf(NodePtr a, NodePtr b) {
  if (!a) return b;
  if (!b) return a;
  return binary(Op::And, std::move(a), std::move(b));
}

NodePtr anyOf(NodePtr a, NodePtr b) {
  if (!a) return b;
  if (!b) return a;
  return binary(Op::Or, std::move(a), std::move(b));
}

namespace {

// Example for text a"b'c: the double quote makes the current piece need single quotes, then the
// single quote closes that piece and starts one in double quotes, giving ('a"b' + "'c").
std::string quoteText(const std::string& text) {
  if (text.find('"') == std::string::npos) return "\"" + text + "\"";
  if (text.find('\'') == std::string::npos) return "'" + text + "'";
  // Both quotes: a concatenation of pieces that each hold one kind only.
  std::string out = "(";
  std::string piece;
  bool first = true;
  auto flush = [&](char quote) {
    if (!first) out += " + ";
    out += quote;
    out += piece;
    out += quote;
    piece.clear();
    first = false;
  };
  char open = 0;  // the quote that delimits the current piece
  for (char c : text) {
    if (c == '"' || c == '\'') {
      const char needed = c == '"' ? '\'' : '"';
      // A piece changes delimiter only when it meets a quote that its current delimiter cannot
      // hold; characters before the first quote join the first piece.
      if (open != 0 && open != needed) flush(open);
      open = needed;
    }
    piece += c;
  }
  flush(open ? open : '"');
  return out + ")";
}

// A negative number is parenthesized so it cannot merge with a neighbouring operator, as in a -
// (-3); a date becomes a StoD call on its dtos text; any other type throws.
std::string literalSource(const core::Value& v) {
  switch (v.type()) {
    case core::ValueType::Logical:
      return v.asLogical() ? ".T." : ".F.";
    case core::ValueType::Number: {
      if (v.asNumber().isNegative()) return "(" + v.asNumber().toString() + ")";
      return v.asNumber().toString();
    }
    case core::ValueType::Text:
      return quoteText(v.asText());
    case core::ValueType::Date:
      return "StoD(\"" + v.asDate().dtos() + "\")";
    case core::ValueType::Nil:
      return "NIL";
    default:
      throw core::Error(std::string("Un valor de tipo ") + core::typeName(v.type()) +
                        " no se puede escribir en una expresión");
  }
}

}  // namespace

namespace {

// Binding strength of a node as the parser reads it, so that rendering adds only the parentheses the
// tree needs.
int strength(const Node& n) {
  // Or 1, And 2, Not 3, comparisons 4, + and - 5, * / % 6, ^ 7, other unary 8, and everything else
  // 9 (atoms, including negative literals that literalSource already wraps).
  if (n.kind == Node::Kind::Unary) return n.op == Op::Not ? 3 : 8;
  if (n.kind == Node::Kind::Literal && n.value.isNumber() && n.value.asNumber().isNegative()) return 9;
  if (n.kind != Node::Kind::Binary) return 9;
  switch (n.op) {
    case Op::Or:
      return 1;
    case Op::And:
      return 2;
    case Op::Plus:
    case Op::Minus:
      return 5;
    case Op::Times:
    case Op::Divide:
    case Op::Modulo:
      return 6;
    case Op::Power:
      return 7;
    default:
      return 4;  // comparisons
  }
}

std::string wrapped(const Node& n, bool parens) {
  return parens ? "(" + toSource(n) + ")" : toSource(n);
}

// The node's arguments from `first` on, separated by commas between `open` and `close`.
std::string argumentList(const Node& n, size_t first, const char* open, const char* close) {
  std::string out = open;
  for (size_t i = first; i < n.args.size(); ++i) {
    if (i > first) out += ", ";
    out += toSource(*n.args[i]);
  }
  return out + close;
}

}  // namespace

std::string toSource(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Literal:
      return literalSource(n.value);
    case Node::Kind::Field:
      return n.alias.empty() ? n.name : n.alias + "->" + n.name;
    case Node::Kind::Aliased:
      return n.alias + "->(" + toSource(*n.args[0]) + ")";
    case Node::Kind::Call:
      return n.name + argumentList(n, 0, "(", ")");
    case Node::Kind::Unary: {
      const int s = strength(n);
      return std::string(n.op == Op::Not ? "!" : opText(n.op)) +
             wrapped(*n.args[0], strength(*n.args[0]) < s);
    }
    case Node::Kind::Binary: {
      // The right side is also wrapped on equal strength, so minus(a, minus(b, c)) prints a - (b -
      // c) while minus(minus(a, b), c) prints a - b - c; for unary, -(a + b) keeps its parentheses
      // since 5 < 8.
      const int s = strength(n);
      return wrapped(*n.args[0], strength(*n.args[0]) < s) + " " + opText(n.op) + " " +
             wrapped(*n.args[1], strength(*n.args[1]) <= s);
    }
    case Node::Kind::Self:
      return "oSelf";
    case Node::Kind::Send: {
      // The receiver of a send or index keeps no parentheses only when it is an atom of strength
      // 9; a message's arguments start at args[1].
      std::string out = wrapped(*n.args[0], strength(*n.args[0]) < 9) + ":" + n.name;
      return n.message ? out + argumentList(n, 1, "(", ")") : out;
    }
    case Node::Kind::Array:
      return argumentList(n, 0, "{", "}");
    case Node::Kind::Index:
      return wrapped(*n.args[0], strength(*n.args[0]) < 9) + "[" + toSource(*n.args[1]) + "]";
    case Node::Kind::List:
      return argumentList(n, 0, "(", ")");
  }
  return {};
}

bool callsFunction(const Node& n, std::string_view name) {
  // Names are compared after ASCII upper-casing, and null children are skipped.
  if (n.kind == Node::Kind::Call && core::asciiUpper(n.name) == core::asciiUpper(name)) return true;
  for (const auto& a : n.args)
    if (a && callsFunction(*a, name)) return true;
  return false;
}

}  // namespace noravik::expr
