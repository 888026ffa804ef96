#include "server/sniff.h"

#include <array>
#include <cstdint>

namespace posebridge {
namespace {

constexpr std::size_t kSniffLength = 512;
constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kText = "text/plain; charset=utf-8";

using namespace std::string_view_literals;

bool isWhitespace(unsigned char b) {
  return b == '\t' || b == '\n' || b == '\x0c' || b == '\r' || b == ' ';
}

bool isTagTerminator(unsigned char b) {
  return b == ' ' || b == '>';
}

// Openings that make a body HTML: matched case-insensitively after leading
// whitespace, and followed by a space or ">".
constexpr std::array kHtmlOpenings = {
    "<!DOCTYPE HTML"sv,
    "<HTML"sv,
    "<HEAD"sv,
    "<SCRIPT"sv,
    "<IFRAME"sv,
    "<H1"sv,
    "<DIV"sv,
    "<FONT"sv,
    "<TABLE"sv,
    "<A"sv,
    "<STYLE"sv,
    "<TITLE"sv,
    "<B"sv,
    "<BODY"sv,
    "<BR"sv,
    "<P"sv,
    "<!--"sv,
};

bool matchesHtml(std::string_view data, std::string_view opening) {
  if (data.size() < opening.size() + 1) return false;
  for (std::size_t i = 0; i < opening.size(); ++i) {
    auto want = static_cast<unsigned char>(opening[i]);
    auto got = static_cast<unsigned char>(data[i]);
    if (want >= 'A' && want <= 'Z') got &= 0xDF;
    if (want != got) return false;
  }
  return isTagTerminator(static_cast<unsigned char>(data[opening.size()]));
}

struct Signature {
  std::string_view pattern;
  std::string_view mask;  // empty: every byte must match exactly
  std::string_view type;
  bool skipWhitespace = false;
};

// In the order the sniffing rules try them; the first match wins.
const Signature kSignatures[] = {
    {"<?xml"sv, "\xFF\xFF\xFF\xFF\xFF"sv, "text/xml; charset=utf-8"sv, true},
    {"%PDF-"sv, {}, "application/pdf"sv},
    {"%!PS-Adobe-"sv, {}, "application/postscript"sv},
    // Byte-order marks.
    {"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16be"sv},
    {"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16le"sv},
    {"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, "text/plain; charset=utf-8"sv},
    // Images.
    {"\x00\x00\x01\x00"sv, {}, "image/x-icon"sv},
    {"\x00\x00\x02\x00"sv, {}, "image/x-icon"sv},
    {"BM"sv, {}, "image/bmp"sv},
    {"GIF87a"sv, {}, "image/gif"sv},
    {"GIF89a"sv, {}, "image/gif"sv},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
     "image/webp"sv},
    {"\x89PNG\x0D\x0A\x1A\x0A"sv, {}, "image/png"sv},
    {"\xFF\xD8\xFF"sv, {}, "image/jpeg"sv},
    // Audio and video.
    {".snd"sv, {}, "audio/basic"sv},
    {"FORM\0\0\0\0AIFF"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"sv},
    {"ID3"sv, {}, "audio/mpeg"sv},
    {"OggS\x00"sv, {}, "application/ogg"sv},
    {"MThd\x00\x00\x00\x06"sv, {}, "audio/midi"sv},
    {"RIFF\0\0\0\0AVI "sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"sv},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
     "audio/wave"sv},
};

// Tried after the MP4 check.
const Signature kLateSignatures[] = {
    {"\x1A\x45\xDF\xA3"sv, {}, "video/webm"sv},
    // Fonts.
    {"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
     "application/vnd.ms-fontobject"sv},
    {"\x00\x01\x00\x00"sv, {}, "font/ttf"sv},
    {"OTTO"sv, {}, "font/otf"sv},
    {"ttcf"sv, {}, "font/collection"sv},
    {"wOFF"sv, {}, "font/woff"sv},
    {"wOF2"sv, {}, "font/woff2"sv},
    // Archives.
    {"\x1F\x8B\x08"sv, {}, "application/x-gzip"sv},
    {"PK\x03\x04"sv, {}, "application/zip"sv},
    {"Rar!\x1A\x07\x00"sv, {}, "application/x-rar-compressed"sv},
    {"Rar!\x1A\x07\x01\x00"sv, {}, "application/x-rar-compressed"sv},
    {"\0asm"sv, {}, "application/wasm"sv},
};

bool matches(const Signature& sig, std::string_view data, std::string_view trimmed) {
  std::string_view input = sig.skipWhitespace ? trimmed : data;
  if (input.size() < sig.pattern.size()) return false;
  for (std::size_t i = 0; i < sig.pattern.size(); ++i) {
    auto byte = static_cast<unsigned char>(input[i]);
    if (!sig.mask.empty()) byte &= static_cast<unsigned char>(sig.mask[i]);
    if (byte != static_cast<unsigned char>(sig.pattern[i])) return false;
  }
  return true;
}

std::uint32_t bigEndian32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// An ISO base media file whose "ftyp" box names an "mp4" brand.
bool isMp4(std::string_view data) {
  if (data.size() < 12) return false;
  std::uint32_t boxSize = bigEndian32(data);
  if (data.size() < boxSize || boxSize % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  for (std::size_t at = 8; at < boxSize; at += 4) {
    if (at == 12) continue;  // the major brand's version number
    if (data.substr(at, 3) == "mp4") return true;
  }
  return false;
}

bool hasBinaryByte(std::string_view data) {
  for (char c : data) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F)) return true;
  }
  return false;
}

}  // namespace

std::string_view detectContentType(std::string_view data) {
  data = data.substr(0, kSniffLength);
  std::size_t firstNonWhitespace = 0;
  while (firstNonWhitespace < data.size() &&
         isWhitespace(static_cast<unsigned char>(data[firstNonWhitespace])))
    ++firstNonWhitespace;
  std::string_view trimmed = data.substr(firstNonWhitespace);

  for (std::string_view opening : kHtmlOpenings)
    if (matchesHtml(trimmed, opening)) return kHtml;
  for (const Signature& sig : kSignatures)
    if (matches(sig, data, trimmed)) return sig.type;
  if (isMp4(data)) return "video/mp4";
  for (const Signature& sig : kLateSignatures)
    if (matches(sig, data, trimmed)) return sig.type;
  if (!hasBinaryByte(trimmed)) return kText;
  return "application/octet-stream";
}

}  // namespace posebridge
