// A message digest computed piece by piece: CRC32, MD5, SHA-1, SHA-256 or SHA-512. The SHA and
// MD5 sums come from the crypto library, which uses the processor's instructions for them where
// it has them; CRC32 from zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

enum class DigestKind : std::uint8_t { Crc32, Md5, Sha1, Sha256, Sha512 };

// The digest's length in hex digits.
std::size_t DigestHexLength(DigestKind kind);

class Digest {
public:
    explicit Digest(DigestKind kind);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void Update(const void* data, std::size_t size);
    // The digest of everything given, in lower-case hex; the digest is then spent.
    std::string HexFinal();

private:
    struct State;
    std::unique_ptr<State> FState;
};

} // namespace plat
