/*
 * Tests compiling and evaluating expressions against in-memory test tables. The fixture pins the
 * clock and relates two TestTables, then runs a list of cases through Expression::compile and
 * evaluate. Each case checks either the value it gives or that an ExpressionError names the text,
 * the fault and the operation. Other tests cover conditions that follow the current record,
 * dependsOnToday, built trees rendered back to source, added function registries with the
 * side-effect rule, and the print dialect. The print dialect runs on a PrintRecord whose self
 * object answers a counting message.
 */
#include "platform/expr/expression.h"

#include <gtest/gtest.h>

#include "platform/expr/functions.h"
#include "test_record.h"

namespace noravik::expr {
namespace {

using core::Date;
using core::Decimal;
using core::Value;
using testing::TestTable;

// A text with either its expected value or an error fragment. Error cases pass {} as the value,
// and it is never compared.
struct Case {
  const char* text;
  Value expected;
  const char* error = nullptr;  // part of the error's description, when the text must fail
};

// Builds exact decimals from their written text, so expectations such as 150.50 involve no binary
// floating point.
Value number(const char* text) {
  return Decimal::fromText(text);
}

class ExpressionTest : public ::testing::Test {
 protected:
  // The fixed clock makes today 14 December 2026 for Date(). scoped_ installs that clock and is
  // built from clock_, so clock_ must stay declared first, as the member order has it.
  ExpressionTest()
      : clock_(core::Timestamp(2026, 12, 14, 9, 30, 5)),
        scoped_(clock_),
        clientes_("Clientes", {{"CLAVE", "00012"}, {"NOMBRE", "Ávila Ñandú"}}),
        facturas_("Facturas", {{"CLAVE", "00012"},
                               {"NOMBRE", "Peña Núñez  "},
                               {"STATUS", "A"},
                               {"SALDO", number("150.50")},
                               {"FECHA", Date(2026, 3, 5)},
                               {"VACIA", Date()},
                               {"ACTIVO", true},
                               {"MOMENTO", core::Timestamp(2026, 3, 5, 17, 4, 9, 250)}}) {
    // Relating the tables makes Clientes reachable as an alias from Facturas, which the Clientes->
    // cases need.
    facturas_.relate(clientes_);
  }

