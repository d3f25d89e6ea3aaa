// The check must stay on in release builds, where NDEBUG is set: set it here whatever the build says.
#ifndef NDEBUG
#define NDEBUG
#endif

#include "platform/core/check.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/error.h"

namespace noravik::core {
namespace {

TEST(Check, AHeldRuleIsEvaluatedOnceAndLetsTheWorkGoOn) {
  int evaluations = 0;
  NORAVIK_CHECK(++evaluations == 1);
  NORAVIK_CHECK(++evaluations == 2, "with a detail");
  EXPECT_EQ(evaluations, 2);
}

TEST(Check, ABrokenRuleStopsNamingFileLineConditionAndDetail) {
  const int folio = 0;
  unsigned line = 0;
  try {
    line = __LINE__ + 1;
    NORAVIK_CHECK(folio > 0, "el folio se toma bajo el candado: " + std::to_string(folio));
    FAIL() << "the check let a broken rule pass";
  } catch (const BrokenInvariant& e) {
    EXPECT_EQ(e.expression(), "folio > 0");
    EXPECT_EQ(e.file(), "tests/platform/core/check_test.cpp");
    EXPECT_EQ(e.line(), line);
    EXPECT_EQ(std::string(e.what()),
              "Falla interna del programa: no se cumple «folio > 0» "
              "(tests/platform/core/check_test.cpp:" +
                  std::to_string(line) + "): el folio se toma bajo el candado: 0");
  }
}

TEST(Check, ABrokenRuleIsNotTakenForAnOrdinaryError) {
  // Handlers that report an Error and carry on must not swallow a fault of the program.
  bool caughtAsError = false;
  EXPECT_THROW(
      {
        try {
          NORAVIK_CHECK(1 + 1 == 3);
        } catch (const Error&) {
          caughtAsError = true;
        }
      },
      std::logic_error);
  EXPECT_FALSE(caughtAsError);
}

}  // namespace
}  // namespace noravik::core
