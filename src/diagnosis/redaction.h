#pragma once

// A report that a player pastes into a forum must not name the player or
// the PC. Everything the report holds passes through here.

#include <string>
#include <string_view>
#include <vector>

#include "platform/system_info.h"

namespace posebridge {

struct Redaction {
  // The profile folder in each of its forms, and what each reads instead.
  std::vector<std::string> profileFolders;
  std::string profileStandIn;              // "C:\Users\[username]" or "~"
  std::vector<std::string> userNames;      // read "[username]"
  std::vector<std::string> computerNames;  // read "[pc-name]"
  // The configured host; a name other than localhost reads "[host]", an
  // IP address stays.
  std::string host;
};

// `text` with, in one pass from its start, every occurrence of the profile
// folder replaced (any case, "/" and "\" alike and in runs, as long as the
// folder's last name ends there), then every remaining occurrence of the
// user's names and of this PC's names (any case), then the host wherever it
// stands as a name of its own. Cases are folded as Windows compares names:
// Cyrillic letters too. What was put in is never looked at again, so a
// user named "user" doesn't turn "[username]" into "[[username]name]".
std::string redact(std::string_view text, const Redaction& redaction);

// Whether `host` is an IP address (IPv6 bare or in brackets, with a zone
// or not) rather than a name.
bool isAddressLiteral(std::string_view host);

// The redaction of this PC, its user and the configured `host`.
Redaction redactionFor(const platform::UserIdentity& identity, const std::string& host);

}  // namespace posebridge
