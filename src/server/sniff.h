#pragma once

#include <string_view>

namespace posebridge {

// The content type of a body judged from its first 512 bytes, by the MIME
// sniffing rules that browsers follow (WHATWG MIME Sniffing): HTML and XML
// openings, PDF and PostScript, byte-order marks, image, audio, video, font
// and archive signatures; otherwise "text/plain; charset=utf-8" when no
// binary control byte occurs, else "application/octet-stream".
std::string_view detectContentType(std::string_view data);

}  // namespace posebridge
