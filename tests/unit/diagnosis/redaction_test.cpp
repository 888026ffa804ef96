#include "diagnosis/redaction.h"

#include <gtest/gtest.h>

#include <string>

namespace posebridge {
namespace {

Redaction windowsUser(const std::string& user, const std::string& shortForm,
                      const std::string& host = "localhost") {
  return {{"C:\\Users\\" + user, "C:\\Users\\" + shortForm},
          "C:\\Users\\[username]",
          {user},
          {"GAMING-RIG", "gaming-rig.home.arpa"},
          host};
}

TEST(Redaction, TheProfileFolderInEveryForm) {
  const Redaction latin = windowsUser("Johnathan Smith", "JOHNAT~1");
  const Redaction cyrillic = windowsUser("Иван Петров", "8B0F~1");
  struct Case {
    const char* name;
    const Redaction& redaction;
    std::string text, redacted;
  } cases[] = {
      {"as the system gives it", latin,
       "config: C:\\Users\\Johnathan Smith\\AppData\\Roaming\\Posebridge\\config.cfg",
       "config: C:\\Users\\[username]\\AppData\\Roaming\\Posebridge\\config.cfg"},
      {"lower case", latin, "c:\\users\\johnathan smith\\x", "C:\\Users\\[username]\\x"},
      {"forward slashes, as opentrack writes", latin, "C:/Users/Johnathan Smith/opentrack/modules/",
       "C:\\Users\\[username]/opentrack/modules/"},
      {"doubled separators", latin, "in: C:\\\\Users\\\\Johnathan Smith\\\\TrackIR5",
       "in: C:\\Users\\[username]\\\\TrackIR5"},
      {"the 8.3 short name", latin, "C:\\Users\\JOHNAT~1\\AppData",
       "C:\\Users\\[username]\\AppData"},
      {"the short name in lower case", latin, "c:/users/johnat~1/x", "C:\\Users\\[username]/x"},
      {"at the end", latin, "HOME=C:\\Users\\Johnathan Smith", "HOME=C:\\Users\\[username]"},
      {"Cyrillic", cyrillic, "C:\\Users\\Иван Петров\\AppData", "C:\\Users\\[username]\\AppData"},
      {"Cyrillic in capitals", cyrillic, "C:\\USERS\\ИВАН ПЕТРОВ\\AppData",
       "C:\\Users\\[username]\\AppData"},
      {"Cyrillic in lower case with slashes", cyrillic, "c:/users/иван петров/AppData",
       "C:\\Users\\[username]/AppData"},
      {"Cyrillic short name", cyrillic, "C:\\Users\\8B0F~1\\x", "C:\\Users\\[username]\\x"},
      // Another user's folder whose name begins with this one's is no
      // profile of this user's; the name inside it still goes.
      {"a longer folder name", latin, "C:\\Users\\Johnathan Smithers\\x",
       "C:\\Users\\[username]ers\\x"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact(c.text, c.redaction), c.redacted) << c.name;
}

TEST(Redaction, TheUserNamesAndThePCsNamesWhereverTheyStand) {
  const Redaction latin = windowsUser("jsmith", "JSMITH");
  const Redaction cyrillic = windowsUser("Иван", "ИВАН");
  struct Case {
    const char* name;
    const Redaction& redaction;
    std::string text, redacted;
  } cases[] = {
      {"the user in a text", latin, "opened by JSmith on D:\\jsmith-games",
       "opened by [username] on D:\\[username]-games"},
      {"the Cyrillic user, any case", cyrillic, "D:\\Игры\\иван\\ИВАН\\Иван",
       "D:\\Игры\\[username]\\[username]\\[username]"},
      {"the PC's NetBIOS name", latin, "\\\\GAMING-RIG\\share and gaming-rig",
       "\\\\[pc-name]\\share and [pc-name]"},
      {"the PC's DNS name before its NetBIOS name", latin, "gaming-rig.home.arpa:8000",
       "[pc-name]:8000"},
      {"nothing to hide", latin, "[OK] TrackIR is running", "[OK] TrackIR is running"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact(c.text, c.redaction), c.redacted) << c.name;
}

// A user called "user" meets the "[username]" that replaced a profile, and
// is not replaced in it again.
TEST(Redaction, WhatWasPutInIsNotLookedAtAgain) {
  const Redaction redaction = windowsUser("user", "USER~1");
  EXPECT_EQ(redact("C:\\Users\\user\\x and user", redaction),
            "C:\\Users\\[username]\\x and [username]");
}

TEST(Redaction, AConfiguredHostNameButNotAnAddress) {
  struct Case {
    std::string host, text, redacted;
  } cases[] = {
      {"game-pc", "host=game-pc\nOpened connection on GAME-PC:4242",
       "host=[host]\nOpened "
       "connection on [host]:4242"},
      // Only where it stands as a name of its own.
      {"pc", "host=pc, PC-2 and my.pc.lan", "host=[host], PC-2 and my.pc.lan"},
      {"игровой-пк", "host=ИГРОВОЙ-ПК", "host=[host]"},
      {"localhost", "host=localhost", "host=localhost"},
      {"LocalHost", "host=LocalHost", "host=LocalHost"},
      {"192.168.1.20", "host=192.168.1.20", "host=192.168.1.20"},
      {"[::1]", "host=[::1] to [::1]:4242", "host=[::1] to [::1]:4242"},
      {"fe80::1%12", "host=fe80::1%12", "host=fe80::1%12"},
  };
  for (const Case& c : cases) {
    Redaction redaction{{}, "~", {}, {}, c.host};
    EXPECT_EQ(redact(c.text, redaction), c.redacted) << c.host;
  }
}

TEST(Redaction, LinuxHomeReadsTilde) {
  Redaction redaction{{"/home/ivan"}, "~", {"ivan"}, {"box"}, "localhost"};
  EXPECT_EQ(redact("/home/ivan/.config/Posebridge/config.cfg on box", redaction),
            "~/.config/Posebridge/config.cfg on [pc-name]");
  // A root for a home would take every path with it: it is passed over.
  Redaction root{{"/"}, "~", {}, {}, "localhost"};
  EXPECT_EQ(redact("/usr/bin", root), "/usr/bin");
}

}  // namespace
}  // namespace posebridge
