// Lexer and recursive-descent parser of the expression language.
#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "platform/core/cp1252.h"
#include "platform/core/decimal.h"
#include "platform/expr/expression.h"

namespace noravik::expr {

namespace {

// kMaxDepth bounds the nesting counted by DepthGuard; kMaxNodes bounds how many nodes make may
// create in one parse.
constexpr int kMaxDepth = 200;
constexpr int kMaxNodes = 4000;

// Logical stands for .T., .F., .Y. and .N.; the dotted .AND., .OR. and .NOT. come out as Op tokens
// like their symbols.
enum class Tok {
  End,
  Number,
  Text,
  Logical,
  Name,
  Arrow,
  LParen,
  RParen,
  Comma,
  Colon,     // Print only
  LBrace,    // Print only
  RBrace,    // Print only
  LBracket,  // Print only
  RBracket,  // Print only
  Op,        // an operator; `op` tells which
};

struct Token {
  Tok kind = Tok::End;
  Op op = Op::Plus;
  std::string text;  // Name, Text, Number
  bool logical = false;
  // Byte offset of the token's first character after blanks; messages show it plus one.
  int position = 0;
};

// Reads one source once, one token ahead: tok_ is always the next unconsumed token, and each parse
// method starts on its first token and leaves tok_ on the first token after what it read. src_ and
// operation_ are views, so both texts must outlive the parser, as they do within parse.
class Parser {
 public:
  Parser(std::string_view source, std::string_view operation, Dialect dialect)
      : src_(source), operation_(operation), print_(dialect == Dialect::Print) {}

  NodePtr parseAll() {
    advance();
    // Blank or empty source fails at position 0, since the first token is End.
    if (tok_.kind == Tok::End) fail("la expresión está vacía", 0);
    // Only print expressions may be a top-level comma list; otherwise a leftover comma fails as
    // extra text.
    NodePtr n = print_ ? parseList(parseOr(), 0) : parseOr();
    if (tok_.kind != Tok::End) fail("sobra texto después de la expresión", tok_.position);
    return n;
  }

 private:
  [[noreturn]] void fail(const std::string& what, int position) {
    throw ExpressionError("Expresión no válida \"" + std::string(src_) + "\": " + what + " (posición " +
                              std::to_string(position + 1) + ")",
                          std::string(operation_), {std::string(src_)});
  }

  static bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
  static bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

  // Reads ".WORD." at pos when WORD is one of the dotted words; returns its length or 0.
  size_t dottedWord(size_t pos, std::string& word) const {
    // Only letters may stand between the dots, in any case: ".and." gives "AND" and 5, the length
    // with both dots; "..", ".5" and ".X." give 0.
    size_t i = pos + 1;
    while (i < src_.size() && std::isalpha(static_cast<unsigned char>(src_[i]))) ++i;
    if (i >= src_.size() || src_[i] != '.' || i == pos + 1) return 0;
    std::string w = core::asciiUpper(src_.substr(pos + 1, i - pos - 1));
    if (w == "T" || w == "F" || w == "Y" || w == "N" || w == "AND" || w == "OR" || w == "NOT") {
      word = w;
      return i + 1 - pos;
    }
    return 0;
  }

  void advance() {
    skipBlanks();
    tok_ = Token{};
    tok_.position = static_cast<int>(pos_);
    // At the end of the source the token stays End, positioned at the source's length.
    if (pos_ >= src_.size()) return;
    const char c = src_[pos_];
    // A dot tries the dotted words first and goes on to lexNumber only when a digit follows, so
    // ".5" is a number and ".x" fails.
    if (c == '.' && lexDottedWord()) return;
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') return lexNumber();
    if (c == '"' || c == '\'') return lexText(c);
    if (isNameStart(c)) return lexName();
    if (print_ && lexPrintMark(c)) return;
    if (lexPunctuation(c)) return;
    failUnknownCharacter(c);
  }

  void skipBlanks() {
    while (pos_ < src_.size() &&
           (src_[pos_] == ' ' || src_[pos_] == '\t' || src_[pos_] == '\r' || src_[pos_] == '\n'))
      ++pos_;
  }

  // The character `k` places ahead, or '\0' past the end.
  char peek(size_t k) const { return pos_ + k < src_.size() ? src_[pos_ + k] : '\0'; }