  core::FixedClock clock_;
  core::ScopedClock scoped_;
  TestTable clientes_;
  TestTable facturas_;
};

TEST_F(ExpressionTest, EvaluatesTheLanguage) {
  const Case cases[] = {
      // Comparisons of texts: "=" is inexact, "==" exact, the collation puts accented letters after theirs.
      {"\"ABC\" = \"AB\"", true},
      {"\"AB\" = \"ABC\"", false},
      {"\"ABC\" == \"AB\"", false},
      {"\"ABC\" != \"AB\"", false},
      {"'ABC' <> 'ABD'", true},
      {"\"ABC\" # \"ABC\"", false},
      {"\"X\" = \"\"", true},
      {"Status == \"A \"", false},
      {"\"A\" < \"Á\" .and. \"Á\" < \"B\"", true},
      {"\"NZ\" < \"Ñ\" .AND. \"Ñ\" < \"O\"", true},
      {"\"AB\" < \"ABC\"", true},
      {"\"ABC\" > \"AB\"", false},
      {"\"ab\" $ \"xaby\"", true},
      {"\"\" $ \"abc\"", false},
      {"\"AB\" $ \"xaby\"", false},
      // Fields and names in any case, text functions.
      {"upper(nombre)", "PEÑA NÚÑEZ  "},
      {"UPPER(\"straße\")", "STRAßE"},
      {"Lower(\"ÑANDÚ\")", "ñandú"},
      {"Alltrim(Nombre)", "Peña Núñez"},
      {"Trim(\"  a  \") + \"|\"", "  a|"},
      {"LTrim(\"  a  \") + \"|\"", "a  |"},
      {"Left(nombre, 4)", "Peña"},
      {"SubStr(Nombre, 6, 5)", "Núñez"},
      {"Substr(\"abcdef\", 2)", "bcdef"},
      {"SUBSTR(\"abcdef\", -2)", "ef"},
      {"Right(\"abcdef\", 2)", "ef"},
      {"Len(Nombre)", 12},
      {"At(\"ñ\", Nombre)", 3},
      {"At(\"x\", Nombre)", 0},
      {"PadL(\"7\", 3, \"0\") + PadR(\"ab\", 4) + \"|\"", "007ab  |"},
      {"Replicate(\"-\", 3) + Space(2) + \"|\"", "---  |"},
      {"Clave + Status", "00012A"},
      {"\"ab  \" - \"cd\"", "abcd  "},
      // Dates.
      {"DtoS(Fecha)", "20260305"},
      {"DToS(Vacia)", "        "},
      {"Dtos(VACIA) + Clave", "        00012"},
      {"DtoC(Fecha)", "05/03/2026"},
      {"CtoD(\"31/12/2026\")", Date(2026, 12, 31)},
      {"CToD(\"31/02/2026\")", Date()},
      {"Year(Date())", 2026},
      {"Year(Fecha) == Year(Date())", true},
      {"Month(Fecha) + Day(Fecha)", 8},
      {"Fecha + 30", Date(2026, 4, 4)},
      {"Fecha - StoD(\"20260301\")", 4},
      {"HB_TToS(Momento)", "20260305170409250"},
      {"hb_ttoc(Momento)", "05/03/2026 17:04:09.250"},
      // Numbers are exact decimals.
      {"Saldo * 2 - 1", number("300.00")},
      {"1 + 2 * 3", 7},
      {"(1 + 2) * 3", 9},
      {"10 / 4", number("2.5")},
      {"7 % 3", 1},
      {"2 ** 3 + 2 ^ 2", 12},
      {"-Saldo + +1", number("-149.50")},
      {"Saldo == 150.5 .AND. Saldo = 150.50", true},
      {"Val(\"12.5abc\") + 1", number("13.5")},
      {"Str(Saldo, 10, 2)", "    150.50"},
      {"Str(12)", "        12"},
      {"StrZero(7, 5)", "00007"},
      {"StrZero(-5, 4)", "-005"},
      {"StrZero(Saldo, 8, 1)", "000150.5"},
      {"Round(2.675, 2) + Int(-1.9) + Abs(-1)", number("2.68")},
      {"Max(3, 5) + Min(3, 5)", 8},
      // Logic: "!" binds looser than comparisons, .AND. tighter than .OR.
      {".t. .and. .F. .or. .T.", true},
      {".NOT. .F. .And. !.f.", true},
      {"!Saldo > 200", true},
      {"!Empty(Vacia) .OR. Empty(\"   \") .and. Empty(0)", true},
      {"!Deleted() .AND. Status == \"A\"", true},
      {"Activo .AND. RecNo() == 7", true},
      {"iif(Saldo > 100, \"alto\", \"bajo\")", "alto"},
      {"IIF(.T., 1, 1 / 0)", 1},
      {"If(.F., 1 / 0, 2)", 2},
      // Related tables and the table's own alias.
      {"clientes->nombre", "Ávila Ñandú"},
      {"CLIENTES->(Upper(Nombre)) + Facturas->Status", "ÁVILA ÑANDÚA"},
      {"FIELD->clave == Clientes->Clave", true},
      // Errors: each names the expression and what is wrong.
      {"Saldo + \"x\"", {}, "tipos incompatibles: N + C"},
      {"Nombre $ 5", {}, "tipos incompatibles"},
      {"Fecha = \"20260305\"", {}, "tipos incompatibles: D = C"},
      {"1 / 0", {}, "división entre cero"},
      {"Foo(1)", {}, "la función Foo no existe"},
      {"Upper()", {}, "la función Upper necesita 1 parámetros y recibió 0"},
      {"SubStr(\"a\", 1, 2, 3)", {}, "2 a 3 parámetros"},
      {"Upper(Saldo)", {}, "Upper: el parámetro 1 debe ser texto"},
      {"DtoS(Nombre)", {}, "DtoS: el parámetro 1 debe ser fecha"},
      {"NoExiste + 1", {}, "el campo NoExiste no existe en Facturas"},
      {"Otra->Campo", {}, "el alias Otra no está relacionado con Facturas"},
      {"Clientes->Saldo", {}, "el campo Saldo no existe en Clientes"},
      {"\"abc", {}, "falta cerrar el texto (posición 1)"},
      {"(1 + 2", {}, "falta \")\""},
      {"1 +", {}, "termina antes de tiempo"},
      {"   ", {}, "la expresión está vacía"},
      {"Saldo Saldo", {}, "sobra texto después de la expresión (posición 7)"},
      {".X. = 1", {}, "carácter no reconocido '.'"},
      {"Saldo := 1", {}, "carácter no reconocido ':'"},
      {"Nombre € 1", {}, "carácter no reconocido '€'"},
      {"Iif(Saldo, 1, 2)", {}, "Iif necesita un valor lógico"},
      {"Saldo .AND. .T.", {}, ".AND. necesita un valor lógico"},
      {"StrZero(123456, 3)", {}, "no cabe en 3"},
      {"2 ^ 0.5", {}, "exponente no admitido"},
  };
  // Every error must carry this operation name, which the failing cases check below.
  CompileOptions options;
  options.operation = "Prueba";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.error) {
      // Some errors come from compile (parse errors, unknown fields or functions) and others from
      // evaluate (division by zero, StrZero overflow). Both calls sit inside the try, so reaching
      // ADD_FAILURE means neither one threw.
      try {
        Expression e = Expression::compile(c.text, facturas_, options);
        e.evaluate(facturas_);
        ADD_FAILURE() << "no error";
      } catch (const ExpressionError& e) {
        EXPECT_NE(e.description().find(c.error), std::string::npos) << e.description();
        EXPECT_NE(e.description().find(c.text), std::string::npos) << e.description();
        EXPECT_EQ(e.operation(), "Prueba");
      }
      continue;
    }
    // A case that should succeed but throws is reported with its description, and the loop carries
    // on with the remaining cases.
    try {
      const Value v = Expression::compile(c.text, facturas_, options).evaluate(facturas_);
      EXPECT_EQ(v, c.expected) << v.toDisplay() << " (" << v.typeLetter() << ") instead of "
                               << c.expected.toDisplay();
    } catch (const core::Error& e) {
      ADD_FAILURE() << e.description();
    }
  }
}

