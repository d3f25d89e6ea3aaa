/*
 * Checks that rightGranted and currentUserIsSupervisor answer false when no rights object is
 * installed or when the installed one throws while checking. FixedRights grants only right 7 and
 * throws on every check when built as failing.
 */
#include "ui/user_rights.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace noravik::ui {
namespace {

class FixedRights : public UserRights {
 public:
  explicit FixedRights(bool failing) : failing_(failing) {}
  std::string userName() const override { return "CAJA"; }
  int level() const override { return 2; }
  bool isSupervisor() const override {
    if (failing_) throw std::runtime_error("archivo ilegible");
    return false;
  }
  bool itemEnabled(int right) const override {
    if (failing_) throw std::runtime_error("archivo ilegible");
    return right == 7;
  }

 private:
  bool failing_;
};

TEST(UserRights, NoneInstalledOrFailingDeniesEverything) {
  installUserRights(nullptr);
  EXPECT_FALSE(rightGranted(7));
  EXPECT_FALSE(currentUserIsSupervisor());

  installUserRights(std::make_shared<FixedRights>(false));
  EXPECT_TRUE(rightGranted(7));
  EXPECT_FALSE(rightGranted(8));

  installUserRights(std::make_shared<FixedRights>(true));
  EXPECT_FALSE(rightGranted(7));
  EXPECT_FALSE(currentUserIsSupervisor());
  // Leaves no rights installed for later tests.
  installUserRights(nullptr);
}

}  // namespace
}  // namespace noravik::ui