  // An operator token of `len` characters; true, for the lexing steps that end with it.
  bool takeOp(Op o, size_t len) {
    // Dotted words pass length 0 because pos_ has already moved past them.
    tok_.kind = Tok::Op;
    tok_.op = o;
    pos_ += len;
    return true;
  }

  // A dotted word (.T., .AND. ...) at the dot; false for a dot that starts a number.
  bool lexDottedWord() {
    std::string word;
    if (size_t len = dottedWord(pos_, word)) {
      pos_ += len;
      if (word == "AND") return takeOp(Op::And, 0);
      if (word == "OR") return takeOp(Op::Or, 0);
      if (word == "NOT") return takeOp(Op::Not, 0);
      tok_.kind = Tok::Logical;
      tok_.logical = word == "T" || word == "Y";
      return true;
    }
    if (!std::isdigit(static_cast<unsigned char>(peek(1)))) fail("carácter no reconocido '.'", tok_.position);
    return false;
  }

  void lexNumber() {
    size_t i = pos_;
    while (i < src_.size() && std::isdigit(static_cast<unsigned char>(src_[i]))) ++i;
    // No sign or exponent; the fraction is taken only when a digit follows the dot, so in
    // "12.AND.x" the number is "12" and ".AND." is read next.
    if (i < src_.size() && src_[i] == '.' && i + 1 < src_.size() &&
        std::isdigit(static_cast<unsigned char>(src_[i + 1]))) {
      ++i;
      while (i < src_.size() && std::isdigit(static_cast<unsigned char>(src_[i]))) ++i;
    }
    tok_.kind = Tok::Number;
    tok_.text = std::string(src_.substr(pos_, i - pos_));
    pos_ = i;
  }

  void lexText(char quote) {
    // The text runs to the next quote of the same kind, without escapes, so "it's" needs double
    // quotes; an unclosed text fails at its opening quote.
    const size_t close = src_.find(quote, pos_ + 1);
    if (close == std::string_view::npos) fail("falta cerrar el texto", tok_.position);
    tok_.kind = Tok::Text;
    tok_.text = std::string(src_.substr(pos_ + 1, close - pos_ - 1));
    pos_ = close + 1;
  }

  void lexName() {
    size_t i = pos_;
    while (i < src_.size() && isNameChar(src_[i])) ++i;
    tok_.kind = Tok::Name;
    tok_.text = std::string(src_.substr(pos_, i - pos_));
    pos_ = i;
  }

  // The marks only print expressions know: : { } [ ].
  bool lexPrintMark(char c) {
    const Tok printTok = c == ':'   ? Tok::Colon
                         : c == '{' ? Tok::LBrace
                         : c == '}' ? Tok::RBrace
                         : c == '[' ? Tok::LBracket
                         : c == ']' ? Tok::RBracket
                                    : Tok::End;
    // Any other character gives false, so lexPunctuation is tried next.
    if (printTok == Tok::End) return false;
    tok_.kind = printTok;
    ++pos_;
    return true;
  }

  // Parentheses, commas, the arrow and the operators.
  bool lexPunctuation(char c) {
    switch (c) {
      case '(':
        tok_.kind = Tok::LParen;
        ++pos_;
        return true;
      case ')':
        tok_.kind = Tok::RParen;
        ++pos_;
        return true;
      case ',':
        tok_.kind = Tok::Comma;
        ++pos_;
        return true;
      case '+':
        return takeOp(Op::Plus, 1);
      case '-':
        // "->" is read as the arrow before "-" could be a minus.
        if (peek(1) == '>') {
          tok_.kind = Tok::Arrow;
          pos_ += 2;
          return true;
        }
        return takeOp(Op::Minus, 1);
      case '*':
        return peek(1) == '*' ? takeOp(Op::Power, 2) : takeOp(Op::Times, 1);
      case '^':
        return takeOp(Op::Power, 1);
      case '/':
        return takeOp(Op::Divide, 1);
      case '%':
        return takeOp(Op::Modulo, 1);
      case '$':
        return takeOp(Op::Contains, 1);
      // "#", "!=" and "<>" all give NotEqual, while "=" and "==" differ: Equal and ExactEqual.
      case '#':
        return takeOp(Op::NotEqual, 1);
      case '=':
        return peek(1) == '=' ? takeOp(Op::ExactEqual, 2) : takeOp(Op::Equal, 1);
      case '!':
        return peek(1) == '=' ? takeOp(Op::NotEqual, 2) : takeOp(Op::Not, 1);
      case '<':
        if (peek(1) == '=') return takeOp(Op::LessEqual, 2);
        if (peek(1) == '>') return takeOp(Op::NotEqual, 2);
        return takeOp(Op::Less, 1);
      case '>':
        return peek(1) == '=' ? takeOp(Op::GreaterEqual, 2) : takeOp(Op::Greater, 1);
      default:
        return false;
    }
  }

