#include "FtpAddress.h"

#include <cctype>

namespace {

[[noreturn]] void Refuse(TAddressProblem problem, TFailureKind kind, std::string detail = {}) {
    throw EAddressError(problem, DetailFailure(kind, std::move(detail)));
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Percent-escapes decoded; a '%' that starts no escape stays as it is. What a command line
// could be smuggled in by is refused afterwards, on the decoded text.
std::string Decoded(const std::string& text, const char* what) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    if (out.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        Refuse(TAddressProblem::BadCharacter, TFailureKind::AddressBadCharacter, what);
    return out;
}

std::int32_t ParsePort(const std::string& text) {
    std::int64_t port = 0;
    bool digits = !text.empty() && text.size() <= 5;
    for (const char c : text) {
        digits = digits && c >= '0' && c <= '9';
        port = port * 10 + (c - '0');
    }
    if (!digits || port < 1 || port > 65535)
        Refuse(TAddressProblem::BadPort, TFailureKind::AddressBadPort, text);
    return std::int32_t(port);
}

// "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 literal into address.
void TakeHostAndPort(const std::string& text, TFtpAddress& address) {
    std::string host = text;
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string::npos)
            Refuse(TAddressProblem::NoHost, TFailureKind::AddressMissingBracket, text);
        const std::string rest = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                Refuse(TAddressProblem::BadPort, TFailureKind::AddressTextAfterBracket, text);
            address.Port = ParsePort(rest.substr(1));
        }
    } else if (const std::size_t colon = host.find(':');
               colon != std::string::npos && host.find(':', colon + 1) == std::string::npos) {
        // One colon separates a port; more than one make an IPv6 literal without brackets.
        address.Port = ParsePort(host.substr(colon + 1));
        host = host.substr(0, colon);
    }
    if (host.empty())
        Refuse(TAddressProblem::NoHost, TFailureKind::AddressNoHost, text);
    if (host.find_first_of(" \t") != std::string::npos)
        Refuse(TAddressProblem::BlankInHost, TFailureKind::AddressBlankInHost, host);
    if (host.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        Refuse(TAddressProblem::BadCharacter, TFailureKind::AddressBadCharacter, "host");
    address.Host = host;
}

// Escaped where the URL's own characters (or blanks and controls) would mislead a reader.
std::string Escaped(const std::string& text, const std::string& special) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == 0x7F || c == '%' || special.find(c) != std::string::npos) {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

TFtpAddress ParseFtpAddress(const std::string& text) {
    TFtpAddress address;
    const std::size_t scheme = text.find("://");
    if (scheme == std::string::npos) {
        // "user:password@host" would be read as a host and a port: the password then shows up
        // in the error. Logins go in URLs.
        if (text.find('@') != std::string::npos)
            Refuse(TAddressProblem::AmbiguousLogin, TFailureKind::AddressLoginOutsideUrl);
        TakeHostAndPort(text, address);
        return address;
    }
    std::string name = text.substr(0, scheme);
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (name != "ftp" && name != "ftps")
        Refuse(TAddressProblem::BadScheme, TFailureKind::AddressBadScheme, text.substr(0, scheme));
    address.Url = true;
    address.Implicit = name == "ftps";
    std::string rest = text.substr(scheme + 3);
    const std::size_t slash = rest.find('/');
    // The login ends at the last '@' before the path. An '@' only behind the first '/' most
    // likely ends a login whose password holds a '/': reading it as a path would send part of
    // the password as host and port, so nothing of it is used or quoted.
    if (slash != std::string::npos && rest.rfind('@', slash) == std::string::npos &&
        rest.find('@', slash) != std::string::npos)
        Refuse(TAddressProblem::AmbiguousLogin, TFailureKind::AddressAtAfterSlash);
    if (slash != std::string::npos) {
        address.Path = Decoded(rest.substr(slash + 1), "path");
        rest = rest.substr(0, slash);
    }
    // The last '@' ends the login part: a password may hold '@' itself.
    if (const std::size_t at = rest.rfind('@'); at != std::string::npos) {
        const std::string login = rest.substr(0, at);
        rest = rest.substr(at + 1);
        const std::size_t colon = login.find(':');
        address.User = Decoded(login.substr(0, colon), "user name");
        if (colon != std::string::npos) {
            address.Password = Decoded(login.substr(colon + 1), "password");
            address.HasPassword = true;
        }
    }
    TakeHostAndPort(rest, address);
    return address;
}

std::string TFtpAddress::WithoutPassword() const {
    const bool v6 = Host.find(':') != std::string::npos;
    std::string text = v6 && (Url || Port != 0) ? "[" + Host + "]" : Host;
    if (Port != 0)
        text += ":" + std::to_string(Port);
    if (!Url)
        return text;
    const std::string login = User.empty() ? "" : Escaped(User, "@:/") + "@";
    return std::string(Implicit ? "ftps://" : "ftp://") + login + text +
           (Path.empty() ? "" : "/" + Escaped(Path, ""));
}
