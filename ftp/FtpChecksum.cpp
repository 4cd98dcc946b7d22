/*
 * Reads what a server says about checksums and settles how to ask for one. ParseFeatures turns the
 * FEAT lines into upper-case names, the Choose functions walk one preference table over them, and
 * the reply readers give back a lower-case digest or nothing. ParseHashReply checks only the form
 * of an answer; DigestFits, RangeCovers and SameRemoteName then test its digest, range and name
 * against what was asked. No state is kept between calls.
 */
#include "FtpChecksum.h"

#include "FtpReply.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

struct Known {
    plat::DigestKind kind;
    // Both names must be in upper case: they are compared with names that went through Upper, so a
    // lower-case entry would never match.
    const char* hashName;
    const char* xCommand;
};
// Strongest first.
constexpr Known Preference[] = {
    {plat::DigestKind::Sha256, "SHA-256", "XSHA256"},
    {plat::DigestKind::Sha512, "SHA-512", "XSHA512"},
    {plat::DigestKind::Sha1, "SHA-1", "XSHA1"},
    {plat::DigestKind::Md5, "MD5", "XMD5"},
    {plat::DigestKind::Crc32, "CRC32", "XCRC"},
};

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

bool Offers(const TFtpFeatures& features, const char* hashName) {
    return std::any_of(features.HashAlgorithms.begin(), features.HashAlgorithms.end(),
                       [&](const std::string& name) { return Upper(name) == hashName; });
}

bool AllHex(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

} // namespace

std::optional<TVerifyMode> ParseVerifyMode(const std::string& text) {
    if (text == "off")
        return TVerifyMode::VmOff;
    if (text == "auto")
        return TVerifyMode::VmAuto;
    if (text == "require")
        return TVerifyMode::VmRequire;
    return std::nullopt;
}

TFtpFeatures ParseFeatures(const std::vector<std::string>& lines) {
    // The loop bound below adds to i instead of subtracting from size(), which would wrap round to
    // a huge number for an empty vector.
    TFtpFeatures features;
    // The first and last lines carry the reply number; the features stand between.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        std::istringstream words(WithoutLineEnd(lines[i]));
        std::string name;
        std::string rest;
        words >> name;
        // With no parameters this read fails and leaves rest empty, which is no error.
        std::getline(words >> std::ws, rest);
        name = Upper(name);
        if (name.empty())
            continue;
        features.Names.insert(name);
        if (name == "RANG")
            features.Rang = true;
        else if (name == "XCRC" || name == "XMD5" || name == "XSHA1" || name == "XSHA256" ||
                 name == "XSHA512")
            features.XCommands.insert(name);
        else if (name == "HASH") {
            std::istringstream list(rest);
            for (std::string algorithm; std::getline(list, algorithm, ';');) {
                algorithm.erase(std::remove(algorithm.begin(), algorithm.end(), ' '),
                                algorithm.end());
                if (algorithm.empty())
                    continue;
                // "SHA-1;SHA-256*;MD5" gives three algorithms and HashSelected "SHA-256". The star
                // has to go before the name is stored, or Offers would not find it.
                if (algorithm.back() == '*') {
                    algorithm.pop_back();
                    features.HashSelected = Upper(algorithm);
                }
                features.HashAlgorithms.push_back(Upper(algorithm));
            }
        }
    }
    return features;
}

std::optional<TChecksumMethod> ChooseXCommand(const TFtpFeatures& features, bool plainName) {
    if (!plainName)
        return std::nullopt;
    for (const Known& k : Preference)
        if (features.XCommands.count(k.xCommand) != 0)
            return TChecksumMethod{k.kind, k.hashName, false, k.xCommand};
    return std::nullopt;
}

std::optional<TChecksumMethod> ChooseChecksum(const TFtpFeatures& features, bool range,
                                              bool plainName) {
    // HASH is passed over when a range is needed and RANG is missing. Otherwise its weakest
    // algorithm still beats the best X command: HASH MD5 next to XSHA256 gives MD5.
    if (!range || features.Rang)
        for (const Known& k : Preference)
            if (Offers(features, k.hashName))
                return TChecksumMethod{k.kind, k.hashName, true, {}};
    return ChooseXCommand(features, plainName);
}

std::optional<THashReply> ParseHashReply(const std::string& line) {
    const std::string text = WithoutLineEnd(line);
    // A class of 2 together with a blank at index 3 pins a three-digit number; the size test must
    // come before text[3] is read.
    if (ReplyClass(LeadingReplyNumber(text)) != 2 || text.size() < 4 || text[3] != ' ')
        return std::nullopt;
    std::istringstream words(text.substr(4));
    THashReply reply;
    std::string range;
    words >> reply.Algorithm >> range >> reply.Hex;
    // Read to the end of the line, not as a word, so that a name keeps its inner blanks.
    std::getline(words >> std::ws, reply.Name);
    const std::size_t dash = range.find('-');
    if (reply.Hex.empty() || reply.Name.empty() || dash == std::string::npos)
        return std::nullopt;
    // DecimalNumber takes neither a sign nor empty text, so "-49" and "0-" are refused and both
    // offsets are zero or more.
    const auto start = DecimalNumber(range.substr(0, dash));
    const auto end = DecimalNumber(range.substr(dash + 1));
    if (!start || !end || !AllHex(reply.Hex))
        return std::nullopt;
    reply.Algorithm = Upper(reply.Algorithm);
    reply.Start = *start;
    reply.End = *end;
    reply.Hex = AsciiLower(reply.Hex);
    return reply;
}

std::optional<std::string> ParseXReply(const std::string& line) {
    const std::string text = WithoutLineEnd(line);
    if (ReplyClass(LeadingReplyNumber(text)) != 2 || text.size() < 5 || text[3] != ' ')
        return std::nullopt;
    std::istringstream words(text.substr(4));
    std::string hex;
    words >> hex; // some servers add the name after the digest
    if (!AllHex(hex))
        return std::nullopt;
    return AsciiLower(hex);
}

bool DigestFits(plat::DigestKind kind, const std::string& hex) {
    return hex.size() == plat::DigestHexLength(kind) && AllHex(hex);
}

bool RangeCovers(std::int64_t start, std::int64_t end, std::int64_t size) {
    if (start != 0)
        return false;
    // For 50 bytes both 0-49 and 0-50 pass. An empty file has no last byte, so only 0-0 does;
    // without the size test an end of -1 would pass too.
    return end == size || (size > 0 && end == size - 1);
}

bool SameRemoteName(const std::string& asked, const std::string& answered) {
    if (answered == asked)
        return true;
    if (asked.empty())
        return false;
    // The leading slash makes the match start at a whole path part: "a.txt" fits "/home/a.txt" but
    // not "/home/aa.txt".
    const std::string tail = asked.front() == '/' ? asked : "/" + asked;
    return answered.size() > tail.size() &&
           answered.compare(answered.size() - tail.size(), tail.size(), tail) == 0;
}
