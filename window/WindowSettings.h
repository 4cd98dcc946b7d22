// What the window remembers between runs, beside the trusted certificates and under the same
// rules: the last address typed in the host box (never with a password in it) and the user
// name last used with each server. Never a password.
#pragma once

#include "ConfigFile.h"

#include <string>

class TWindowSettings {
public:
    TWindowSettings();

    std::string LastAddress() const;
    std::string UserFor(const std::string& host, int port) const;
    // Both throw Exception when the file cannot be written.
    void SetLastAddress(const std::string& address) const;
    void SetUserFor(const std::string& host, int port, const std::string& user) const;

private:
    // The value after `key` on its line, and replacing that line.
    std::string Value(const std::string& key) const;
    void SetValue(const std::string& key, const std::string& value) const;

    TConfigFile FFile;
};
