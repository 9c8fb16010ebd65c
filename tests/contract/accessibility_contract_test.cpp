// The accessibility seam's contract, on every backend that claims
// caps.accessibility and can start an application with a tree: the
// application element by process id, roles and attribute types, positions
// inside the window's frame, the element at a point, the window number, focus
// set and read back, a press, a process without a tree, and an application
// that stopped answering.
#include "contract_test.h"

namespace lumaric::contract {
namespace {

class AccessibilityContract : public ContractTest {
 protected:
  void SetUp() override {
    ContractTest::SetUp();
    if (!caps().accessibility) GTEST_SKIP() << "the backend claims no accessibility";
    app = backend->openAccessibleApp();
    if (!app) GTEST_SKIP() << "the backend cannot start an application with a tree";
  }
  void TearDown() override {
    if (app) backend->pauseApp(app->pid, false);
    ContractTest::TearDown();
  }

  Accessibility& ax() { return os().ax; }
  AxElement appElement() { return ax().applicationElement(app->pid); }

  std::optional<AxValue> attr(const AxElement& el, const char* name) {
    AxResult r = ax().copyAttribute(el, name);
    if (r.err != AxError::Success) return std::nullopt;
    return r.value;
  }
  std::string str(const AxElement& el, const char* name) {
    auto v = attr(el, name);
    const std::string* s = v ? v->get<std::string>() : nullptr;
    return s ? *s : "";
  }
  std::vector<AxElement> elements(const AxElement& el, const char* name) {
    std::vector<AxElement> out;
    auto v = attr(el, name);
    if (const AxArray* a = v ? v->get<AxArray>() : nullptr)
      for (const auto& i : *a)
        if (const AxElement* e = i.get<AxElement>()) out.push_back(*e);
    return out;
  }
  std::optional<Rect> frame(const AxElement& el) {
    auto p = attr(el, "AXPosition"), s = attr(el, "AXSize");
    const Point* pt = p ? p->get<Point>() : nullptr;
    const Size* sz = s ? s->get<Size>() : nullptr;
    if (!pt || !sz) return std::nullopt;
    return Rect{pt->x, pt->y, sz->width, sz->height};
  }
  // The window element with the application's window number.
  std::optional<AxElement> window() {
    for (const auto& w : elements(appElement(), "AXWindows"))
      if (ax().windowNumber(w) == app->window) return w;
    return std::nullopt;
  }
  // The "OK" button, found by a bounded walk of the window's children.
  std::optional<AxElement> button() {
    auto w = window();
    if (!w) return std::nullopt;
    std::vector<AxElement> todo{*w};
    for (int visited = 0; !todo.empty() && visited < 500; ++visited) {
      AxElement e = todo.back();
      todo.pop_back();
      if (str(e, "AXRole") == "AXButton" && str(e, "AXTitle") == "OK") return e;
      for (const auto& k : elements(e, "AXChildren")) todo.push_back(k);
    }
    return std::nullopt;
  }

