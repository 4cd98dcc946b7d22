/*
 * Computes a digest along one of two paths fixed in the constructor: an OpenSSL context for MD5
 * and the SHA kinds, or a running zlib checksum for CRC32. A null context marks the CRC32 path,
 * and both Update and HexFinal branch on it. Either path ends in Hex, which writes two lower-case
 * digits per byte.
 */
#include "Digest.h"

#include "SysUtils.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>

namespace plat {

namespace {

const EVP_MD* DigestOf(DigestKind kind) {
    switch (kind) {
    case DigestKind::Md5: return EVP_md5();
    case DigestKind::Sha1: return EVP_sha1();
    case DigestKind::Sha256: return EVP_sha256();
    case DigestKind::Sha512: return EVP_sha512();
    case DigestKind::Crc32: break;
    }
    return nullptr;
}

std::string Hex(const unsigned char* bytes, std::size_t size) {
    static const char Digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // The high four bits come first: byte 0xA5 gives "a5".
        text += Digits[bytes[i] >> 4];
        text += Digits[bytes[i] & 15];
    }
    return text;
}

} // namespace

std::size_t DigestHexLength(DigestKind kind) {
    switch (kind) {
    case DigestKind::Crc32: return 8;
    case DigestKind::Md5: return 32;
    case DigestKind::Sha1: return 40;
    case DigestKind::Sha256: return 64;
    case DigestKind::Sha512: return 128;
    }
    return 0;
}

struct Digest::State {
    EVP_MD_CTX* context = nullptr; // null for CRC32
    uLong crc = 0;
};

Digest::Digest(DigestKind kind) : FState(std::make_unique<State>()) {
    if (const EVP_MD* md = DigestOf(kind)) {
        FState->context = EVP_MD_CTX_new();
        if (FState->context == nullptr || EVP_DigestInit_ex(FState->context, md, nullptr) != 1) {
            // A constructor that throws gets no destructor call, so the context is freed here;
            // freeing null does nothing.
            EVP_MD_CTX_free(FState->context);
            throw Exception(FailureOf(TFailureKind::DigestUnavailable));
        }
    } else {
        // Given a null buffer, zlib returns its starting value 0, so a digest that receives no
        // data ends as "00000000".
        FState->crc = crc32_z(0, nullptr, 0);
    }
}

Digest::~Digest() {
    EVP_MD_CTX_free(FState->context);
}

void Digest::Update(const void* data, std::size_t size) {
    if (FState->context != nullptr) {
        EVP_DigestUpdate(FState->context, data, size);
        return;
    }
    FState->crc = crc32_z(FState->crc, static_cast<const Bytef*>(data), size);
}

std::string Digest::HexFinal() {
    if (FState->context == nullptr) {
        // Shifts put the most significant byte first on any processor, and leading zeros stay:
        // 0x2A gives "0000002a", the 8 digits DigestHexLength promises.
        const unsigned char bytes[4] = {static_cast<unsigned char>(FState->crc >> 24),
                                        static_cast<unsigned char>(FState->crc >> 16),
                                        static_cast<unsigned char>(FState->crc >> 8),
                                        static_cast<unsigned char>(FState->crc)};
        return Hex(bytes, 4);
    }
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(FState->context, bytes, &size);
    return Hex(bytes, std::min<std::size_t>(size, sizeof bytes));
}

} // namespace plat
