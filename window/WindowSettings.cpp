/*
 * Keeps a few values as "key value" lines in one settings file. Reads go through Value, which
 * scans the lines; writes go through SetValue, which rebuilds the list and writes it whole. The
 * public setters first compare with what is stored, so an unchanged value causes no write.
 */
#include "WindowSettings.h"

#include <vector>

namespace {

// One setting a line, "key value"; a line break in a value would make a line of its own.
bool Storable(const std::string& text) {
    // The explicit length 3 puts the NUL itself into the set; a plain literal would stop before
    // it.
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

std::string UserKey(const std::string& host, int port) {
    return "user " + host + " " + std::to_string(port);
}

} // namespace

TWindowSettings::TWindowSettings() : FFile("settings") {}

std::string TWindowSettings::Value(const std::string& key) const {
    // The space ends the key: without it "user h 2" would also match the line "user h 21 bob".
    const std::string start = key + " ";
    for (const std::string& line : FFile.Lines())
        if (line.compare(0, start.size(), start) == 0)
            return line.substr(start.size());
    return {};
}

void TWindowSettings::SetValue(const std::string& key, const std::string& value) const {
    if (!Storable(key) || !Storable(value) || key.find(' ') == 0)
        return;
    const std::string start = key + " ";
    std::vector<std::string> lines;
    for (const std::string& line : FFile.Lines())
        if (line.compare(0, start.size(), start) != 0)
            lines.push_back(line);
    // The new line goes last, so a changed key moves to the end.
    lines.push_back(start + value);
    FFile.Write(lines);
}

std::string TWindowSettings::LastAddress() const {
    return Value("address");
}

void TWindowSettings::SetLastAddress(const std::string& address) const {
    if (address != LastAddress())
        SetValue("address", address);
}

std::string TWindowSettings::UserFor(const std::string& host, int port) const {
    return Value(UserKey(host, port));
}

void TWindowSettings::SetUserFor(const std::string& host, int port, const std::string& user) const {
    // A blank in the host would blur the key: host "h 21" with port 5 gives "user h 21 5", which a
    // lookup for h and 21 would take as its own.
    if (host.find_first_of(" \t") == std::string::npos && user != UserFor(host, port))
        SetValue(UserKey(host, port), user);
}
