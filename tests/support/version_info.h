// The version resource of a Windows program, as Properties -> Details shows
// it: the strings of its first language block. Windows only.
#pragma once

#include <map>
#include <string>

namespace test_support {

// Name to value (UTF-8) for FileVersion, ProductVersion, ProductName,
// CompanyName, FileDescription and OriginalFilename, where present; empty
// when the file has no version resource.
std::map<std::string, std::string> VersionStrings(const std::string& path);

}  // namespace test_support
