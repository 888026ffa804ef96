#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/line_reader.h"
#include "support/config_fixture.h"

namespace posebridge {
namespace {

using test_support::fatalLine;

class Readers : public test_support::ConfigFolder {};

struct ReadCase {
  const char* name;
  std::string bytes;
  ConfigMap read;                                            // what ReadConfig gives
  std::vector<std::pair<std::string, std::string>> lookups;  // getConfigPath(key) == value
};

TEST_F(Readers, LineFormatTable) {
  const std::string bom = "\xEF\xBB\xBF";
  const ReadCase cases[] = {
      {"defaults",
       std::string(kDefaultConfig),
       {{"host", "localhost"},
        {"port", "4242"},
        {"trackir_path", "C:\\Program Files (x86)\\NaturalPoint\\TrackIR5"},
        {"opentrack_path", "c:\\program files (x86)\\opentrack\\opentrack.exe"}},
       {{"port", "4242"}, {"opentrack_path", "c:\\program files (x86)\\opentrack\\opentrack.exe"}}},
      {"spaces belong to key and value",
       " host = 10.0.0.2 ",
       {{" host ", " 10.0.0.2 "}},
       {{"host", ""}, {" host ", " 10.0.0.2 "}}},
      {"keys match with case", "HOST=a", {{"HOST", "a"}}, {{"host", ""}}},
      {"carriage returns dropped",
       "host=a\r\nport=1\r\n",
       {{"host", "a"}, {"port", "1"}},
       {{"host", "a"}, {"port", "1"}}},
      {"carriage return ending the file", "host=a\r", {{"host", "a"}}, {{"host", "a"}}},
      {"only the last carriage return goes", "host=a\r\r\n", {{"host", "a\r"}}, {{"host", "a\r"}}},
      {"byte-order mark joins the first key",
       bom + "host=a\nport=1",
       {{bom + "host", "a"}, {"port", "1"}},
       {{"host", ""}, {bom + "host", "a"}}},
      {"duplicates: last for ReadConfig, first for getConfigPath",
       "port=1\nhost=h\nport=2",
       {{"port", "2"}, {"host", "h"}},
       {{"port", "1"}}},
      {"value holding '='",
       "opentrack_path=C:\\a=b\\opentrack.exe\nhost=h",
       {{"host", "h"}},
       {{"opentrack_path", "C:\\a=b\\opentrack.exe"}}},
      {"empty value", "trackir_path=", {{"trackir_path", ""}}, {{"trackir_path", ""}}},
      {"empty key", "=value", {{"", "value"}}, {{"", "value"}}},
      {"empty file", "", {}, {{"host", ""}}},
      {"skipped lines",
       "\nhost=a\n\n#comment\nnoequals\n#x=1\na==b\n",
       {{"host", "a"}, {"#x", "1"}},
       {{"#x", "1"}, {"a", "=b"}}},
      {"last line without a line feed", "a=1\nb=2", {{"a", "1"}, {"b", "2"}}, {{"b", "2"}}},
      {"prefix must be followed by '='",
       "hostname=x\nhost=y",
       {{"hostname", "x"}, {"host", "y"}},
       {{"host", "y"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeConfig(c.bytes);
    EXPECT_EQ(ReadConfig(file), c.read);
    // Text that is no file yet reads as the file would.
    EXPECT_EQ(parseConfigText(c.bytes), c.read);
    for (const auto& [key, value] : c.lookups) EXPECT_EQ(getConfigPath(key), value) << key;
  }
}

TEST_F(Readers, AbsentKeyReadsEmpty) {
  writeConfig("host=localhost");
  ConfigMap config = ReadConfig(file);
  EXPECT_EQ(configValue(config, "host"), "localhost");
  EXPECT_EQ(configValue(config, "port"), "");
  EXPECT_EQ(config.size(), 1u);  // the lookup adds nothing
}

// The longest line either reader takes is 65,535 bytes, counted without the
// line feed but with a carriage return.
TEST_F(Readers, LongestLineIsRead) {
  const std::string value65533(65533, 'v');  // "k=" + value: 65,535 bytes
  for (const std::string& bytes : {"k=" + value65533 + "\nport=1", "port=1\nk=" + value65533}) {
    writeConfig(bytes);
    ConfigMap config = ReadConfig(file);
    EXPECT_EQ(config["k"], value65533);
    EXPECT_EQ(config["port"], "1");
    EXPECT_EQ(getConfigPath("port"), "1");
  }
  const std::string value65532(65532, 'v');  // the carriage return makes 65,535
  writeConfig("k=" + value65532 + "\r\nport=1");
  EXPECT_EQ(ReadConfig(file)["k"], value65532);
}

TEST_F(Readers, OverLongLineEndsTheProgram) {
  const std::string line65536 = "k=" + std::string(65534, 'v');
  for (const std::string& bytes :
       {line65536 + "\nport=1", line65536, "k=" + std::string(65533, 'v') + "\r\nport=1"}) {
    writeConfig(bytes);
    EXPECT_EXIT(ReadConfig(file), testing::ExitedWithCode(1),
                fatalLine("read .*config.cfg: line longer than 65535 bytes\n$"));
    EXPECT_EXIT(getConfigPath("port"), testing::ExitedWithCode(1),
                fatalLine("Error reading config file: read .*line longer than 65535 bytes\n$"));
  }
}

TEST_F(Readers, GetConfigPathStopsAtTheFirstMatch) {
  // The over-long line comes after the match, so it is never reached.
  writeConfig("port=1\n" + std::string(70000, 'x'));
  EXPECT_EQ(getConfigPath("port"), "1");
}

// A file handed over in pieces of `piece` bytes, ending with `error` when set.
ByteSource piecesOf(std::string bytes, std::size_t piece,
                    std::optional<std::string> error = std::nullopt) {
  auto offset = std::make_shared<std::size_t>(0);
  return [=](char* buffer, std::size_t size) -> platform::ReadPiece {
    std::size_t count = std::min({piece, size, bytes.size() - *offset});
    if (count == 0 && error) return {0, error};
    bytes.copy(buffer, count, *offset);
    *offset += count;
    return {count, std::nullopt};
  };
}

std::vector<std::string> allLines(LineReader& lines) {
  std::vector<std::string> out;
  while (auto line = lines.next()) out.emplace_back(*line);
  return out;
}

TEST(LineReader, PieceSizeDoesNotChangeTheLines) {
  const std::string longest(kMaxConfigLine, 'x');
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\r\nb\r", {"a", "b"}},
      {"a\r\r\n", {"a\r"}},
      {"", {}},
      {"\n", {""}},
      {longest + "\n" + longest, {longest, longest}},
      {longest.substr(1) + "\r\nz", {longest.substr(1), "z"}},
  };
  for (const auto& [bytes, expected] : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
      LineReader lines(piecesOf(bytes, piece), "f");
      EXPECT_EQ(allLines(lines), expected) << bytes.substr(0, 20) << " in pieces of " << piece;
      EXPECT_EQ(lines.error(), std::nullopt);
    }
  }
}

TEST(LineReader, ReadErrorDropsTheIncompleteLine) {
  for (std::size_t piece : {std::size_t{1}, std::size_t{65536}}) {
    LineReader lines(piecesOf("a=1\nb=2\nc=", piece, "read f: I/O error"), "f");
    EXPECT_EQ(allLines(lines), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(lines.error(), "read f: I/O error");
    EXPECT_EQ(lines.next(), std::nullopt);
  }
}

TEST(LineReader, AnEndlessLineStopsOnceItPassesTheLimit) {
  std::size_t handedOver = 0;
  LineReader lines(
      [&](char* buffer, std::size_t size) -> platform::ReadPiece {
        std::fill_n(buffer, size, '\0');
        handedOver += size;
        return {size, std::nullopt};
      },
      "f");
  EXPECT_EQ(lines.next(), std::nullopt);
  EXPECT_EQ(lines.error(), "read f: line longer than 65535 bytes");
  EXPECT_LE(handedOver, 2 * (kMaxConfigLine + 1));
}

}  // namespace
}  // namespace posebridge