TEST_F(ExpressionTest, ConditionsFollowTheCurrentRecord) {
  // Compiled once and tested three times: each test reads the record's current deleted flag and
  // SALDO, not their values at compile time.
  const Expression active = Expression::compile("!Deleted() .AND. Saldo > 0.00", facturas_);
  EXPECT_TRUE(active.test(facturas_));
  facturas_.setDeleted(true);
  EXPECT_FALSE(active.test(facturas_));
  facturas_.setDeleted(false);
  // With SALDO at 0, "Saldo > 0.00" fails even though the record is no longer deleted.
  facturas_.set("SALDO", Decimal(0));
  EXPECT_FALSE(active.test(facturas_));
  // A condition must give a logical value.
  EXPECT_THROW(Expression::compile("Saldo", facturas_).test(facturas_), ExpressionError);
}

TEST_F(ExpressionTest, TellsWhichKeysDependOnToday) {
  // Date() in the text makes the first key depend on today. The second key reads only fields.
  EXPECT_TRUE(
      Expression::compile("!Deleted() .AND. Year(Fecha) == Year(date())", facturas_).dependsOnToday());
  EXPECT_FALSE(Expression::compile("Clave + DtoS(Fecha)", facturas_).dependsOnToday());
}

TEST_F(ExpressionTest, BuiltTreesRenderAsSourceOfTheSameMeaning) {
  // Literals with both kinds of quote, negative numbers and dates survive a trip through source text.
  const NodePtr tree =
      allOf(binary(Op::Equal, field("NOMBRE"), literal("it's \"x\"")),
            binary(Op::Less, literal(Decimal(-3)), call("Year", {literal(Date(2026, 1, 2))})));
  // bind takes an already built tree. Its text() must compile back to an expression that tests the
  // same on both contents of NOMBRE.
  const Expression built = Expression::bind(tree, facturas_);
  const Expression reparsed = Expression::compile(built.text(), facturas_);
  // With NOMBRE as "Peña Núñez  ", the equality fails, while -3 < 2026 holds either way. After the
  // change, the longer field passes because "=" is the inexact comparison, as in "ABC" = "AB".
  EXPECT_FALSE(built.test(facturas_));
  facturas_.set("NOMBRE", "it's \"x\" and more");
  EXPECT_TRUE(built.test(facturas_));
  EXPECT_TRUE(reparsed.test(facturas_));
}

