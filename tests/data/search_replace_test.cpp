/*
 * Tests drive zDBFReplace over the six-row ARTICULO table built in SetUp. They check the counts it
 * returns, the rows it reports as problems, what it asks before changing key fields, and how it
 * walks rows through an index. Each test rereads the table with column() to see what was actually
 * written. keyUsesField, which decides whether a key expression names a field, is tested on its
 * own.
 */
#include "data/search_replace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dataset_fixture.h"

namespace {

using namespace noravik::data;
using noravik::data::testing::acceptAll;
using noravik::data::testing::DataSetTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class SearchReplaceTest : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    makeTable("ARTICULO",
              {{"CLAVE", 'C', 6, 0}, {"NOMBRE", 'C', 5, 0}, {"SALDO", 'N', 10, 2}, {"ACTIVO", 'L', 1, 0}},
              {{"1", "ABC", "0", true},
               {"2", "ABCD", "0", true},
               {"3", "XABC", "0", true},
               {"4", "A", "0", true},
               {"5", "AAAA", "0", true},
               {"6", "BBB", "0", true}});
    // Every table answers with one tag keyed on Upper(CLAVE), so CLAVE counts as part of a key and
    // needs confirmation, while NOMBRE does not.
    replacer.tagKeys = [](const std::string&) { return std::vector<std::string>{"Upper(CLAVE)"}; };
  }

  // Opens its own data set, so the values come from the stored rows and not from wherever the
  // test's data set was left.
  std::vector<std::string> column(const std::string& table, const std::string& field) {
    auto ds = open(table);
    std::vector<std::string> out;
    for (ds->GoTop(); !ds->Eof(); ds->Skip()) out.push_back(text(*ds, field));
    return out;
  }

  zDBFReplace replacer;
};

TEST_F(SearchReplaceTest, WholeValueAndInsideTextMatchAsTyped) {
  auto ds = open("ARTICULO");
  struct Case {
    bool inside;
    uint64_t matches;
  };
  // The match ignores the blanks around the search text. As a whole value, " ABC " matches only
  // "ABC" (1); inside the text it also finds "ABCD" and "XABC" (3). With no replacement text,
  // nothing changes.
  for (const Case& c : {Case{false, 1}, Case{true, 3}}) {
    ReplaceResult r = replacer.run({{ds, {"NOMBRE"}}}, {.search = " ABC ", .inside = c.inside});
    EXPECT_EQ(r.matches, c.matches) << "inside " << c.inside;
    EXPECT_EQ(r.replacements, 0u);
  }
  EXPECT_THAT(column("ARTICULO", "NOMBRE"), ElementsAre("ABC", "ABCD", "XABC", "A", "AAAA", "BBB"));
}

TEST_F(SearchReplaceTest, AToAbInsideTheTextChangesEveryMatchingRowOnceAndReportsWhatDoesNotFit) {
  auto ds = open("ARTICULO");
  std::vector<ReplaceProgress> shown;
  replacer.progress = [&](const ReplaceProgress& p) {
    shown.push_back(p);
    return true;
  };
  // The run starts on row 6 and must leave the data set there afterwards.
  ds->Goto(6);
  // "A" occurs in five names. "ABCD" becomes the five-letter "ABBCD" and fits, but "AAAA" would
  // need eight characters. So 5 matches give 4 replacements and one problem, on row 5.
  ReplaceResult r = replacer.run({{ds, {"NOMBRE"}}}, {.search = "A", .replaceWith = "AB", .inside = true});
  EXPECT_EQ(r.matches, 5u);
  EXPECT_EQ(r.replacements, 4u);
  // "AAAA" would become "ABABABAB", wider than the field: it stays whole and is reported.
  EXPECT_THAT(column("ARTICULO", "NOMBRE"), ElementsAre("ABBC", "ABBCD", "XABBC", "AB", "AAAA", "BBB"));
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].recno, 5u);
  EXPECT_THAT(r.problems[0].reason, HasSubstr("no cabe en el campo de 5"));
  EXPECT_EQ(ds->RecNo(), 6u);
  EXPECT_EQ(shown.back().matches, 5u);
  EXPECT_EQ(shown.back().recordMax, 6u);
  EXPECT_THAT(zDBFReplace::summary(r),
              HasSubstr("Se realizaron 4 reemplazos\r\n1 registros no se modificaron:"));
}

