// The MIME sniffing: always one of the types it knows, and only the first
// 512 bytes decide.
#include "server/sniff.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

namespace {

const std::set<std::string_view> kTypes = {"application/octet-stream",
                                           "application/ogg",
                                           "application/pdf",
                                           "application/postscript",
                                           "application/vnd.ms-fontobject",
                                           "application/wasm",
                                           "application/x-gzip",
                                           "application/x-rar-compressed",
                                           "application/zip",
                                           "audio/aiff",
                                           "audio/basic",
                                           "audio/midi",
                                           "audio/mpeg",
                                           "audio/wave",
                                           "font/collection",
                                           "font/otf",
                                           "font/ttf",
                                           "font/woff",
                                           "font/woff2",
                                           "image/bmp",
                                           "image/gif",
                                           "image/jpeg",
                                           "image/png",
                                           "image/webp",
                                           "image/x-icon",
                                           "text/html; charset=utf-8",
                                           "text/plain; charset=utf-16be",
                                           "text/plain; charset=utf-16le",
                                           "text/plain; charset=utf-8",
                                           "text/xml; charset=utf-8",
                                           "video/avi",
                                           "video/mp4",
                                           "video/webm"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  std::string_view type = posebridge::detectContentType(body);
  if (!kTypes.contains(type)) std::abort();
  if (posebridge::detectContentType(body.substr(0, 512)) != type) std::abort();
  return 0;
}
