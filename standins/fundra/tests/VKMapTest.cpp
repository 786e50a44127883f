/*
 * Checks hot-key codes by building them from keys and modifiers, then reading them back as text,
 * flags and enabled state. A table of cases covers modifier combinations and a disabled key, and
 * further tests cover codes that must be refused and keys with special names. The expected
 * modifiers come from the window kit's own constants, so the literal flag values in GetHotkey are
 * checked against them.
 */
#include "fundra/VKMap.h"

#include <gtest/gtest.h>

#include "platform/Text.h"
#include "uikit/HotKey.h"

namespace {

TEST(FundraVKMapTest, CodesTextsAndKeys) {
  struct Case {
    bool ctrl, shift, alt;
    unsigned int vk;
    bool enabled;
    const char16_t* text;
    unsigned int modifiers;
  };
  const Case cases[] = {
      {true, true, false, 'B', true, u"Ctrl+Shift+B", DuiLib::MOD_CONTROL | DuiLib::MOD_SHIFT},
      {true, false, true, 'A', true, u"Ctrl+Alt+A", DuiLib::MOD_CONTROL | DuiLib::MOD_ALT},
      {false, false, false, 0x70, true, u"F1", 0},
      {false, true, false, 0x61, false, u"Shift+Num 1", DuiLib::MOD_SHIFT},
      {true, true, true, 0xC0, true, u"Ctrl+Shift+Alt+`", DuiLib::MOD_CONTROL | DuiLib::MOD_SHIFT | DuiLib::MOD_ALT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::WideToUtf8(c.text));
    const unsigned int code = CVKMap::CalculateHotkey(c.ctrl, c.shift, c.alt, c.vk, c.enabled);
    ASSERT_NE(code, 0u);
    EXPECT_LT(code, 0xC000u);
    EXPECT_EQ(CVKMap::HotKeyString(code), c.text);
    EXPECT_EQ(CVKMap::HotKeyString(c.ctrl, c.shift, c.alt, c.vk), c.text);
    EXPECT_EQ(CVKMap::IsHotkeyEnable(code), c.enabled);
    // Starting at 99 shows that both outputs are written, even for F1, where the expected
    // modifiers are 0.
    unsigned int modifiers = 99, vk = 99;
    ASSERT_TRUE(CVKMap::GetHotkey(code, modifiers, vk));
    EXPECT_EQ(modifiers, c.modifiers);
    EXPECT_EQ(vk, c.vk);

    // Switching the state must leave the text alone, and switching twice must give back the same
    // code.
    const unsigned int reverted = CVKMap::RevertHotKey(code);
    EXPECT_EQ(CVKMap::IsHotkeyEnable(reverted), !c.enabled);
    EXPECT_EQ(CVKMap::HotKeyString(reverted), c.text);
    EXPECT_EQ(CVKMap::RevertHotKey(reverted), code);
  }
  // The game centre's default friend-list key, fixed because both programs store it.
  EXPECT_EQ(CVKMap::CalculateHotkey(true, true, false, 0x42, true), 0xB42u);
}

TEST(FundraVKMapTest, NoHotKeyAndKeysOutsideTheTable) {
  unsigned int modifiers = 1, vk = 1;
  // No code at all, an enabled code whose key 0x11 is not in the table, and a good code with a
  // stray bit above the flags.
  for (unsigned int code : {0u, 0x800u | 0x11u, 0xB42u | 0x10000u}) {
    EXPECT_FALSE(CVKMap::IsHotkeyEnable(code)) << code;
    EXPECT_FALSE(CVKMap::GetHotkey(code, modifiers, vk)) << code;
    // Refused codes must also clear the outputs, which held 1 before the first call.
    EXPECT_EQ(modifiers, 0u);
    EXPECT_EQ(vk, 0u);
    EXPECT_EQ(CVKMap::HotKeyString(code), u"无");
  }
  EXPECT_EQ(CVKMap::RevertHotKey(0), 0u);
  // Backspace and Delete clear a hot key; Ctrl alone is no hot key either.
  for (unsigned int key : {0x08u, 0x2Eu, 0x11u, 0x100u}) {
    EXPECT_FALSE(CVKMap::IsKnownKey(key));
    EXPECT_EQ(CVKMap::CalculateHotkey(true, false, false, key, true), 0u);
    EXPECT_EQ(CVKMap::HotKeyString(true, false, false, key), u"无");
  }
  EXPECT_TRUE(CVKMap::IsKnownKey('Z'));
  EXPECT_TRUE(CVKMap::IsKnownKey(0x7B));  // F12
}

// Any of these may become the voice chat's speaking key.
TEST(FundraVKMapTest, LockPauseAndUpperFunctionKeysHaveNames) {
  const std::pair<unsigned int, std::u16string> keys[] = {
      {0x13, u"Pause"}, {0x14, u"CapsLock"}, {0x2C, u"PrintScreen"}, {0x91, u"ScrollLock"},
      {0x7C, u"F13"},   {0x87, u"F24"},      {0xBA, u";"},           {0x2D, u"Insert"},
  };
  // Without modifiers the text is the bare key name, and the code is the key plus the enabled bit:
  // F13 gives 0x87C.
  for (const auto& [vk, name] : keys) {
    EXPECT_EQ(CVKMap::HotKeyString(false, false, false, vk), name) << vk;
    const unsigned int code = CVKMap::CalculateHotkey(false, false, false, vk, true);
    EXPECT_EQ(code, vk | CVKMap::kEnabled);
    EXPECT_EQ(CVKMap::HotKeyString(code), name);
  }
  EXPECT_FALSE(CVKMap::IsKnownKey(0x88));  // past F24
}

}  // namespace
