// Pure readers for checking a transfer against the server's own checksum: what FEAT says the
// server can hash, which way of asking to choose, and the answers to HASH and to the older X
// commands (XCRC, XMD5, XSHA1, XSHA256, XSHA512). None touches a socket.
#pragma once

#include "Digest.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Whether each transfer is checked against the server's own checksum (HASH or an X command):
// never, where the server offers one, or always (a transfer that cannot be checked fails).
enum class TVerifyMode : std::uint8_t { VmOff, VmAuto, VmRequire };
// "off", "auto" or "require"; none for anything else.
std::optional<TVerifyMode> ParseVerifyMode(const std::string& text);

// What a server offers, from its FEAT reply. A server that refused FEAT offers nothing.
struct TFtpFeatures {
    std::vector<std::string> HashAlgorithms; // as HASH names them: "SHA-256", "MD5"...
    std::string HashSelected;                // the one marked '*', else empty
    bool Rang = false;                       // RANG: HASH and RETR over a byte range
    std::set<std::string> XCommands;         // "XSHA256", "XCRC"... (upper case)
    std::set<std::string> Names;             // every feature's first word, upper case
};

// The lines of a FEAT reply, first and last included.
TFtpFeatures ParseFeatures(const std::vector<std::string>& lines);

// One way of asking for a checksum: HASH with an algorithm, or an X command.
struct TChecksumMethod {
    plat::DigestKind Kind = plat::DigestKind::Sha256;
    std::string Algorithm; // HASH's name for it: "SHA-256"
    bool ViaHash = true;
    std::string XCommand; // when not via HASH: "XSHA256"
};

// The strongest checksum offered (SHA-256, SHA-512, SHA-1, MD5, CRC32), HASH before the X
// commands. With `range`, only a way that can hash a file's first bytes: HASH when RANG is
// offered, or an X command, which takes a start and an end. `plainName`: the name has no blank,
// so an X command can tell it from a range.
std::optional<TChecksumMethod> ChooseChecksum(const TFtpFeatures& features, bool range,
                                              bool plainName);
// The same, but only among the X commands.
std::optional<TChecksumMethod> ChooseXCommand(const TFtpFeatures& features, bool plainName);

// The answer to HASH: "213 SHA-256 0-49 <hex> name".
struct THashReply {
    std::string Algorithm;
    std::int64_t Start = 0;
    std::int64_t End = 0;
    std::string Hex; // lower case
    std::string Name;
};
// The last line of a HASH reply; none when it is not of that form.
std::optional<THashReply> ParseHashReply(const std::string& line);
// The last line of an X command's reply ("250 <hex>", any 2xx); the hex in lower case, none
// when the line is not of that form.
std::optional<std::string> ParseXReply(const std::string& line);
// A digest of the length `kind` gives, in hex digits only.
bool DigestFits(plat::DigestKind kind, const std::string& hex);
// Whether a reply's byte range covers the first `size` bytes exactly: servers write the end
// either as the last byte's offset or as the offset behind it.
bool RangeCovers(std::int64_t start, std::int64_t end, std::int64_t size);
// Whether a reply's file name is the one asked for (or a longer path that ends with it).
bool SameRemoteName(const std::string& asked, const std::string& answered);