TEST_F(SearchReplaceTest, KeyFieldsAreChangedOnlyAfterConfirmation) {
  auto ds = open("ARTICULO");
  std::vector<std::string> asked;
  // Declining leaves CLAVE "1" as it is, and accepting turns it into "7". Each pass asks once, for
  // CLAVE only, with the one matching row.
  for (bool answer : {false, true}) {
    replacer.confirmKeyField = [&](const std::string& table, const std::string& field, uint64_t rows) {
      asked.push_back(table + "." + field + ":" + std::to_string(rows));
      return answer;
    };
    ReplaceResult r = replacer.run({{ds, {"CLAVE", "NOMBRE"}}}, {.search = "1", .replaceWith = "7"});
    EXPECT_EQ(r.replacements, answer ? 1u : 0u);
  }
  EXPECT_THAT(asked, ElementsAre("ARTICULO.CLAVE:1", "ARTICULO.CLAVE:1"));
  EXPECT_EQ(column("ARTICULO", "CLAVE").front(), "7");

  // Without an answer function the user is asked, "&No" preselected.
  auto answers = noravik::foundation::ScopedMsgAnswers::answering([](const noravik::foundation::MsgRequest&) {
    return noravik::foundation::MsgAnswer{2, {}};
  });
  replacer.confirmKeyField = nullptr;
  EXPECT_EQ(replacer.run({{ds, {"CLAVE"}}}, {.search = "7", .replaceWith = "8"}).replacements, 0u);
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_THAT(answers.asked()[0].text, HasSubstr("El campo CLAVE de ARTICULO forma parte de la llave"));
  EXPECT_EQ(answers.asked()[0].defaultOption, 2);
}

TEST_F(SearchReplaceTest, ARowLockedElsewhereIsReportedAndTheOthersChange) {
  auto answers = acceptAll();
  source->nTimeOut = 1;
  auto ds = open("ARTICULO");
  auto other = ds->Clone();
  // The clone holds a lock on row 1. Of the three names containing "ABC", only rows 2 and 3 change
  // and row 1 is reported.
  ASSERT_TRUE(other->RecLock(1));
  ReplaceResult r = replacer.run({{ds, {"NOMBRE"}}}, {.search = "ABC", .replaceWith = "Z", .inside = true});
  EXPECT_EQ(r.replacements, 2u);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].recno, 1u);
  other->RecUnLock(1);
  EXPECT_THAT(column("ARTICULO", "NOMBRE"), ElementsAre("ABC", "ZD", "XZ", "A", "AAAA", "BBB"));
}

TEST_F(SearchReplaceTest, AToAbInAnIndexedFieldVisitsRowsByTheKeyAndChangesEachOnce) {
  auto ds = open("ARTICULO");
  replacer.tagKeys = [](const std::string&) { return std::vector<std::string>{"NOMBRE"}; };
  replacer.confirmKeyField = [](const std::string&, const std::string&, uint64_t) { return true; };
  struct Case {
    bool inside;
    uint64_t replacements;
    std::vector<std::string> after;
  };
  // By the index only the rows whose key starts with the text are visited: "XABC" is not.
  for (const Case& c : {Case{false, 1, {"ABC", "ABCD", "XABC", "AB", "AAAA", "BBB"}},
                        Case{true, 3, {"ABBC", "ABBCD", "XABC", "ABB", "AAAA", "BBB"}}}) {
    ReplaceResult r = replacer.run(
        {{ds, {"NOMBRE"}}},
        {.search = "A", .replaceWith = "AB", .inside = c.inside, .useIndex = true, .indexField = "NOMBRE"});
    EXPECT_EQ(r.replacements, c.replacements) << c.inside;
    EXPECT_EQ(column("ARTICULO", "NOMBRE"), c.after) << c.inside;
  }
  EXPECT_EQ(ds->OrdSetFocus(), "");  // the data set's own order is back
}

// Field names match regardless of case and only as whole words; a name inside a quoted literal
// does not count.
TEST(KeyUsesFieldTest, FindsWholeNamesOutsideLiterals) {
  EXPECT_TRUE(keyUsesField("Upper(Serie)+Folio", "FOLIO"));
  EXPECT_TRUE(keyUsesField("SERIE+STR(FOLIO,10)", "serie"));
  EXPECT_FALSE(keyUsesField("SERIES+FOLIOS", "SERIE"));
  EXPECT_FALSE(keyUsesField("'SERIE'+CLAVE", "SERIE"));
}

}  // namespace
