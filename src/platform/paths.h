#pragma once

// File-system paths: the native separator and the path rules of each
// system. Both rule sets are plain text work, so either can be exercised on
// any machine. (Paths inside URLs follow other rules: server/url.h.)

#include <string>
#include <string_view>

namespace posebridge::platform {

enum class PathStyle { posix, windows };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::posix;
#endif

// The separator that this system writes between a folder and a name.
inline constexpr char kPathSeparator = kNativePathStyle == PathStyle::windows ? '\\' : '/';

// The shortest equivalent path by text alone: one separator between
// elements, "." dropped, ".." resolved against the element before it (or
// dropped at the root), "." for nothing. Windows style also turns "/" into
// "\" and keeps a drive ("C:") or share ("\\host\share") in front.
std::string cleanPath(std::string_view path, PathStyle style);

// Joins `base` and `name` with one separator and cleans the result. An empty
// element is left out. Windows style puts no separator after a bare drive,
// so "C:" and "x" give "C:x", a path relative to that drive's current folder.
std::string joinPath(std::string_view base, std::string_view name, PathStyle style);

// Everything before the last separator of a clean path ("/" or "C:\" for a
// name in a root, "." for a bare name).
std::string parentFolder(std::string_view path, PathStyle style);

// What follows the last separator (and, in Windows style, the drive); empty
// for a path that ends in a separator.
std::string_view fileName(std::string_view path, PathStyle style);

}  // namespace posebridge::platform
