// The x11 accessibility backend's tables without a desktop: menu shortcuts
// from AT-SPI key binding strings, and the attribute table against the one in
// docs/accessibility.md.
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/linux/accessibility_map.h"
#include "platform/linux/key_binding.h"

namespace lumaric::atspi {
namespace {

struct BindingCase {
  const char* binding;
  const char* character;  // "" for none
  int virtualKey;         // -1 for none
  int modifiers;
};

TEST(KeyBinding, AcceleratorsOfGtkAndQtGiveTheMacMenuMask) {
  const BindingCase cases[] = {
      {"<Control>s", "S", -1, 0},
      {"<Control><Shift>s", "S", -1, 1},
      {"<Primary>n", "N", -1, 0},
      {"n;<Alt>f:n;<Control>n", "N", -1, 0},  // GTK: mnemonic;path;accelerator
      {"s;<Alt>f:s;<Control><Shift>s", "S", -1, 1},
      {";;<Control><Alt>x", "X", -1, 2},
      {"<Alt>Return", "", 36, 10},  // no Control: no Command
      {"F5", "", 96, 8},
      {"<Control>F12", "", 111, 0},
      {"<Shift>Delete", "", 117, 9},
      {"<Control><Shift><Super>e", "E", -1, 5},
      {"Ctrl+Shift+S", "S", -1, 1},  // Qt's spelling
      {"Ctrl++", "+", -1, 0},
      {"<Control>comma", ",", -1, 0},
      {"<Control>7", "7", -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.binding);
    auto k = parseKeyBinding(c.binding);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->character, c.character);
    EXPECT_EQ(k->virtualKey.value_or(-1), c.virtualKey);
    EXPECT_EQ(k->modifiers, c.modifiers);
  }
}

TEST(KeyBinding, MnemonicsMenuPathsAndEmptyStringsAreNoShortcut) {
  for (const char* b : {"", ";;", "f;<Alt>f:n;", "s", "<Control>", "<Control", "n;;", "<Alt>f:s"}) {
    SCOPED_TRACE(b);
    // A lone character is a key without modifiers; everything else here is none.
    auto k = parseKeyBinding(b);
    if (std::string(b) == "s") {
      ASSERT_TRUE(k);
      EXPECT_EQ(k->modifiers, menumask::kNoCommand);
    } else {
      EXPECT_FALSE(k);
    }
  }
}

// The rows of the attribute table in docs/accessibility.md, as the backend's
// table would print them (markdown escapes < and >).
std::set<std::string> documentedRows() {
  std::ifstream in(std::string(LUMARIC_SOURCE_DIR) + "/docs/accessibility.md");
  std::set<std::string> rows;
  bool inTable = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "| Attribute | AT-SPI source |")
      inTable = true;
    else if (inTable && line.empty())
      break;
    else if (inTable && line.rfind("| \"", 0) == 0)
      rows.insert(line);
  }
  return rows;
}

std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

TEST(AttributeTable, IsTheTableOfTheDocumentationAndNamesEachAttributeOnce) {
  std::set<std::string> code, names;
  for (const auto& r : attributeTable()) {
    EXPECT_TRUE(names.insert(r.name).second) << r.name;
    EXPECT_EQ(bool(r.settable), bool(r.write)) << r.name;
    code.insert(escaped(std::string("| \"") + r.name + "\" | " + r.source + " |"));
  }
  EXPECT_EQ(documentedRows(), code);
  // Every attribute the inspection code reads is answered.
  for (const char* n : {"AXRole",
                        "AXSubrole",
                        "AXRoleDescription",
                        "AXTitle",
                        "AXDescription",
                        "AXValue",
                        "AXPosition",
                        "AXSize",
                        "AXFocused",
                        "AXFocusedUIElement",
                        "AXFocusedWindow",
                        "AXMainWindow",
                        "AXChildren",
                        "AXParent",
                        "AXWindows",
                        "AXMenuBar",
                        "AXMenuItemCmdChar",
                        "AXMenuItemCmdModifiers",
                        "AXMenuItemCmdVirtualKey",
                        "AXEnabled",
                        "AXNumberOfCharacters",
                        "AXInsertionPointLineNumber",
                        "AXSelectedTextRange",
                        "AXDOMClassList",
                        "AXEditableAncestor",
                        "AXEnhancedUserInterface",
                        "AXManualAccessibility",
                        "AXMain",
                        "AXFrontmost"})
    EXPECT_NE(findRule(n), nullptr) << n;
}

}  // namespace
}  // namespace lumaric::atspi
