#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/utf16.h"
#include "support/test_system.h"

namespace posebridge::platform {
namespace {

TEST(Utf16, TextRoundTripsBothWays) {
  struct Case {
    std::string utf8;
    std::wstring utf16;
  } cases[] = {
      {"", L""},
      {"config.cfg", L"config.cfg"},
      {"C:\\Users\\\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", L"C:\\Users\\\x0418\x0432\x0430\x043D"},
      // Outside the Basic Multilingual Plane: a surrogate pair.
      {"\xF0\x9F\x8E\xAE.exe", L"\xD83C\xDFAE.exe"},
      // A NUL inside the text is text too.
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(toUtf8(c.utf16), c.utf8) << c.utf8;
    EXPECT_EQ(toUtf8ForDisplay(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(Utf16, BrokenUtf8GivesNothingAndSaysWhy) {
  const std::string cases[] = {
      "\xFF",              // never a UTF-8 byte
      "abc\xC3",           // cut off in mid-character
      "\xD0\x98\x80",      // a continuation byte on its own
      "\xC0\xAF",          // an overlong "/", a classic way around path checks
      "\xED\xA0\x80",      // a surrogate written as UTF-8 (CESU-8)
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
  };
  for (const std::string& text : cases) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(toUtf16(text), std::nullopt) << testing::PrintToString(text);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION))
        << testing::PrintToString(text);
  }
}

TEST(Utf16, AnUnpairedSurrogateHasNoUtf8FormButCanBeShown) {
  const std::wstring cases[] = {
      std::wstring(L"a\xD800"),       // a high surrogate at the end
      std::wstring(L"\xDC00z"),       // a low one without its high one
      std::wstring(L"\xD800\xD800"),  // two high ones
  };
  for (const std::wstring& text : cases) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(toUtf8(text), std::nullopt);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // Shown with U+FFFD where the surrogate stood.
    EXPECT_NE(toUtf8ForDisplay(text).find("\xEF\xBF\xBD"), std::string::npos);
  }
  EXPECT_EQ(toUtf8ForDisplay(L"a\xD800"), "a\xEF\xBF\xBD");
}

TEST(EnvironmentVariable, UnsetEmptyAndSetAreThreeAnswers) {
  const wchar_t* name = L"POSEBRIDGE_UTF16_TEST";
  SetEnvironmentVariableW(name, nullptr);
  EXPECT_EQ(environmentVariable(name), std::nullopt);
  SetEnvironmentVariableW(name, L"");
  EXPECT_EQ(environmentVariable(name), std::wstring());
  SetEnvironmentVariableW(name, L"C:\\Users\\\x0418\x0432\x0430\x043D\\AppData\\Roaming");
  EXPECT_EQ(environmentVariable(name), L"C:\\Users\\\x0418\x0432\x0430\x043D\\AppData\\Roaming");
  // Longer than any first guess at a buffer.
  const std::wstring longValue(20000, L'\x0436');
  SetEnvironmentVariableW(name, longValue.c_str());
  EXPECT_EQ(environmentVariable(name), longValue);
  // As the system holds it: a value with no UTF-8 form comes back unchanged.
  SetEnvironmentVariableW(name, L"x\xD800");
  EXPECT_EQ(environmentVariable(name), std::wstring(L"x\xD800"));
  SetEnvironmentVariableW(name, nullptr);
}

}  // namespace
}  // namespace posebridge::platform
