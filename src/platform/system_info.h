#pragma once

// What a problem report says of the machine, and what it must not say: the
// system's version, and the names by which the user and this PC could be
// known, so that the report can leave them out.

#include <string>
#include <vector>

namespace posebridge::platform {

// "Windows 11 (10.0.22631), 23H2", with " under Wine 8.0" where Wine runs
// it; "Linux 6.1.0-18-amd64 x86_64" elsewhere.
std::string systemVersion();

struct UserIdentity {
  // The user's profile folder (%USERPROFILE%, $HOME) in each form that a
  // path may take: as the system gives it and, on Windows, its 8.3 short
  // form when that differs.
  std::vector<std::string> profileFolders;
  // What a redacted profile folder reads.
  std::string profileStandIn;
  std::vector<std::string>
      userNames;  // the account's name, as the system and the environment give it
  std::vector<std::string> computerNames;  // this PC's names: NetBIOS and DNS host names
};
UserIdentity userIdentity();

}  // namespace posebridge::platform
