/*
 * Reads single reply lines of the FTP control connection: whether a reply is finished, which port
 * a passive reply names, and what sizes a server states. The parsers scan by index and test the
 * length before each read, because a server may send any bytes. Port, size and number readers
 * return an empty optional for bad text, while the two transfer size readers use 0 for "not
 * known". The last functions prepare text for people: Escape does the work for both PrintableText
 * and EscapedName, and MaskedSecret hides a secret.
 */
#include "FtpReply.h"

#include <cstdio>
#include <limits>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool HasThreeDigits(const std::string& line) {
    return line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]);
}

void SkipBlanks(const std::string& text, std::size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
}

// A decimal number at `at`, saturated far above any field's range; none without digits.
std::optional<std::int64_t> Number(const std::string& text, std::size_t& at) {
    if (at >= text.size() || !IsDigit(text[at]))
        return std::nullopt;
    std::int64_t value = 0;
    while (at < text.size() && IsDigit(text[at])) {
        // Growth stops once the value reaches a million, so it stays below ten million and cannot
        // overflow, yet fails every range check. The remaining digits are still stepped over, so
        // that at ends behind the whole number.
        if (value < 1000000)
            value = value * 10 + (text[at] - '0');
        ++at;
    }
    return value;
}

// The length of the valid UTF-8 sequence at `at` and its code point; 0 when it is not one.
std::size_t Utf8Sequence(const std::string& text, std::size_t at, std::uint32_t& point) {
    const auto byte = [&](std::size_t i) { return std::uint8_t(text[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    // Also refuses a sequence cut off by the end of the text, before its later bytes are read.
    if (length == 0 || at + length > text.size())
        return 0;
    // Keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four bytes.
    // For C3 A9, 0xC3 leaves 3, and (3 << 6) | 0x29 is 0xE9.
    point = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and points past the last one are no valid text.
    const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (point < least || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
        return 0;
    return length;
}

std::string Escaped(unsigned value, bool codePoint) {
    char text[12];
    std::snprintf(text, sizeof text, codePoint ? "\\u%04x" : "\\x%02x", value);
    return text;
}

} // namespace

std::int32_t LeadingReplyNumber(const std::string& line) {
    std::int64_t value = 0;
    std::size_t digits = 0;
    // Ten digits at most, so the 64-bit value cannot overflow; a result too big for 32 bits
    // becomes 0, as does a line without digits.
    while (digits < line.size() && digits < 10 && IsDigit(line[digits]))
        value = value * 10 + (line[digits++] - '0');
    return value > std::numeric_limits<std::int32_t>::max() ? 0 : std::int32_t(value);
}

bool ContinuesReply(const std::string& line) {
    return !line.empty() && (line[0] == ' ' || (line.size() >= 4 && line[3] == '-'));
}

int ReplyClass(std::int32_t number) {
    // 226 gives 2. 0 means that the number is no reply number, so comparing with a class is enough
    // for callers.
    return number >= 100 && number <= 599 ? int(number / 100) : 0;
}

TReplyReader::TReplyReader(const std::string& first) {
    // "230-Welcome" opens a reply that only a line with the same 230 can close. Any other first
    // line leaves FCode empty, and Add then goes by ContinuesReply alone.
    if (HasThreeDigits(first) && first.size() >= 4 && first[3] == '-')
        FCode = first.substr(0, 3);
    else
        FComplete = !ContinuesReply(first);
}

void TReplyReader::Add(const std::string& line) {
    if (FComplete)
        return;
    // An empty line ends the reply in either mode, so a reader that passes one on cannot wait for
    // ever.
    if (line.empty() || FCode.empty()) {
        FComplete = line.empty() || !ContinuesReply(line);
        return;
    }
    // "ddd text" ends it, and so does a bare "ddd" before the line end.
    if (line.compare(0, 3, FCode) == 0)
        FComplete = line.size() == 3 || line[3] == ' ' || line[3] == '\r' || line[3] == '\n';
}

std::optional<std::uint16_t> ParsePassivePort(const std::string& reply, std::string& error) {
    // The address may stand in parentheses or bare; it begins at the first digit after the
    // reply number.
    std::size_t at = reply.find('(');
    if (at == std::string::npos) {
        at = 0;
        while (at < reply.size() && IsDigit(reply[at]))
            ++at;
        while (at < reply.size() && !IsDigit(reply[at]))
            ++at;
    } else {
        ++at;
    }
    std::int64_t fields[6] = {};
    // All six fields must be in range, although only the last two make the port and the host is
    // not returned.
    for (int i = 0; i < 6; ++i) {
        SkipBlanks(reply, at);
        const std::optional<std::int64_t> value = Number(reply, at);
        SkipBlanks(reply, at);
        const bool separated = i == 5 || (at < reply.size() && reply[at] == ',');
        if (!value || !separated) {
            error = "Passive reply holds no address";
            return std::nullopt;
        }
        if (*value > 255) {
            error = "Passive reply field out of range (0 to 255)";
            return std::nullopt;
        }
        fields[i] = *value;
        if (i < 5)
            ++at;
    }
    // "(10,0,0,1,200,21)" gives 200 * 256 + 21 = 51221. With both fields at most 255, the result
    // fits 16 bits.
    return std::uint16_t(fields[4] * 256 + fields[5]);
}

std::optional<std::uint16_t> ParseExtendedPassivePort(const std::string& reply,
                                                      std::string& error) {
    // Set before any check and not cleared on success, so callers must go by the returned optional
    // and not by this text.
    error = "Extended passive reply holds no port";
    const std::size_t open = reply.find('(');
    // Guarantees that the three delimiters and at least one character behind them can be read.
    if (open == std::string::npos || open + 4 >= reply.size())
        return std::nullopt;
    const char d = reply[open + 1];
    // The server picks the delimiter, usually '|' as in "(|||6446|)". It must be a visible
    // character and the same each time; a digit could not be told from the port.
    if (d < 33 || d > 126 || IsDigit(d) || reply[open + 2] != d || reply[open + 3] != d)
        return std::nullopt;
    std::size_t at = open + 4;
    const std::optional<std::int64_t> port = Number(reply, at);
    if (!port || at + 1 >= reply.size() || reply[at] != d || reply[at + 1] != ')')
        return std::nullopt;
    if (*port < 1 || *port > 65535) {
        error = "Extended passive reply port out of range (1 to 65535)";
        return std::nullopt;
    }
    return std::uint16_t(*port);
}

std::optional<std::int64_t> DecimalNumber(const std::string& text) {
    std::int64_t value = 0;
    for (const char c : text) {
        if (!IsDigit(c))
            return std::nullopt;
        const int digit = c - '0';
        // Tested before multiplying, since signed overflow is undefined. 922337203685477580 may
        // still take a 7, which gives the largest 64-bit value, but not an 8.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    // The loop never runs for empty text, which would otherwise pass as 0.
    if (text.empty())
        return std::nullopt;
    return value;
}

std::string AsciiLower(std::string text) {
    // Does not depend on the locale, and leaves bytes of UTF-8 text alone.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

std::optional<std::int64_t> ParseSizeReply(const std::string& line) {
    if (line.compare(0, 4, "213 ") != 0)
        return std::nullopt;
    std::size_t at = 4;
    SkipBlanks(line, at);
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; at < line.size() && IsDigit(line[at]); ++at, ++digits) {
        const int digit = line[at] - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    SkipBlanks(line, at);
    // Only blanks and a line end may follow: "213 1024\r\n" gives 1024, but "213 10 24" gives none
    // instead of 10.
    const bool ends = at == line.size() || line[at] == '\r' || line[at] == '\n';
    if (digits == 0 || !ends)
        return std::nullopt;
    return value;
}

namespace {

// Where "BYTE" first stands, in any letter case; npos when nowhere.
std::size_t FindByte(const std::string& line) {
    // Written as i + 4 <= size() because size() - 4 would wrap round for a shorter line.
    for (std::size_t i = 0; i + 4 <= line.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < 4 && match; ++k) {
            char c = line[i + k];
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
            match = c == "BYTE"[k];
        }
        if (match)
            return i;
    }
    return std::string::npos;
}

// The value of the digits [first, last); 0 when they do not fit 63 bits or are too many.
std::int64_t DigitsValue(const std::string& line, std::size_t first, std::size_t last) {
    if (last - first > 255)
        return 0;
    std::int64_t value = 0;
    for (std::size_t i = first; i < last; ++i) {
        const int digit = line[i] - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

std::size_t DigitRunStart(const std::string& line, std::size_t last) {
    // last must be above 0 with a digit right before it; the caller has made sure of both.
    std::size_t first = last - 1;
    while (first > 0 && IsDigit(line[first - 1]))
        --first;
    return first;
}

} // namespace

std::int64_t AnnouncedTransferSize(const std::string& line) {
    const std::size_t byteAt = FindByte(line);
    if (byteAt == std::string::npos)
        return 0;
    // The nearest digit before "BYTE", then back to the first digit of that run.
    std::size_t last = byteAt;
    // For "a.txt (1024 bytes)" this steps back over the blank to the 4, and DigitRunStart then
    // finds the 1.
    while (last > 0 && !IsDigit(line[last - 1]))
        --last;
    if (last == 0)
        return 0;
    return DigitsValue(line, DigitRunStart(line, last), last);
}

std::int64_t StatedTransferSize(const std::string& line) {
    // Only "(<digits> bytes)": other numbers in a reply ("3255.2 kbytes to download") are no
    // byte count, and a wrong one would fail a good transfer.
    for (std::size_t open = line.find('('); open != std::string::npos;
         open = line.find('(', open + 1)) {
        std::size_t at = open + 1;
        while (at < line.size() && line[at] == ' ')
            ++at;
        const std::size_t first = at;
        while (at < line.size() && IsDigit(line[at]))
            ++at;
        const std::size_t last = at;
        while (at < line.size() && line[at] == ' ')
            ++at;
        // FindByte must answer 0, meaning that "byte" starts right here; in "(12 kbytes)" it does
        // not. A group that does not fit is passed over, and the next '(' is tried.
        if (last == first || FindByte(line.substr(at, 4)) != 0)
            continue;
        at += 4;
        if (at < line.size() && (line[at] == 's' || line[at] == 'S'))
            ++at;
        while (at < line.size() && line[at] == ' ')
            ++at;
        if (at < line.size() && line[at] == ')')
            return DigitsValue(line, first, last);
    }
    return 0;
}

std::string WithoutLineEnd(std::string line) {
    // Removes every CR and LF at the end, however many, which suits replies; a file name may need
    // its last CR kept.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

namespace {

// Control characters escaped; with `reversible`, '\\' too, and a line end kept as escapes.
std::string Escape(const std::string& text, bool reversible) {
    std::string shown;
    std::size_t end = text.size();
    // A line end is dropped only for display. In a reversible name it is part of the name and must
    // show up as escapes.
    while (!reversible && end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r'))
        --end;
    for (std::size_t at = 0; at < end;) {
        const auto byte = std::uint8_t(text[at]);
        // Has to come before the printable range, which includes the backslash. Doubling it keeps
        // a name with a real backslash and 'n' apart from one with a line feed.
        if (reversible && byte == '\\') {
            shown += "\\\\";
            ++at;
            continue;
        }
        if (byte >= 0x20 && byte < 0x7F) {
            shown += char(byte);
            ++at;
            continue;
        }
        switch (byte) {
        case '\r':
            shown += "\\r";
            ++at;
            continue;
        case '\n':
            shown += "\\n";
            ++at;
            continue;
        case '\t':
            shown += "\\t";
            ++at;
            continue;
        case 0x1B:
            shown += "\\e";
            ++at;
            continue;
        default: break;
        }
        std::uint32_t point = 0;
        // Valid UTF-8 goes through as text. A byte that starts no valid sequence is escaped alone,
        // and reading resumes at the next one, so one bad byte does not spoil what follows.
        const std::size_t length = byte >= 0x80 ? Utf8Sequence(text, at, point) : 0;
        if (length == 0) {
            shown += Escaped(byte, false); // C0, DEL, or a byte that is no valid text
            ++at;
        } else if (point < 0xA0) {
            shown += Escaped(point, true); // C1 written as text
            at += length;
        } else {
            shown.append(text, at, length);
            at += length;
        }
    }
    return shown;
}

} // namespace

std::string PrintableText(const std::string& text) {
    return Escape(text, false);
}

std::string MaskedSecret(std::string text, const std::string& secret) {
    // An empty secret is found at every position, so the loop below would insert stars without
    // end.
    if (secret.empty())
        return text;
    // The search resumes behind the four stars just written. Otherwise a secret such as "*" would
    // be found in its own mask again and again.
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + 4))
        text.replace(at, secret.size(), "****");
    return text;
}

std::string EscapedName(const std::string& name) {
    return Escape(name, true);
}
