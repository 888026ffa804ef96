#include "platform/process.h"

#include <cstdio>

namespace posebridge::platform {
namespace {

bool holdsBlank(std::string_view text) {
  return text.find_first_of(" \t") != std::string_view::npos;
}

// The last path component; both separators count, since Wine shows Windows
// paths in the process table.
std::string_view baseName(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

template <typename Char>
constexpr Char blanks[] = {Char(' '), Char('\t'), Char(0)};

// The kernel keeps at most 15 bytes of a name.
constexpr size_t kCommLimit = 15;

}  // namespace

std::string quoteWindowsArgument(std::string_view arg) {
  bool quote = arg.empty() || holdsBlank(arg);
  if (!quote && arg.find('"') == std::string_view::npos) return std::string(arg);

  std::string out;
  out.reserve(arg.size() + 8);
  if (quote) out.push_back('"');
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else if (c == '"') {
      // Backslashes right before a quote are escapes to the parser: double
      // them, then escape the quote itself.
      out.append(backslashes + 1, '\\');
      backslashes = 0;
    } else {
      backslashes = 0;
    }
    out.push_back(c);
  }
  if (quote) {
    // The closing quote would turn trailing backslashes into escapes too.
    out.append(backslashes, '\\');
    out.push_back('"');
  }
  return out;
}

template <typename Char>
std::vector<std::basic_string<Char>> searchPathFolders(std::basic_string_view<Char> path) {
  std::vector<std::basic_string<Char>> folders;
  std::basic_string<Char> folder;
  auto finish = [&] {
    // Blanks alone name no folder either; Windows would read them relative
    // to the current one.
    if (folder.find_first_not_of(std::basic_string_view<Char>(blanks<Char>)) !=
        std::basic_string<Char>::npos)
      folders.push_back(folder);
    folder.clear();
  };
  bool quoted = false;
  for (Char c : path) {
    if (c == Char('"')) {
      quoted = !quoted;
    } else if (c == Char(';') && !quoted) {
      finish();
    } else {
      folder.push_back(c);
    }
  }
  finish();
  return folders;
}

template std::vector<std::string> searchPathFolders(std::string_view);
template std::vector<std::wstring> searchPathFolders(std::wstring_view);

std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& args) {
  std::string line;
  if (program.empty() || holdsBlank(program)) {
    line.append("\"").append(program).append("\"");
  } else {
    line.append(program);
  }
  for (const auto& arg : args) line.append(" ").append(quoteWindowsArgument(arg));
  return line;
}

std::string formatProcessList(const std::vector<ProcessEntry>& processes) {
  std::string text =
      "\n"
      "Image Name                     PID\n"
      "========================= ========\n";
  char pid[32];
  for (const auto& process : processes) {
    std::string line = process.imageName;
    if (line.size() < 25) line.append(25 - line.size(), ' ');
    std::snprintf(pid, sizeof pid, " %8ld\n", process.pid);
    text.append(line).append(pid);
  }
  return text;
}

std::string processImageName(std::string_view comm, std::string_view exePath,
                             std::string_view cmdline) {
  if (comm.size() < kCommLimit) {
    if (!comm.empty()) return std::string(comm);
    // No kernel name at all: take what the command line says.
    return std::string(baseName(cmdline.substr(0, cmdline.find('\0'))));
  }
  // A name of 15 bytes may be the start of a longer one.
  auto completes = [&](std::string_view candidate) {
    return candidate.size() > comm.size() && candidate.substr(0, comm.size()) == comm;
  };
  std::string_view exeBase = baseName(exePath);
  if (completes(exeBase)) return std::string(exeBase);
  // argv[0], or a script's path right after its interpreter and an option.
  size_t start = 0;
  for (int i = 0; i < 3 && start < cmdline.size(); ++i) {
    size_t end = cmdline.find('\0', start);
    if (end == std::string_view::npos) end = cmdline.size();
    std::string_view argBase = baseName(cmdline.substr(start, end - start));
    if (completes(argBase)) return std::string(argBase);
    start = end + 1;
  }
  return std::string(comm);
}

}  // namespace posebridge::platform