  std::optional<ContractBackend::AxApp> app;
};

TEST_P(AccessibilityContract, TheApplicationElementOfAProcessHasItsWindow) {
  AxElement el = appElement();
  EXPECT_EQ(str(el, "AXRole"), "AXApplication");
  EXPECT_FALSE(str(el, "AXTitle").empty());
  auto w = window();
  ASSERT_TRUE(w) << "no window element with number " << app->window;
  EXPECT_EQ(str(*w, "AXRole"), "AXWindow");
  // The window's frame is the desktop's frame of that window.
  auto f = frame(*w);
  ASSERT_TRUE(f);
  Rect desk = backend->frameOf(app->window);
  EXPECT_NEAR(f->x, desk.x, 1);
  EXPECT_NEAR(f->y, desk.y, 1);
  EXPECT_NEAR(f->width, desk.width, 1);
  EXPECT_NEAR(f->height, desk.height, 1);
  auto names = ax().attributeNames(*w);
  ASSERT_TRUE(names);
  EXPECT_NE(std::find(names->begin(), names->end(), "AXRole"), names->end());
}

TEST_P(AccessibilityContract, AttributesHaveTheirTypesAndPositionsLieInTheWindow) {
  auto b = button();
  ASSERT_TRUE(b);
  auto enabled = attr(*b, "AXEnabled");
  ASSERT_TRUE(enabled);
  EXPECT_TRUE(enabled->is<bool>());
  auto kids = attr(*b, "AXChildren");
  ASSERT_TRUE(kids);
  EXPECT_TRUE(kids->is<AxArray>());
  auto parent = attr(*b, "AXParent");
  EXPECT_TRUE(Accessibility::asElement(parent));
  auto f = frame(*b);
  ASSERT_TRUE(f);
  Rect desk = backend->frameOf(app->window);
  EXPECT_GT(f->width, 0);
  EXPECT_GT(f->height, 0);
  EXPECT_TRUE(f->x >= desk.x && f->y >= desk.y && f->x + f->width <= desk.x + desk.width &&
              f->y + f->height <= desk.y + desk.height);
  // Unknown attributes are unsupported, not empty.
  EXPECT_EQ(ax().copyAttribute(*b, "AXNoSuchAttribute").err, AxError::AttributeUnsupported);
  // Several at once answer as one by one, in the order asked.
  const std::vector<std::string> names = {"AXSize",    "AXRole",     "AXNoSuchAttribute", "AXTitle",
                                          "AXEnabled", "AXPosition", "AXChildren"};
  std::vector<AxResult> all = ax().copyAttributes(*b, names);
  ASSERT_EQ(all.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    AxResult one = ax().copyAttribute(*b, names[i]);
    EXPECT_EQ(all[i].err, one.err) << names[i];
    ASSERT_EQ(all[i].value.has_value(), one.value.has_value()) << names[i];
    if (!one.value) continue;
    EXPECT_EQ(all[i].value->v.index(), one.value->v.index()) << names[i];
    if (auto* t = one.value->get<std::string>()) EXPECT_EQ(*all[i].value->get<std::string>(), *t) << names[i];
    if (auto* pt = one.value->get<Point>()) EXPECT_EQ(*all[i].value->get<Point>(), *pt);
    if (auto* sz = one.value->get<Size>()) EXPECT_EQ(*all[i].value->get<Size>(), *sz);
    if (auto* on = one.value->get<bool>()) EXPECT_EQ(*all[i].value->get<bool>(), *on);
    if (auto* a = one.value->get<AxArray>()) EXPECT_EQ(all[i].value->get<AxArray>()->size(), a->size());
  }
}

TEST_P(AccessibilityContract, TheElementAtAPointIsTheDeepestThere) {
  auto b = button();
  ASSERT_TRUE(b);
  auto f = frame(*b);
  ASSERT_TRUE(f);
  auto hit = ax().elementAtPosition(appElement(), float(f->x + f->width / 2), float(f->y + f->height / 2));
  ASSERT_TRUE(hit);
  EXPECT_EQ(str(*hit, "AXRole"), "AXButton");
  EXPECT_EQ(str(*hit, "AXTitle"), "OK");
  Rect desk = backend->frameOf(app->window);
  EXPECT_FALSE(ax().elementAtPosition(appElement(), float(desk.x + desk.width + 40), float(desk.y + 10)));
}

TEST_P(AccessibilityContract, FocusSetIsReadBackAndPressReachesTheApplication) {
  auto b = button();
  ASSERT_TRUE(b);
  EXPECT_EQ(ax().isSettable(*b, "AXFocused"), std::optional<bool>(true));
  EXPECT_EQ(ax().setAttribute(*b, "AXFocused", AxValue{true}), AxError::Success);
  EXPECT_TRUE(eventually([&] {
    auto focused = attr(appElement(), "AXFocusedUIElement");
    const AxElement* e = Accessibility::asElement(focused);
    return e && str(*e, "AXRole") == "AXButton";
  }));
  EXPECT_EQ(ax().performAction(*b, "AXPress"), AxError::Success);
  EXPECT_TRUE(eventually([&] { return backend->pressesOf(app->pid) == 1; }));
  EXPECT_EQ(ax().performAction(*b, "AXNoSuchAction"), AxError::ActionUnsupported);
}

TEST_P(AccessibilityContract, AProcessWithoutATreeCannotComplete) {
  AxElement none = ax().applicationElement(999999);
  ASSERT_TRUE(none);
  EXPECT_EQ(ax().copyAttribute(none, "AXRole").err, AxError::CannotComplete);
  EXPECT_FALSE(ax().attributeNames(none));
  EXPECT_FALSE(ax().elementAtPosition(none, 300, 200));
  EXPECT_NE(ax().performAction(none, "AXPress"), AxError::Success);
}

TEST_P(AccessibilityContract, AStoppedApplicationFailsEachCallAndIsAnsweredAgainOnceResumed) {
  auto b = button();
  ASSERT_TRUE(b);
  backend->pauseApp(app->pid, true);
  // Whatever asks the application gives up (values a backend keeps from
  // before may still answer).
  EXPECT_EQ(ax().copyAttribute(*b, "AXPosition").err, AxError::CannotComplete);
  std::vector<AxResult> several = ax().copyAttributes(*b, {"AXPosition", "AXChildren"});
  ASSERT_EQ(several.size(), 2u);
  EXPECT_EQ(several[0].err, AxError::CannotComplete);
  EXPECT_EQ(several[1].err, AxError::CannotComplete);
  EXPECT_EQ(ax().performAction(*b, "AXPress"), AxError::CannotComplete);
  EXPECT_EQ(ax().setAttribute(*b, "AXFocused", AxValue{true}), AxError::CannotComplete);
  backend->pauseApp(app->pid, false);
  EXPECT_TRUE(eventually([&] { return frame(*b).has_value(); }, 20s));
  EXPECT_EQ(backend->pressesOf(app->pid), 0);
}

INSTANTIATE_CONTRACT(AccessibilityContract);

}  // namespace
}  // namespace lumaric::contract
