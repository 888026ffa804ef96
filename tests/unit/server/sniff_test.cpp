#include "server/sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace posebridge {
namespace {

using namespace std::string_literals;

constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kBinary = "application/octet-stream";

struct SniffCase {
  const char* what;
  std::string data;
  const char* type;
};

TEST(DetectContentType, FollowsTheSniffingTable) {
  const SniffCase cases[] = {
      {"empty", "", kText},
      {"binary bytes", "\x01\x02\x03"s, kBinary},
      {"NUL byte", "abc\0def"s, kBinary},
      {"escape is not a binary byte", "\x1b[0m"s, kText},
      {"0x1C is", "a\x1c"s, kBinary},
      {"plain text with UTF-8", "This is not HTML. It has \xe2\x98\x83 though.", kText},
      {"JSON of the process check", R"({"trackir":true,"opentrack":false})", kText},
      {"message with tabs and line ends", "Config file created: a\tb\r\n\f", kText},
      {"HTML in mixed case", "<HtMl><bOdY>blah blah blah</body></html>", kHtml},
      {"HTML after whitespace", "   <!DOCTYPE HTML>...", kHtml},
      {"HTML after CRLF", "\r\n<html>...", kHtml},
      {"HTML comment", "<!-- x -->", kHtml},
      {"one-letter tag", "<p>hello</p>", kHtml},
      {"tag without terminator", "<pre>", kText},
      {"tag cut off at the end", "<html", kText},
      {"anchor must be followed by space or >", "<abbr>", kText},
      {"XML after whitespace", "\n<?xml!", "text/xml; charset=utf-8"},
      {"XML is case-sensitive", "<?XML", kText},
      {"PDF", "%PDF-1.7", "application/pdf"},
      {"PostScript", "%!PS-Adobe-3.0", "application/postscript"},
      {"UTF-16BE mark", "\xFE\xFF\x00\x41"s, "text/plain; charset=utf-16be"},
      {"UTF-16LE mark", "\xFF\xFE\x41\x00"s, "text/plain; charset=utf-16le"},
      {"UTF-8 mark", "\xEF\xBB\xBFhi", "text/plain; charset=utf-8"},
      {"icon", "\x00\x00\x01\x00"s, "image/x-icon"},
      {"BMP", "BM...", "image/bmp"},
      {"GIF 89a", "GIF89a...", "image/gif"},
      {"WebP", "RIFF\x10\x20\x30\x40WEBPVP8 "s, "image/webp"},
      {"PNG", "\x89PNG\x0D\x0A\x1A\x0A\x00\x00\x00\x0DIHDR"s, "image/png"},
      {"JPEG", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"MIDI", "MThd\x00\x00\x00\x06\x00\x01"s, "audio/midi"},
      {"MP3", "ID3\x03\x00\x00\x00\x00\x0f"s, "audio/mpeg"},
      {"WAV", "RIFFb\xb8\x00\x00WAVEfmt \x12\x00\x00\x00\x06"s, "audio/wave"},
      {"AVI", "RIFF,O\n\0AVI LIST"s, "video/avi"},
      {"Ogg", "OggS\x00\x02"s, "application/ogg"},
      {"not Ogg", "oggS\x00"s, kBinary},
      {"MP4", "\0\0\0\030ftypmp42\x00\x00\x00\x00mp42isom<\x06t\xbfmdat"s, "video/mp4"},
      {"WebM", "\x1A\x45\xDF\xA3", "video/webm"},
      {"TrueType", "\x00\x01\x00\x00\x00\x17\x01\x00"s, "font/ttf"},
      {"WOFF2", "wOF2\x00\x01\x00\x00\x00"s, "font/woff2"},
      {"gzip", "\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"zip", "PK\x03\x04"s, "application/zip"},
      {"RAR 5", "Rar!\x1A\x07\x01\x00"s, "application/x-rar-compressed"},
      {"not RAR", "Rar \x1A\x07\x01\x00"s, kBinary},
      {"wasm", "\0asm\x01\x00"s, "application/wasm"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detectContentType(c.data), std::string_view(c.type)) << c.what;
}

TEST(DetectContentType, LooksAtTheFirst512BytesOnly) {
  std::string text(512, 'a');
  EXPECT_EQ(detectContentType(text + "\x01"), kText);
  EXPECT_EQ(detectContentType(std::string(511, 'a') + "\x01"), kBinary);
  // Leading whitespace counts towards the 512 bytes.
  EXPECT_EQ(detectContentType(std::string(510, ' ') + "<html>"), kText);
}

}  // namespace
}  // namespace posebridge
