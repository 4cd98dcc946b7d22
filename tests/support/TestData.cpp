/*
 * Makes test fixtures: file digests, seeded bytes, a marked partial file and a socket node. The
 * functions share no state, and those that call on the system turn failure into
 * std::runtime_error.
 */
#include "TestData.h"

#include <cstdint>
#include <random>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "Process.h"

namespace testsupport {

std::string Sha256OfFile(const std::string& path) {
    ProcessResult result = RunProcess({"/usr/bin/sha256sum", "-b", "--", path});
    if (result.exitCode != 0 || result.output.size() < 64)
        throw std::runtime_error("sha256sum failed for " + path + ": " + result.output);
    return result.output.substr(0, 64);
}

std::string RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 engine(seed);
    std::string bytes(count, '\0');
    std::size_t i = 0;
    while (i < count) {
        std::uint32_t word = engine();
        // Takes each word's bytes lowest first and may stop inside a word: a count of 6 uses four
        // bytes of the first word and two of the second.
        for (int k = 0; k < 4 && i < count; ++k, ++i)
            bytes[i] = static_cast<char>((word >> (8 * k)) & 0xff);
    }
    return bytes;
}

void MarkAsOurPartial(const std::string& path, const std::string& host, const std::string& remote) {
    const std::string mark = host + "/" + remote;
    // Flags of 0 create the attribute or replace its value, so a file can be marked again.
    if (::setxattr(path.c_str(), "user.spedora.partial", mark.data(), mark.size(), 0) != 0)
        throw std::runtime_error("cannot mark " + path);
}

} // namespace testsupport

std::string testsupport::MakeSocketNode(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Closing ends the socket, but the name that bind made stays on disk.
    if (fd >= 0)
        ::close(fd);
    if (!bound)
        throw std::runtime_error("cannot make a socket node at " + path);
    return path;
}