  [[noreturn]] void failUnknownCharacter(char c) {
    std::string shown(1, c);
    // A byte of 0x80 or above starts a UTF-8 sequence, decoded whole so the message shows the
    // character rather than one byte.
    if (static_cast<unsigned char>(c) >= 0x80) {
      size_t p = pos_;
      shown.clear();
      core::appendUtf8(shown, core::decodeUtf8(src_, p));
    }
    fail("carácter no reconocido '" + shown + "'", tok_.position);
  }

  bool isOp(Op o) const { return tok_.kind == Tok::Op && tok_.op == o; }

  // Counts recursion depth for the parse functions that can nest; the limit fails the parse before
  // the stack grows too deep, and the destructor gives the level back on return.
  struct DepthGuard {
    Parser& p;
    explicit DepthGuard(Parser& parser) : p(parser) {
      if (++p.depth_ > kMaxDepth) p.fail("la expresión anida demasiados niveles", p.tok_.position);
    }
    ~DepthGuard() { --p.depth_; }
  };

  std::shared_ptr<Node> make(Node::Kind kind, int position) {
    // Long chains make deep trees too; a bound keeps evaluation's recursion shallow.
    if (++nodes_ > kMaxNodes) fail("la expresión es demasiado larga", position);
    auto n = std::make_shared<Node>();
    n->kind = kind;
    n->position = position;
    return n;
  }

  NodePtr makeBinary(Op op, NodePtr l, NodePtr r, int position) {
    auto n = make(Node::Kind::Binary, position);
    n->op = op;
    n->args = {std::move(l), std::move(r)};
    return n;
  }

  NodePtr makeUnary(Op op, NodePtr a, int position) {
    auto n = make(Node::Kind::Unary, position);
    n->op = op;
    n->args = {std::move(a)};
    return n;
  }

  // The position of the current token, which is then passed over.
  int takeToken() {
    const int p = tok_.position;
    advance();
    return p;
  }

  // One level of left-associative operators: next (op next)*.
  NodePtr parseLevel(std::initializer_list<Op> ops, NodePtr (Parser::*next)()) {
    NodePtr left = (this->*next)();
    while (tok_.kind == Tok::Op && std::ranges::find(ops, tok_.op) != ops.end()) {
      const Op op = tok_.op;
      const int p = takeToken();
      // Each new operator takes the tree so far as its left side, so "a-b-c" is (a-b)-c and, at
      // the power level, "2^3^2" is (2^3)^2; the node's position is the operator's.
      left = makeBinary(op, left, (this->*next)(), p);
    }
    return left;
  }

  // Precedence from loosest to tightest: .OR., .AND., .NOT., comparisons, + and -, * / and %,
  // powers, signs, operands. Every parenthesis, call argument and array element passes through
  // here, so this guard bounds that nesting.
  NodePtr parseOr() {
    DepthGuard g(*this);
    return parseLevel({Op::Or}, &Parser::parseAnd);
  }
  NodePtr parseAnd() { return parseLevel({Op::And}, &Parser::parseNot); }

  // A "!" at this level covers a whole comparison: "!a = b" is .NOT.(a = b), while in "x = !y" the
  // "!" is read by parseUnary and applies to y only.
  NodePtr parseNot() {
    if (!isOp(Op::Not)) return parseRelational();
    DepthGuard g(*this);
    const int p = takeToken();
    return makeUnary(Op::Not, parseNot(), p);
  }

