// The certificates the user chose to trust always ("Accetta sempre"): host, port and SHA-256
// fingerprint, one entry a line, in a file of its own under the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config), readable by the user alone (mode 0600).
#pragma once

#include "ConfigFile.h"

#include <string>

class TTrustStore {
public:
    // The file in the user's configuration folder; none (nothing stored, nothing found) when
    // there is neither $XDG_CONFIG_HOME nor a home folder.
    TTrustStore();
    explicit TTrustStore(std::string path);

    const std::string& Path() const { return FFile.Path(); }
    // The fingerprint stored for host and port; empty when there is none.
    std::string Fingerprint(const std::string& host, int port) const;
    // Stores (or replaces) the entry; the folders it creates are 0700. Throws Exception when
    // the file cannot be written.
    void Trust(const std::string& host, int port, const std::string& fingerprint) const;

private:
    TConfigFile FFile;
};
