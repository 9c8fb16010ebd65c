// Capabilities (platform/platform.h) that no other contract suite covers: a
// backend that claims the clipboard or mode switching must deliver them.
// (displayCapture, windowCapture, globalWindowList, pointerLocation and
// inputInjection gate the capture, window-list and input suites.)
#include "contract_test.h"

namespace lumaric::contract {
namespace {

class ClaimsContract : public ContractTest {};

TEST_P(ClaimsContract, ClaimedClipboardReadsBackWhatWasWritten) {
  if (!caps().clipboard) GTEST_SKIP() << "the backend does not claim clipboard";
  Pasteboard& pb = os().pasteboard;
  const PasteboardItem item{{{pbtype::kString, "contract ✓ text"}, {"text/html", "<b>contract</b>"}}};
  pb.clearContents();
  ASSERT_TRUE(pb.writeItems({item}));
  EXPECT_TRUE(eventually([&] {
    auto items = pb.items();
    return items && items->size() == 1 && (*items)[0] == item;
  })) << "the written item does not read back";

  // Declared types take values; undeclared ones do not.
  pb.clearContents();
  pb.declareTypes({pbtype::kString});
  EXPECT_TRUE(pb.setString("declared value", pbtype::kString));
  EXPECT_FALSE(pb.setString("other value", "text/x-undeclared"));
  EXPECT_TRUE(eventually([&] {
    auto items = pb.items();
    return items && items->size() == 1 && (*items)[0] == PasteboardItem{{{pbtype::kString, "declared value"}}};
  }));
}

TEST_P(ClaimsContract, ClaimedModeSwitchingSwitchesTheMainDisplay) {
  if (!caps().modeSwitching) GTEST_SKIP() << "the backend does not claim modeSwitching";
  Displays& d = os().displays;
  uint32_t main = d.mainDisplay();
  auto current = d.currentMode(main);
  ASSERT_TRUE(current.has_value());
  auto modes = d.allModes(main, false);
  ASSERT_NE(std::find(modes.begin(), modes.end(), *current), modes.end()) << "the current mode is one of its modes";
  auto other = std::find_if(modes.begin(), modes.end(),
                            [&](const DisplayMode& m) { return m.usableForDesktopGUI && !(m == *current); });
  if (other == modes.end()) GTEST_SKIP() << "the main display has a single usable mode";
  ASSERT_EQ(d.switchMode(main, *other), 0);
  EXPECT_TRUE(eventually([&] { return d.currentMode(main) == *other; }));
  EXPECT_EQ(d.bounds(main).size(), (Size{other->width, other->height}));
  EXPECT_EQ(d.switchMode(main, *current), 0);
  EXPECT_TRUE(eventually([&] { return d.currentMode(main) == *current; }));
}

INSTANTIATE_CONTRACT(ClaimsContract);

}  // namespace
}  // namespace lumaric::contract
