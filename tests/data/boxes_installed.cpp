// The data layer tells the user things through the hooks the boxes install at start-up; the tests
// install them as the program does, and answer the boxes with ScopedMsgAnswers.
#include <gtest/gtest.h>

#include "foundation/boxes/message_box.h"

namespace {

class BoxesInstalled : public ::testing::Environment {
 public:
  void SetUp() override { noravik::foundation::installMessageBoxHook(); }
};

[[maybe_unused]] ::testing::Environment* const boxes =
    ::testing::AddGlobalTestEnvironment(new BoxesInstalled);

}  // namespace
