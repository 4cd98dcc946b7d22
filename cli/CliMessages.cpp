/*
 * Recognises a few error texts by their beginning or as a whole and replaces them; what matches
 * none is only stripped of its socket error numbers.
 */
#include "CliMessages.h"

#include <cctype>

namespace {

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// "NNNNN:Text" anywhere: the socket layer's number goes, its text stays.
std::string WithoutErrorNumbers(std::string text) {
    for (std::size_t at = 0; at + 6 <= text.size(); ++at) {
        // A digit just before means a longer number, which stays whole.
        bool number = at == 0 || !std::isdigit(static_cast<unsigned char>(text[at - 1]));
        for (std::size_t i = 0; number && i < 5; ++i)
            number = std::isdigit(static_cast<unsigned char>(text[at + i])) != 0;
        // Only 10000 to 19999 count: "10051:Network is unreachable" becomes "Network is
        // unreachable".
        if (number && text[at + 5] == ':' && text[at] == '1')
            text.erase(at, 6);
    }
    return text;
}

} // namespace

std::string PlainMessage(const std::string& message) {
    if (StartsWith(message, "Initializaton of windows sockets failed"))
        return "Cannot open a network connection: the system has no socket left for this "
               "program (too many open files?)";
    if (message == "Range check error")
        return "A name or value is too long for the FTP dialogue";
    // 18 is the length of the prefix, so just the number is kept.
    if (StartsWith(message, "Unknown Error No. "))
        return "Network error " + message.substr(18);
    return WithoutErrorNumbers(message);
}
