#pragma once

// The little JSON that replies need: texts as JSON strings, and numbers.

#include <string>
#include <string_view>

namespace posebridge {

// `text` as a JSON string, quotes included: '"', '\' and the control
// characters are escaped; every other byte passes as it is.
std::string jsonString(std::string_view text);

// `value` in the fewest digits that read back as the same double, bit for
// bit ("-0" keeps its sign, "1e+300" its exponent); null when it is not
// finite, which JSON can't write.
std::string jsonNumber(double value);

}  // namespace posebridge
