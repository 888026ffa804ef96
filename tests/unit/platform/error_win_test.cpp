#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/error.h"
#include "support/test_system.h"

namespace posebridge::platform {
namespace {

// The system's texts are in the language of the user's Windows; the exact
// words are held to only where that is English.
bool englishTexts() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_ENGLISH;
}

TEST(ErrorText, IsTheSystemsSentenceWithoutItsEnd) {
  struct Case {
    unsigned long code;
    const char* windows;
    const char* wine;  // Wine words its message table in its own way
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified", "File not found"},
      {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified", "Path not found"},
      {ERROR_ACCESS_DENIED, "Access is denied", "Access denied"},
      {ERROR_NO_UNICODE_TRANSLATION,
       "No mapping for the Unicode character exists in the target multi-byte code page",
       "No Unicode translation"},
  };
  for (const Case& c : cases) {
    const std::string text = errorText(c.code);
    SCOPED_TRACE(text);
    // FormatMessage ends its sentences with ".\r\n"; a path error goes on
    // after the text, so none of that is kept.
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '.');
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Windows error"), std::string::npos);
    if (englishTexts()) {
      EXPECT_EQ(text, test_support::runsUnderWine() ? c.wine : c.windows);
    }
  }
}

TEST(ErrorText, ACodeWithoutATextIsNamedByItsNumber) {
  // Customer codes (bit 29) have no text in the system's table.
  EXPECT_EQ(errorText(0x2000BEEF), "Windows error 536919791");
}

TEST(ErrorText, TheLastErrorIsTheCallingThreads) {
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(lastErrorText(), errorText(ERROR_ACCESS_DENIED));
}

TEST(PathError, NamesTheOperationThePathAndTheReason) {
  const std::string path = "C:\\Users\\\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\\config.cfg";
  EXPECT_EQ(pathError("open", path, ERROR_PATH_NOT_FOUND),
            "open " + path + ": " + errorText(ERROR_PATH_NOT_FOUND));
}

}  // namespace
}  // namespace posebridge::platform