  // All comparisons and $ share one level, left to right: "a = b # c" is (a = b) # c.
  NodePtr parseRelational() {
    return parseLevel({Op::Equal, Op::ExactEqual, Op::NotEqual, Op::Less, Op::LessEqual, Op::Greater,
                       Op::GreaterEqual, Op::Contains},
                      &Parser::parseAdditive);
  }
  NodePtr parseAdditive() { return parseLevel({Op::Plus, Op::Minus}, &Parser::parseMultiplicative); }
  NodePtr parseMultiplicative() {
    return parseLevel({Op::Times, Op::Divide, Op::Modulo}, &Parser::parsePower);
  }
  NodePtr parsePower() { return parseLevel({Op::Power}, &Parser::parseUnary); }

  // "-" and "+" signs, and "!" as an operand of a comparison or sum.
  NodePtr parseUnary() {
    // Signs bind tighter than powers, since parsePower reads its operands here: "-2^2" is (-2)^2.
    if (!isOp(Op::Minus) && !isOp(Op::Plus) && !isOp(Op::Not)) return parsePrimary();
    DepthGuard g(*this);
    const Op op = isOp(Op::Minus) ? Op::Negate : (isOp(Op::Plus) ? Op::Identity : Op::Not);
    const int p = takeToken();
    return makeUnary(op, parseUnary(), p);
  }

  NodePtr parsePrimary() {
    NodePtr n = parseOperand();
    if (!print_) return n;
    // Messages and indexes bind tighter than any operator and chain from left to right.
    while (tok_.kind == Tok::Colon || tok_.kind == Tok::LBracket) {
      DepthGuard g(*this);
      // "a:b[1]:c()" becomes Send c of Index of Send b of a.
      n = tok_.kind == Tok::Colon ? parseSend(n) : parseIndex(n);
    }
    return n;
  }

  // "a, b, c": each evaluated in turn, the value of the last (the print language's expression lists).
  NodePtr parseList(NodePtr first, int p) {
    // Without a comma the first expression comes back as it is and no List node is made.
    if (tok_.kind != Tok::Comma) return first;
    auto n = make(Node::Kind::List, p);
    n->args.push_back(std::move(first));
    while (tok_.kind == Tok::Comma) {
      advance();
      n->args.push_back(parseOr());
    }
    return n;
  }

  NodePtr parseSend(NodePtr target) {
    const int p = takeToken();  // :
    // A name must follow the colon; message is set only when an argument list follows.
    if (tok_.kind != Tok::Name) fail("se esperaba un nombre después de \":\"", tok_.position);
    auto n = make(Node::Kind::Send, p);
    n->name = tok_.text;
    n->args.push_back(std::move(target));
    advance();
    if (tok_.kind == Tok::LParen) {
      n->message = true;
      parseArguments(n->args, Tok::RParen, "falta \")\" en la llamada a " + n->name);
    }
    return n;
  }

  NodePtr parseIndex(NodePtr target) {
    const int p = takeToken();  // [
    auto n = make(Node::Kind::Index, p);
    n->args.push_back(std::move(target));
    // One index per bracket; "a[1][2]" chains through parsePrimary's loop.
    n->args.push_back(parseOr());
    expect(Tok::RBracket, "falta \"]\"");
    return n;
  }

  // Arguments up to `close` (the opening bracket is the current token). The print language passes
  // NIL for an argument left empty, as in f(a,,b) or f( a, ).
  void parseArguments(std::vector<NodePtr>& args, Tok close, const std::string& missing) {
    advance();
    // An empty list "()" gives no arguments in both dialects; outside print, "f(a,)" fails because
    // parseOr finds no value before ")".
    if (tok_.kind != close) {
      while (true) {
        if (print_ && (tok_.kind == Tok::Comma || tok_.kind == close)) {
          // The NIL argument is a literal node whose value is left as constructed.
          auto nil = make(Node::Kind::Literal, tok_.position);
          args.push_back(nil);
        } else {
          args.push_back(parseOr());
        }
        if (tok_.kind == Tok::Comma) {
          advance();
          continue;
        }
        break;
      }
    }
    expect(close, missing);
  }

