#pragma once
// Test data: reproducible bytes and file digests.

#include <cstddef>
#include <string>

namespace testsupport {

// Lower-case hex SHA-256 of a file (runs /usr/bin/sha256sum, which is fast on big files).
std::string Sha256OfFile(const std::string& path);
// `count` bytes of every value, the same for the same seed.
std::string RandomBytes(std::size_t count, unsigned seed);
// Marks `path` as the partial file a receive of `remote` from `host` left, as the receive
// marks its own (a file without the mark is the user's). Throws std::runtime_error on failure.
void MarkAsOurPartial(const std::string& path, const std::string& host, const std::string& remote);
// Leaves a local socket's name at `path` (a file that no one can open) and returns `path`.
std::string MakeSocketNode(const std::string& path);

} // namespace testsupport
