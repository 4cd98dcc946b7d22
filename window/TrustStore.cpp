/*
 * Looks up and replaces certificate fingerprints as lines of text, both by comparing a line's
 * beginning with the same host-and-port key.
 */
#include "TrustStore.h"

#include "SysUtils.h"

namespace {

// A host is one word on its line: names and addresses never hold blanks.
std::string Key(const std::string& host, int port) {
    // The last blank closes the port: without it, a search for port 21 would also match an entry
    // for port 2121.
    return host + " " + std::to_string(port) + " ";
}

} // namespace

TTrustStore::TTrustStore() : FFile("trusted-certificates") {}

TTrustStore::TTrustStore(std::string path) : FFile(TConfigFile::AtPath(std::move(path))) {}

std::string TTrustStore::Fingerprint(const std::string& host, int port) const {
    const std::string key = Key(host, port);
    for (const std::string& line : FFile.Lines())
        if (line.compare(0, key.size(), key) == 0)
            return line.substr(key.size());
    return {};
}

void TTrustStore::Trust(const std::string& host, int port, const std::string& fingerprint) const {
    // A line break in the host would split the entry into two lines.
    if (host.find_first_of(" \t\r\n") != std::string::npos)
        throw Exception("Cannot store a host name with blanks: " + host);
    const std::string key = Key(host, port);
    std::vector<std::string> lines;
    // Drops every older line for this host and port, so the new one, added last, is the only
    // match.
    for (const std::string& line : FFile.Lines())
        if (line.compare(0, key.size(), key) != 0)
            lines.push_back(line);
    lines.push_back(key + fingerprint);
    FFile.Write(lines);
}
