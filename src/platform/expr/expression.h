#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/expr/syntax.h"

namespace noravik::expr {

class FunctionRegistry;

// An expression that cannot be parsed, bound or evaluated. The description names the expression and
// what is wrong with it; the operation is the one that passed the expression; args holds its text.
class ExpressionError : public core::Error {
 public:
  using core::Error::Error;
};

// What the names of an expression refer to: the fields of a table and the tables related to it.
class Schema {
 public:
  virtual ~Schema() = default;
  // The table's alias (ALIAS->FIELD of the table itself is its own field).
  virtual std::string_view alias() const = 0;
  // The slot of a field (names in any case), or -1.
  virtual int fieldSlot(std::string_view name) const = 0;
  // A related table reachable as ALIAS->..., or nullptr; `relation` receives the number that
  // Record::related() takes.
  virtual const Schema* related(std::string_view alias, int& relation) const { return nullptr; }
};

// The current record an expression is evaluated against.
class Record {
 public:
  virtual ~Record() = default;
  virtual core::Value field(int slot) const = 0;
  virtual bool deleted() const = 0;
  virtual long recNo() const { return 0; }
  // The current record of a related table (positioned by its relation), or nullptr when it is not
  // available. A related table with no matching row answers its blank record, as xBase does.
  virtual const Record* related(int relation) const { return nullptr; }

  // The print language's objects (only expressions of Dialect::Print reach these). `self` is oSelf
  // and what a leading ":" speaks to; none by default.
  virtual core::Value self() const;
  // target:name (a member read) or target:name(args) (`message`). By default a record (core::Object)
  // answers its members and calls the code blocks it holds; anything else is an error.
  virtual core::Value send(const core::Value& target, std::string_view name,
                           std::span<const core::Value> args, bool message) const;
};

// The default answer of Record::send, for records that add objects of their own.
core::Value sendToRecord(const core::Value& target, std::string_view name, std::span<const core::Value> args,
                         bool message);

struct CompileOptions {
  // The operation reported in errors (for example "SetFilter" or "Índice Clientes.Nombre").
  std::string operation;
  // Functions the expression may call; the table engine's side-effect-free set when null.
  const FunctionRegistry* functions = nullptr;
  // Refuses functions with side effects even when the registry has them (keys, filters, seeks).
  bool sideEffectFree = true;
  // The print formats' language; keys and filters never set it.
  Dialect dialect = Dialect::Table;
};

// Parses expression text into a tree. Throws ExpressionError.
NodePtr parse(std::string_view text, std::string_view operation = {}, Dialect dialect = Dialect::Table);

// An expression compiled once (names bound to field slots, relations and functions) and evaluated
// many times against records.
class Expression {
 public:
  Expression();
  ~Expression();
  Expression(Expression&&) noexcept;
  Expression& operator=(Expression&&) noexcept;
  Expression(const Expression&);
  Expression& operator=(const Expression&);

  static Expression compile(std::string_view text, const Schema& schema, const CompileOptions& options = {});
  static Expression bind(const NodePtr& tree, const Schema& schema, const CompileOptions& options = {});

  bool isNull() const { return !impl_; }
  core::Value evaluate(const Record& record) const;
  // Evaluates a condition; a result that is not logical is an ExpressionError.
  bool test(const Record& record) const;

  // The source text (for built trees, their rendering).
  const std::string& text() const;
  const NodePtr& tree() const;
  // True when the result depends on today's date (Date() anywhere in it).
  bool dependsOnToday() const;

 private:
  struct Impl;
  // Binds a parsed tree; `text` is what error messages quote.
  static Expression fromTree(std::string text, const NodePtr& tree, const Schema& schema,
                             const CompileOptions& options);
  std::shared_ptr<const Impl> impl_;
};

}  // namespace noravik::expr