  NodePtr parseOperand() {
    const int p = tok_.position;
    switch (tok_.kind) {
      // The colon is not consumed: parsePrimary's loop sees it next and builds the send on this
      // Self node, so ":x" is x sent to the current object.
      case Tok::Colon: {  // a leading ":" speaks to the current object
        auto self = make(Node::Kind::Self, p);
        return self;
      }
      case Tok::LBrace: {
        DepthGuard g(*this);
        auto n = make(Node::Kind::Array, p);
        advance();
        if (tok_.kind != Tok::RBrace) {
          // Elements are comma-separated with no trailing comma: "{}" is an empty array and "{1,}"
          // fails.
          while (true) {
            n->args.push_back(parseOr());
            if (tok_.kind == Tok::Comma) {
              advance();
              continue;
            }
            break;
          }
        }
        expect(Tok::RBrace, "falta \"}\"");
        return n;
      }
      case Tok::Number: {
        auto d = core::Decimal::parse(tok_.text);
        if (!d) fail("número no válido " + tok_.text, p);
        auto n = make(Node::Kind::Literal, p);
        n->value = *d;
        advance();
        return n;
      }
      case Tok::Text: {
        auto n = make(Node::Kind::Literal, p);
        n->value = tok_.text;
        advance();
        return n;
      }
      case Tok::Logical: {
        auto n = make(Node::Kind::Literal, p);
        n->value = tok_.logical;
        advance();
        return n;
      }
      case Tok::LParen: {
        DepthGuard g(*this);
        advance();
        NodePtr inner = parseOr();
        // In print expressions a parenthesis may hold a comma list and takes the list's value; the
        // parentheses themselves make no node.
        if (print_) inner = parseList(std::move(inner), p);
        expect(Tok::RParen, "falta \")\"");
        return inner;
      }
      case Tok::Name: {
        std::string name = tok_.text;
        if (print_) {
          const std::string upper = core::asciiUpper(name);
          // OSELF and NIL are recognized in any case; NIL is a literal whose value is left as
          // constructed.
          if (upper == "OSELF" || upper == "NIL") {
            auto n = make(upper == "NIL" ? Node::Kind::Literal : Node::Kind::Self, p);
            advance();
            return n;
          }
        }
        advance();
        if (tok_.kind == Tok::LParen) return parseCall(std::move(name), p);
        if (tok_.kind == Tok::Arrow) {
          advance();
          // "FIELD->x" in any case gives a field without alias, "a->x" one with alias a, and
          // "a->(expr)" an Aliased node; "FIELD->(x)" fails.
          const bool fieldKeyword = core::asciiUpper(name) == "FIELD";
          if (tok_.kind == Tok::Name) {
            auto n = make(Node::Kind::Field, p);
            n->name = tok_.text;
            if (!fieldKeyword) n->alias = name;
            advance();
            return n;
          }
          if (tok_.kind == Tok::LParen && !fieldKeyword) {
            DepthGuard g(*this);
            advance();
            auto n = make(Node::Kind::Aliased, p);
            n->alias = name;
            n->args.push_back(parseOr());
            expect(Tok::RParen, "falta \")\"");
            return n;
          }
          fail("se esperaba un campo después de \"->\"", tok_.position);
        }
        auto n = make(Node::Kind::Field, p);
        n->name = std::move(name);
        return n;
      }
      case Tok::End:
        fail("la expresión termina antes de tiempo", p);
      default:
        fail("se esperaba un valor, un campo o una función", p);
    }
  }

  // The function's name is not checked here; any name followed by "(" makes a Call node.
  NodePtr parseCall(std::string name, int p) {
    DepthGuard g(*this);
    auto n = make(Node::Kind::Call, p);
    n->name = std::move(name);
    parseArguments(n->args, Tok::RParen, "falta \")\" en la llamada a " + n->name);
    return n;
  }

  // On a match the token is consumed; otherwise the parse fails at the current token with `what`.
  void expect(Tok kind, const std::string& what) {
    if (tok_.kind != kind) fail(what, tok_.position);
    advance();
  }

  // Views into the caller's texts; pos_ is the next byte to read, just past tok_.
  std::string_view src_;
  std::string_view operation_;
  size_t pos_ = 0;
  Token tok_;
  bool print_ = false;
  // depth_ and nodes_ are the counters DepthGuard and make check against kMaxDepth and kMaxNodes.
  int depth_ = 0;
  int nodes_ = 0;
};

}  // namespace

// A new Parser per call, so parses share no state.
NodePtr parse(std::string_view text, std::string_view operation, Dialect dialect) {
  return Parser(text, operation, dialect).parseAll();
}

}  // namespace noravik::expr
