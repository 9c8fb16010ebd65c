// The contract suite's entry: like gtest_main, but the program also runs the
// backends' guard processes (platform/linux/guard_process.h), which are the
// running executable started again with a role argument, as the helper does.
// So a backend's claims that need a guard (a mode switch for the life of the
// process) are checked for real here.
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/guard_process.h"
#include "platform/wlroots/wlroots_guards.h"
#include "platform/x11/x11_guard_roles.h"

int main(int argc, char** argv) {
  using namespace lumaric;
  std::vector<const guard::Role*> roles(x11GuardRoles().begin(), x11GuardRoles().end());
  roles.insert(roles.end(), wlrootsGuardRoles().begin(), wlrootsGuardRoles().end());
  if (auto status = guard::dispatch(argc, argv, roles)) return *status;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
