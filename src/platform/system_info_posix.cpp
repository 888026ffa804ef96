#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/system_info.h"

namespace posebridge::platform {
namespace {

void addOnce(std::vector<std::string>& names, const char* name) {
  if (name == nullptr || *name == '\0') return;
  if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

}  // namespace

std::string systemVersion() {
  utsname names{};
  if (uname(&names) != 0) return "unknown";
  std::string text = names.sysname;
  text += ' ';
  text += names.release;
  text += ' ';
  text += names.machine;
  return text;
}

UserIdentity userIdentity() {
  UserIdentity identity;
  identity.profileStandIn.assign(1, '~');
  addOnce(identity.profileFolders, std::getenv("HOME"));
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    addOnce(identity.profileFolders, found->pw_dir);
    addOnce(identity.userNames, found->pw_name);
  }
  addOnce(identity.userNames, std::getenv("USER"));
  addOnce(identity.userNames, std::getenv("LOGNAME"));
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    addOnce(identity.computerNames, host);
    std::string shortName(host);
    addOnce(identity.computerNames, shortName.substr(0, shortName.find('.')).c_str());
  }
  return identity;
}

}  // namespace posebridge::platform
