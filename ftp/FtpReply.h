// Pure readers of what an FTP server sends on the control connection: reply numbers, where a
// multi-line reply ends, the passive address and port, the SIZE answer and a size announced in
// text. None of them touches a socket, so each can be fed any bytes at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The number that leads a reply line (at most 10 digits), 0 when there is none or it overflows.
std::int32_t LeadingReplyNumber(const std::string& line);
// The older continuation rule: a line begins with a blank or its fourth character is '-'.
bool ContinuesReply(const std::string& line);
// The first digit class of a reply: 1 preliminary, 2 done, 3 more needed, 4 and 5 refused; 0
// for a number outside 100 to 599.
int ReplyClass(std::int32_t number);

// Follows one reply line by line. A reply whose first line is "ddd-" ends only at a line that
// begins with the same three digits and a blank (or nothing after them); any text may stand
// between. Any other first line follows the older rule: the reply goes on while its lines
// begin with a blank or carry '-' in the fourth column. An empty line (the connection closed)
// ends every reply.
class TReplyReader {
public:
    explicit TReplyReader(const std::string& first);
    bool Complete() const { return FComplete; }
    // Takes the next line of a reply that is not complete yet.
    void Add(const std::string& line);

private:
    std::string FCode; // the three digits of a "ddd-" first line, else empty
    bool FComplete = false;
};

// The port of a passive reply: six numbers "h1,h2,h3,h4,p1,p2" (blanks allowed around the
// commas, with or without parentheses), each 0 to 255. On failure `error` says why.
std::optional<std::uint16_t> ParsePassivePort(const std::string& reply, std::string& error);
// The port of an extended passive reply (EPSV): "(|||port|)", where any printable character
// other than a digit may stand for '|'. On failure `error` says why.
std::optional<std::uint16_t> ParseExtendedPassivePort(const std::string& reply, std::string& error);
// The size in a "213 <size>" answer to SIZE; none when the line is anything else.
std::optional<std::int64_t> ParseSizeReply(const std::string& line);
// The size a line announces ("... (1234 bytes)"): the digits nearest before the first "BYTE"
// in any letter case; 0 when there are none or they do not fit 63 bits.
std::int64_t AnnouncedTransferSize(const std::string& line);

// A size stated the way servers state one: "(<digits> bytes)" anywhere in the line, any letter
// case, blanks allowed inside the parentheses; 0 when none. Other numbers are never taken.
std::int64_t StatedTransferSize(const std::string& line);
// `text` as a whole as a decimal number that fits 63 bits; none for anything else ("", "+1",
// "1 ").
std::optional<std::int64_t> DecimalNumber(const std::string& text);
// `text` with its ASCII letters in lower case, the way protocol words are compared.
std::string AsciiLower(std::string text);
// A reply line without its line end, for a message.
std::string WithoutLineEnd(std::string line);

// `text` fit for a terminal: control characters (C0, DEL, and C1 when they stand alone as
// bytes) shown as escapes such as \r, \e or \x9b; the line end of a reply is dropped.
std::string PrintableText(const std::string& text);
// `text` with every occurrence of `secret` shown as "****": a password that a server echoes
// back stays hidden.
std::string MaskedSecret(std::string text, const std::string& secret);
// A name from a server shown so that it reads one way: as PrintableText, but '\' is shown as
// "\\" and a CR or LF at its end is shown too.
std::string EscapedName(const std::string& name);
