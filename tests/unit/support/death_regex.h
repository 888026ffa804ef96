#pragma once

// What a death test expects the dying process to have written, as an
// ECMAScript regular expression on every system. GoogleTest's own regular
// expressions are POSIX ones on Linux but a simple syntax of its own on
// Windows, without brackets or counts, which would fail every time stamp.

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>

namespace posebridge::test_support {

class RegexSearch : public testing::MatcherInterface<const std::string&> {
 public:
  explicit RegexSearch(std::string pattern) : pattern_(std::move(pattern)), regex_(pattern_) {}
  bool MatchAndExplain(const std::string& text, testing::MatchResultListener*) const override {
    return std::regex_search(text, regex_);
  }
  void DescribeTo(std::ostream* out) const override { *out << "contains regex " << pattern_; }
  void DescribeNegationTo(std::ostream* out) const override {
    *out << "does not contain regex " << pattern_;
  }

 private:
  std::string pattern_;
  std::regex regex_;
};

inline testing::Matcher<const std::string&> containsRegex(const std::string& pattern) {
  return testing::MakeMatcher(new RegexSearch(pattern));
}

}  // namespace posebridge::test_support
