// Server addresses as people write them: "host", "host:port", "[v6]:port", a bare IPv6 literal,
// and the URLs "ftp://[user[:password]@]host[:port][/path]" and "ftps://..." (implicit TLS).
// A pure reader: it touches no socket, so each form can be tried in a table.
#pragma once

#include "SysUtils.h"

#include <cstdint>
#include <string>

struct TFtpAddress {
    bool Url = false;      // written as a URL
    bool Implicit = false; // ftps://: TLS from the first byte
    std::string User;      // from a URL, percent-escapes decoded; empty when none
    std::string Password;  // likewise; HasPassword tells an empty one from none
    bool HasPassword = false;
    std::string Host;      // without brackets
    std::int32_t Port = 0; // 0 when the text names none
    std::string Path;      // a URL's path without its leading '/', decoded; "" for none

    // The path names a folder (ends in '/'): a send stores its file inside it.
    bool PathIsFolder() const { return !Path.empty() && Path.back() == '/'; }
    // The text again, without the password: what may be shown or stored.
    std::string WithoutPassword() const;
};

// Why an address was refused, for a message in the user's language.
enum class TAddressProblem : std::uint8_t {
    NoHost,
    BadPort,
    BadScheme,
    BlankInHost,
    BadCharacter,
    AmbiguousLogin // an '@' where it cannot be told apart from the login's end
};

class EAddressError : public Exception {
public:
    EAddressError(TAddressProblem problem, TFailure failure)
        : Exception(std::move(failure)), Problem(problem) {}
    TAddressProblem Problem;
};

// Raises EAddressError for: no host, a port outside 1 to 65535, a scheme other than ftp and
// ftps, blanks in the host, and CR, LF or NUL in a user, password or path.
TFtpAddress ParseFtpAddress(const std::string& text);
