#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace noravik::expr {

// The two languages the evaluator reads. Keys, filters and seeks are Table; the print formats add, only
// with Print, objects and their messages (oSelf, a leading ":", obj:member, obj:method(...),
// __ObjSendMsg), array literals {...} and indexing [...], NIL and empty call arguments.
enum class Dialect { Table, Print };

// Operators of the expression language.
enum class Op {
  Plus,          // + (numbers, texts, date + days)
  Minus,         // - (numbers, texts with trailing blanks moved to the end, dates)
  Times,         // *
  Divide,        // /
  Modulo,        // %
  Power,         // ** and ^
  Equal,         // = (inexact for texts: "ABC" = "AB")
  ExactEqual,    // ==
  NotEqual,      // != <> #
  Less,          // <
  LessEqual,     // <=
  Greater,       // >
  GreaterEqual,  // >=
  Contains,      // $ (left text occurs in right text)
  And,           // .AND.
  Or,            // .OR.
  Not,           // ! .NOT. (unary)
  Negate,        // unary -
  Identity,      // unary +
};

// Text of an operator as the language writes it.
const char* opText(Op op);

struct Node;
using NodePtr = std::shared_ptr<const Node>;

// A node of an expression's syntax tree. Trees are immutable and may be shared; they are either parsed
// from source text or built by code (filters and seeks that carry typed text build them with literal
// nodes, so nothing typed ever becomes source).
struct Node {
  enum class Kind {
    Literal,  // value
    Field,    // name, optionally alias (ALIAS->NAME)
    Aliased,  // ALIAS->( args[0] ): an expression evaluated on a related table
    Call,     // name( args... )
    Unary,    // op args[0]
    Binary,   // args[0] op args[1]
    Self,     // oSelf, or the object a leading ":" refers to (Print)
    Send,     // args[0]:name or args[0]:name( args[1...] ) when `message` (Print)
    Array,    // { args... } (Print)
    Index,    // args[0][ args[1] ] (Print)
    List,     // ( args[0], args[1], ... ): each evaluated, the last one's value (Print)
  };

  Kind kind = Kind::Literal;
  Op op = Op::Plus;
  core::Value value;  // Literal
  std::string name;   // Field, Call: as written
  std::string alias;  // Field, Aliased: as written, empty for the current table
  std::vector<NodePtr> args;
  int position = -1;     // offset in the source text, -1 for built nodes
  bool message = false;  // Send: a method call (with parentheses) rather than a member read
};

// Builders of trees.
NodePtr literal(core::Value value);
NodePtr field(std::string name, std::string alias = {});
NodePtr aliased(std::string alias, NodePtr inner);
NodePtr call(std::string name, std::vector<NodePtr> args = {});
NodePtr unary(Op op, NodePtr operand);
NodePtr binary(Op op, NodePtr left, NodePtr right);
// Joins with .AND. / .OR.; a null side yields the other.
NodePtr allOf(NodePtr a, NodePtr b);
NodePtr anyOf(NodePtr a, NodePtr b);

// Source text of a tree in the expression language; parsing it gives the same tree. Texts holding
// both kinds of quote are written as a concatenation, so every literal stays a literal.
std::string toSource(const Node& node);

// True when the tree calls the named function anywhere (names in any case).
bool callsFunction(const Node& node, std::string_view name);

}  // namespace noravik::expr
