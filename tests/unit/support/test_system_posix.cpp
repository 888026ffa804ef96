#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/error.h"
#include "support/test_system.h"

namespace posebridge::test_support {

void setEnv(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void unsetEnv(const std::string& name) {
  ::unsetenv(name.c_str());
}

const char* configHomeVariable() {
  return "XDG_CONFIG_HOME";
}

unsigned long processId() {
  return static_cast<unsigned long>(::getpid());
}

std::string programFolder() {
  return utf8Path(std::filesystem::read_symlink("/proc/self/exe").parent_path());
}

std::string socketAccessDeniedText() { return platform::errorText(EACCES); }

bool runsUnderWine() {
  return false;
}

platform::NativeString nativeString(const std::string& utf8) {
  return utf8;
}

}  // namespace posebridge::test_support
