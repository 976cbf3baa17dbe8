// Report files for tests: the bytes of a genuine report, whose header the
// report check accepts.
#pragma once

#include <string>

namespace test_support {

// A genuine report file whose report number is `number` and whose body (after
// the header) is `body`; different bodies give different files.
inline std::string ReportBytes(const std::string& number = "1", const std::string& body = "") {
    using namespace std::string_literals;
    return "HEADER\0\x01\0\0\0\0"s + "2.2\0"s + number + "\0Client\0Address\0"s + body;
}

}  // namespace test_support