TEST_F(ExpressionTest, OtherLanguagesExtendTheFunctionsWithoutReachingTheTableEngine) {
  // Additions go to a copy: the later find on a fresh standard() returns null, and compiling Doble
  // without this registry fails.
  FunctionRegistry printing = FunctionRegistry::standard();
  int calls = 0;
  // The fourth argument marks the function as free of side effects. Contar is not, so options that
  // keep the default rule reject it at compile time, while Doble is accepted.
  printing.add(Function{"Contar", 0, 0, false, [&](const CallContext&) { return Value(++calls); }});
  printing.add(Function{"Doble", 1, 1, true,
                        [](const CallContext& c) { return Value(numberArg(c, 0, "Doble") * Decimal(2)); }});

  CompileOptions table;
  table.functions = &printing;
  EXPECT_EQ(Expression::compile("Doble(Saldo)", facturas_, table).evaluate(facturas_),
            Value(number("301.00")));
  EXPECT_THROW(Expression::compile("Contar() > 0", facturas_, table), ExpressionError);

  // The copy keeps the extended registry and lifts the side-effect rule. calls is still 0 because
  // the earlier "Contar() > 0" threw at compile time, so "Contar() + Contar()" gives 1 + 2 = 3.
  CompileOptions print = table;
  print.sideEffectFree = false;
  EXPECT_EQ(Expression::compile("Contar() + Contar()", facturas_, print).evaluate(facturas_), Value(3));
  EXPECT_EQ(FunctionRegistry::standard().find("Contar"), nullptr);
  EXPECT_THROW(Expression::compile("Doble(1)", facturas_), ExpressionError);
}

// The print formats' dialect: oSelf and a leading ":" speak to the current object, records answer
// their members, arrays index from 1, NIL stands for what is missing. A record of the test answers its
// members and a "Siguiente" message that counts, so the order of evaluation shows.
class PrintRecord : public TestTable {
 public:
  // Self holds a document with a folio and a two-item array, a counter at 0, and a Doble block.
  // Doble returns twice a number argument, or NIL when the argument is missing or not a number.
  // The oLine field holds line_, whose nImporte of 12.5 the oLine cases read.
  PrintRecord() : TestTable("Formato", {{"oLine", Value()}}) {
    auto doc = std::make_shared<core::Object>();
    doc->set("cFolio", "A-17");
    doc->set("aConceptos", Value::array({Value("uno"), Value("dos")}));
    self_->set("oDocumento", Value(doc));
    self_->set("nSiguiente", 0);
    self_->set("Doble", Value::block([](const std::vector<Value>& a) {
                 return a.empty() || !a[0].isNumber() ? Value() : Value(a[0].asNumber() * Decimal(2));
               }));
    set("oLine", Value(line_));
    line_->set("nImporte", number("12.5"));
  }
  Value self() const override { return selfValue_; }
  Value send(const Value& target, std::string_view name, std::span<const Value> args,
             bool message) const override {
    // Only "Siguiente" sent to this record's own self object is intercepted, matched in any letter
    // case. It adds 1 to nSiguiente and returns the new value; every other message goes to
    // Record::send.
    if (target.isObject() && target.objectPtr() == selfValue_.objectPtr() &&
        core::asciiUpper(name) == "SIGUIENTE") {
      const Value next = self_->get("nSiguiente").asNumber() + Decimal(1);
      self_->set("nSiguiente", next);
      return next;
    }
    return Record::send(target, name, args, message);
  }

