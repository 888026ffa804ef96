#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace posebridge::platform {

// The value of an environment variable as UTF-8; empty when it is unset.
// Names are case-insensitive on Windows.
std::optional<std::string> getEnv(const std::string& name);

struct UserConfigDir {
  std::string path;                  // UTF-8; empty when `error` is set
  std::optional<std::string> error;  // set when there is none
};

// The folder for per-user configuration: %APPDATA% on Windows;
// $XDG_CONFIG_HOME, else $HOME/.config elsewhere. Empty values count as unset.
UserConfigDir userConfigDir();

// What a path names, as far as the file system tells.
enum class PathKind {
  // A file that a program could be started from or read: on POSIX a
  // regular file, on Windows anything that is no folder or device.
  file,
  folder,
  other,    // something else is there: a device, a pipe, a socket
  missing,  // the system says nothing has that name (ENOENT, ERROR_FILE_NOT_FOUND,
            // ERROR_PATH_NOT_FOUND)
  unknown,  // the query failed for another reason: a denied access, a name the
            // system refuses (ERROR_INVALID_NAME), a file where a folder should be
};

// Asks the file system what `path` (UTF-8) names (on POSIX, once links are
// followed): the one test of file, folder or nothing that the program
// makes. A name that is not there is told apart from one that can't be
// looked at, since only the first may be created or reported as absent.
PathKind pathKind(const std::string& path);

// Error texts of the functions below name the operation, the path and the
// system's reason, as in "open /x/config.cfg: No such file or directory".

// Creates `path` and any missing parents with permission bits `mode`
// (POSIX; Windows ignores them). Folders that exist already are fine; a
// file in the way is an error. Gives the error's text, or nothing.
std::optional<std::string> createDirectories(const std::string& path, unsigned mode);

struct FileWriteResult {
  // Where it stopped: `done` on success, `exists` when something already
  // had the name (nothing written), else the step that failed.
  enum class Stage { done, exists, create, write };
  Stage stage = Stage::done;
  std::string error;  // empty when done
};

// Creates `path` holding `bytes`, whole or not at all, and never over an
// existing file: the bytes go to a new file in the same folder first, which
// is then published under `path` only if nothing has that name yet (a link
// on POSIX, a move that does not replace on Windows). The new file gets
// `mode`; the temporary file is gone afterwards in every case.
FileWriteResult createFile(const std::string& path, std::string_view bytes, unsigned mode);

// Replaces the file at `path` with `bytes` in one step: the bytes go to a new
// file in the same folder first, which then takes the place of the old one.
// On any failure the old file is left as it was and the new one removed. A
// replaced file keeps its permission bits; a new one gets `mode`. While
// another program holds the old file open in a way that blocks the swap
// (Windows), the swap is tried again for up to kReplaceRetryBudget.
std::optional<std::string> replaceFile(const std::string& path, std::string_view bytes,
                                       unsigned mode);

// Removes the temporary files that createFile and replaceFile left beside
// `path` when the process ended in mid-write. Only while no other write to
// `path` is under way: theirs would go too. Files that can't be removed are
// left.
void removeTempFiles(const std::string& path);

struct ReadPiece {
  std::size_t count = 0;             // bytes read; 0 at the end of the file
  std::optional<std::string> error;  // set when the read failed
};

// A file open for reading, read in pieces, so that what it holds never has
// to fit in memory (it may be a link to a device that never ends).
class FileReader {
 public:
  explicit FileReader(const std::string& path);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Set when the file couldn't be opened.
  const std::optional<std::string>& openError() const { return openError_; }
  // Reads up to `size` bytes into `buffer`.
  ReadPiece read(char* buffer, std::size_t size);

 private:
  std::string path_;
  std::optional<std::string> openError_;
  std::intptr_t handle_ = -1;  // the descriptor or HANDLE; -1 when not open
};

// The process's current folder, in the system's own form, so that a folder
// whose name doesn't convert cleanly is still put back exactly.
#ifdef _WIN32
using NativeString = std::wstring;
#else
using NativeString = std::string;
#endif
std::optional<NativeString> currentFolder();  // empty when it can't be had
bool setCurrentFolder(const NativeString& folder);

// `path` (UTF-8) made absolute against the current folder, the way the
// system itself reads a relative path; as it is when that can't be done.
std::string absolutePath(const std::string& path);

// --- Portable pieces, kept here so that they can be tested on any system ---

inline constexpr std::chrono::milliseconds kReplaceRetryBudget{2000};

enum class RetryStep {
  done,
  busy,    // someone else holds the file for a moment: worth another try
  failed,  // a lasting failure
};

// Calls `attempt` until it is done or fails, or until it has been busy for
// `budget` in all. The pauses, handed to `pause`, start at 1 ms and double up
// to 100 ms, so a short hold costs little and a long one few attempts. Gives
// the last attempt's outcome.
RetryStep retryWhileBusy(const std::function<RetryStep()>& attempt,
                         std::chrono::milliseconds budget,
                         const std::function<void(std::chrono::milliseconds)>& pause);

}  // namespace posebridge::platform
