// A short text kept with a file (an extended attribute in the user namespace), so that a
// program can tell later that it wrote the file for a purpose: it follows the file across a
// rename and goes with it when the file is removed. Links are not followed.
#pragma once

#include <optional>
#include <string>

namespace plat {

// False where the file system keeps no such marks, or the file cannot be marked.
bool SetFileMark(const std::string& path, const std::string& name, const std::string& value);
// None where the file has no such mark (or the file system keeps none).
std::optional<std::string> FileMark(const std::string& path, const std::string& name);
// Makes `path` anew, empty and marked (never through a link, never over a file that is there);
// false, leaving nothing behind, where it cannot be made or marked.
bool CreateMarkedFile(const std::string& path, const std::string& name, const std::string& value);

} // namespace plat
