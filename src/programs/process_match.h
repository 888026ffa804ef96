#pragma once

#include <cstddef>
#include <string_view>

namespace posebridge {

// The two process names looked for at the start of a process-list line.
inline constexpr std::string_view kTrackIRImage = "TrackIR5.exe";
inline constexpr std::string_view kOpentrackImage = "opentrack.exe";

// Whether the multi-line expression "(?m)^" + name + "\s+" matches somewhere
// in `text`, with the regular-expression meaning of the name: its "." stands
// for any one character but a line feed (a UTF-8 sequence, or one byte that
// is not part of one), every other character for itself, case-sensitively;
// "^" matches at the start of the text and after every line feed; "\s" is a
// tab, line feed, form feed, carriage return or space.
bool lineStartsWithImage(std::string_view text, std::string_view name);

// How many lines of `text` start as lineStartsWithImage asks: in a process
// list, how many processes carry the name. (A match's "\s+" may run on over
// blank lines, but a line that starts with white space never starts with a
// name, so this is also the number of matches of the expression.)
size_t countLinesStartingWithImage(std::string_view text, std::string_view name);

}  // namespace posebridge