 private:
  // self_ must be declared before selfValue_, because selfValue_ is initialized from it.
  std::shared_ptr<core::Object> self_ = std::make_shared<core::Object>();
  Value selfValue_{self_};
  std::shared_ptr<core::Object> line_ = std::make_shared<core::Object>();
};

TEST(PrintDialect, EvaluatesObjectsMessagesArraysAndNil) {
  PrintRecord r;
  CompileOptions print;
  print.dialect = Dialect::Print;
  // The counter makes the order of evaluation visible: the Str case reads 1, 2 and 3 left to
  // right, giving "123". The parenthesized list evaluates every item, moving the counter on to 5,
  // and gives its last item, 'fin'.
  const Case cases[] = {
      {"oSelf:oDocumento:cFolio", Value("A-17")},
      {":oDocumento:CFOLIO + '/' + OSELF:oDocumento:aConceptos[2]", Value("A-17/dos")},
      {"{1, 'a', {2}}[3][1]", Value(2)},
      {"Empty({}) .AND. !Empty(:oDocumento:aConceptos)", Value(true)},
      {":Doble(oLine:nImporte)", Value(number("25.0"))},
      {":Doble()", Value()},
      {"__ObjSendMsg(oSelf, 'Doble', 4)", Value(8)},
      {"__ObjSendMsg( oSelf, 'Doble', )", Value()},
      {"Str(:Siguiente, 1) + Str(:Siguiente, 1) + Str(:Siguiente, 1)", Value("123")},
      {"(:Siguiente, :Siguiente, 'fin')", Value("fin")},
      {"oLine:nFalta", Value(), "No existe el miembro nFalta"},
      {"NIL == NIL .AND. oLine != NIL .AND. !(1 = NIL)", Value(true)},
      {"IIF(oLine:nImporte > 10, 'alto', 'bajo')", Value("alto")},
      {":oDocumento:aConceptos[3]", Value(), "índice fuera de rango"},
      {"'x':Len", Value(), "no se puede enviar"},
      {":cFolio:", Value(), "se esperaba un nombre"},
      {"__ObjSendMsg(oSelf)", Value(), "__ObjSendMsg necesita"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A case that throws must have an error fragment. A case that succeeds must have none, and its
    // tree must give the same text after being rendered, reparsed in the print dialect and
    // rendered again.
    try {
      const Expression e = Expression::compile(c.text, r, print);
      const Value v = e.evaluate(r);
      EXPECT_EQ(c.error, nullptr) << "no error";
      EXPECT_EQ(v, c.expected) << v.toDisplay();
      // A tree renders to source that reads the same way.
      EXPECT_EQ(toSource(*parse(toSource(*e.tree()), {}, Dialect::Print)), toSource(*e.tree()));
    } catch (const core::Error& e) {
      ASSERT_NE(c.error, nullptr) << e.description();
      EXPECT_NE(e.description().find(c.error), std::string::npos) << e.description();
    }
  }
}

TEST(PrintDialect, KeysAndFiltersKeepTheTableLanguage) {
  // Without print options the same record compiles in the table language. That language rejects a
  // leading colon, sends to objects, array literals, empty arguments and parenthesized lists.
  PrintRecord r;
  for (const char* text : {":oDocumento", "oLine:nImporte", "{1}", "f(1,)", "(1, 2)"})
    EXPECT_THROW(Expression::compile(text, r), ExpressionError) << text;
  // Without the print dialect, oSelf and NIL are plain names: here, fields that do not exist.
  EXPECT_THROW(Expression::compile("oSelf", r), ExpressionError);
  EXPECT_THROW(Expression::compile("NIL", r), ExpressionError);
}

}  // namespace
}  // namespace noravik::expr
