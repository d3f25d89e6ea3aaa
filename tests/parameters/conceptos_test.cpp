/*
 * Tests that ACTUALIZACONCEPTOS adds the missing inventory concepts to Concepto.dbf. The fixture
 * creates one receivables row whose key is also a missing inventory key, plus one inventory row
 * that already exists. rows() then reads the file back through dbfread in Python, so the result is
 * judged by a separate reader.
 */
#include "parameters/conceptos.h"

#include "parameters_fixture.h"

namespace noravik::parameters {
namespace {

using namespace testing;

class ConceptosTest : public CompanyTest {
 protected:
  void SetUp() override {
    CompanyTest::SetUp();
    auto t = dbf::Table::create(datos() / "Concepto.dbf", {{"TIPO", 'C', 1, 0},
                                                           {"CLAVE", 'C', 2, 0},
                                                           {"DESCRIP", 'C', 20, 0},
                                                           {"MOVTO", 'C', 1, 0},
                                                           {"PUBLICO", 'L', 1, 0},
                                                           {"MODIFICA", 'L', 1, 0},
                                                           {"STATUS", 'C', 1, 0}});
    // "25" exists for the receivables ("C") but not for the inventory; "95" is already there.
    for (auto [tipo, clave] : {std::pair{"C", "25"}, {"I", "95"}}) {
      t->append();
      t->setValue("TIPO", std::string(tipo));
      t->setValue("CLAVE", std::string(clave));
    }
    t->close();
  }

  // Prints each record's fields joined by "|", with spaces stripped. Logical fields that were
  // never set print as None. A non-zero exit from Python fails the test and shows its output.
  std::string rows() const {
    const std::string script = R"(
import sys
from dbfread import DBF
for r in DBF(sys.argv[1]):
    print('|'.join(str(r[f]).strip() for f in ('TIPO', 'CLAVE', 'DESCRIP', 'MOVTO', 'PUBLICO', 'MODIFICA', 'STATUS')))
)";
    const auto r = noravik::testing::runCommand(
        {noravik::testing::systemPython(), "-c", script, (datos() / "Concepto.dbf").string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
  }
};

TEST_F(ConceptosTest, TheMissingInventoryConceptsAreAddedOnce) {
  // Two rows are added, because a key counts as present only for the same TIPO; the receivables
  // row with the same code does not block the inventory one. The second call adds none. The new
  // rows follow the existing ones in the order shown, with their descriptions, movement, flags and
  // status filled in.
  const auto first = ACTUALIZACONCEPTOS(datos());
  EXPECT_EQ(first.error, "");
  EXPECT_EQ(first.added, 2);
  EXPECT_EQ(ACTUALIZACONCEPTOS(datos()).added, 0);
  EXPECT_EQ(rows(),
            "C|25|||None|None|\n"
            "I|95|||None|None|\n"
            "I|25|ENTRADA DE SUCURSAL|E|True|False|A\n"
            "I|93|ENTREGA PROGRAMADA|S|False|False|A\n");
}

}  // namespace
}  // namespace noravik::parameters
