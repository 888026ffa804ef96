#include "config/network_values.h"

#include <gtest/gtest.h>

#include <string>

namespace posebridge {
namespace {

const std::string kPortInside = "put the port in the Port field";
const std::string kWeb = "type the PC's name or IP address, without http://";
const std::string kOther = "use plain letters, digits, hyphens and dots, or an IP address";
const std::string kInvisible = "it holds an invisible character";
const std::string kSpace = "it holds white space";

TEST(CheckHost, AcceptsAddressesAndNamesAndSaysHowToLookThemUp) {
  struct Case {
    std::string host, lookup, shown;
  };
  const std::string label63(63, 'a');
  // Four labels of 63 and a last of 61: 253 bytes.
  const std::string longest = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  const Case cases[] = {
      {"192.168.1.20", "192.168.1.20", "192.168.1.20"},
      {"0.0.0.0", "0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255", "255.255.255.255"},
      {"::1", "::1", "[::1]"},
      {"[::1]", "::1", "[::1]"},
      {"::", "::", "[::]"},
      {"fe80::1%12", "fe80::1%12", "[fe80::1%12]"},
      {"[fe80::1%eth0]", "fe80::1%eth0", "[fe80::1%eth0]"},
      {"2001:DB8:0:0:0:0:0:1", "2001:DB8:0:0:0:0:0:1", "[2001:DB8:0:0:0:0:0:1]"},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7::", "[1:2:3:4:5:6:7::]"},
      {"::ffff:192.168.1.2", "::ffff:192.168.1.2", "[::ffff:192.168.1.2]"},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:1.2.3.4", "[1:2:3:4:5:6:1.2.3.4]"},
      {"::1:4242", "::1:4242", "[::1:4242]"},  // an address, whose last group is 4242
      {"localhost", "localhost", "localhost"},
      {"gaming-pc.lan", "gaming-pc.lan", "gaming-pc.lan"},
      {"my_pc", "my_pc", "my_pc"},
      {"_sip.pc", "_sip.pc", "_sip.pc"},
      {"pc.", "pc.", "pc."},
      {"3com", "3com", "3com"},
      {"1.2.3.4a", "1.2.3.4a", "1.2.3.4a"},
      {"a-b", "a-b", "a-b"},
      {label63, label63, label63},
      {longest, longest, longest},
      {longest + ".", longest + ".", longest + "."},  // the trailing dot isn't counted
  };
  for (const Case& c : cases) {
    HostValue value = checkHost(c.host);
    EXPECT_EQ(value.refusal, std::nullopt) << c.host;
    EXPECT_EQ(value.lookup, c.lookup) << c.host;
    EXPECT_EQ(value.shown, c.shown) << c.host;
  }
}

TEST(CheckHost, RefusesEverythingElseWithWhatToDo) {
  struct Case {
    std::string host, refusal;
  };
  const std::string label63(63, 'a');
  const std::string longest = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  const Case cases[] = {
      {"", "it is empty"},
      {"pc:4242", kPortInside},
      {"pc:", kPortInside},
      {"192.168.1.2:4242", kPortInside},
      {"[::1]:4242", kPortInside},
      {"[fe80::1%12]:1", kPortInside},
      {"http://pc", kWeb},
      {"HTTPS://pc/", kWeb},
      {"http://pc:4242", kWeb},
      {"http:pc", kWeb},
      {"ftp://pc", kWeb},
      {"pc\u200B", kInvisible},
      {"\uFEFFpc", kInvisible},
      {"p\u00ADc", kInvisible},  // a soft hyphen
      {"pc\u2060", kInvisible},
      {"pc\u202E", kInvisible},  // turns the text around
      {"pc\U000E0041", kInvisible},
      {std::string("pc\0", 3), kInvisible},
      {"pc\x7F", kInvisible},
      {"pc\u0085x", kInvisible},  // a C1 control
      {"pc \u200B", kInvisible},  // the one that can't be seen comes first
      {"my pc", kSpace},
      {" pc", kSpace},
      {"pc\t", kSpace},
      {"pc\nport=1", kSpace},
      {"pc\r", kSpace},
      {"\u00A0pc", kSpace},
      {"pc\u3000", kSpace},
      {"\xFFpc", "it is not UTF-8 text"},
      {"\xC0\xAE", "it is not UTF-8 text"},      // an overlong "."
      {"\xED\xA0\x80", "it is not UTF-8 text"},  // a surrogate
      {"игра.рф", kOther},
      {"1234", kOther},
      {"127.1", kOther},
      {"1.2.3.4.", kOther},
      {"010.0.0.1", kOther},  // octal to some resolvers
      {"256.1.1.1", kOther},
      {"1.2.3.4.5", kOther},
      {"-pc", kOther},
      {"pc-", kOther},
      {"a.-b", kOther},
      {"a..b", kOther},
      {".pc", kOther},
      {".", kOther},
      {"pc..", kOther},
      {"a=b", kOther},
      {"pc/share", kOther},
      {"\\\\pc", kOther},
      {"pc*", kOther},
      {"[pc]", kOther},
      {"[::1", kOther},
      {"::1]", kOther},
      {"[[::1]]", kOther},
      {":4242", kOther},
      {"a:b", kOther},
      {"1::2::3", kOther},
      {":::", kOther},
      {"1:2:3:4:5:6:7:8:9", kOther},
      {"1:2:3:4:5:6:7", kOther},
      {"1:2:3:4:5:6:7:8::", kOther},
      {"12345::1", kOther},
      {"::g", kOther},
      {"1.2.3.4::", kOther},
      {"::1%", kOther},
      {"::1%a/b", kOther},
      {std::string(64, 'a'), kOther},
      {longest + "b", "it is longer than 253 bytes"},
      {longest + "..", "it is longer than 253 bytes"},
  };
  for (const Case& c : cases) {
    HostValue value = checkHost(c.host);
    EXPECT_EQ(value.refusal, c.refusal) << c.host;
    EXPECT_EQ(value.lookup, "") << c.host;
  }
}

TEST(CheckDestination, JoinsHostAndPortAsShownAndSaysWhichIsWrong) {
  struct Case {
    std::string host, port;
    Destination expected;
  };
  const Case cases[] = {
      {"localhost", "4242", {"localhost", "4242", "localhost:4242", std::nullopt}},
      {"::1", "04242", {"::1", "4242", "[::1]:4242", std::nullopt}},
      {"[::1]", "1", {"::1", "1", "[::1]:1", std::nullopt}},
      {"pc:4242", "4242", {"", "", "pc:4242:4242", "Invalid host: " + kPortInside}},
      {"", "4242", {"", "", ":4242", "Invalid host: it is empty"}},
      // The host is refused first, whatever the port.
      {"http://pc", "x", {"", "", "http://pc:x", "Invalid host: " + kWeb}},
      {"::1",
       "http",
       {"", "", "[::1]:http", "Invalid port: it must be a whole number from 1 to 65535"}},
      {"pc", "", {"", "", "pc:", "Invalid port: it is empty"}},
  };
  for (const Case& c : cases) {
    Destination got = checkDestination(c.host, c.port);
    EXPECT_EQ(got.host, c.expected.host) << c.host << " " << c.port;
    EXPECT_EQ(got.port, c.expected.port) << c.host << " " << c.port;
    EXPECT_EQ(got.shown, c.expected.shown) << c.host << " " << c.port;
    EXPECT_EQ(got.refusal, c.expected.refusal) << c.host << " " << c.port;
  }
}

}  // namespace
}  // namespace posebridge
