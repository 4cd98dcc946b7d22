// A file of the user's own settings in the program's configuration folder
// ($XDG_CONFIG_HOME/spedora, else ~/.config/spedora): lines of text, read whole and replaced
// whole through a new private file (0600, in folders created 0700), so a link planted at any
// name is never followed. Without a configuration folder nothing is stored or found.
#pragma once

#include <string>
#include <vector>

class TConfigFile {
public:
    // `name` in the configuration folder.
    explicit TConfigFile(const std::string& name);
    // A file at `path` (empty: none).
    static TConfigFile AtPath(std::string path);

    const std::string& Path() const { return FPath; }
    // The file's lines; none when it is missing or there is no configuration folder.
    std::vector<std::string> Lines() const;
    // Replaces the file. Throws Exception when it cannot be written; does nothing without a
    // configuration folder.
    void Write(const std::vector<std::string>& lines) const;

private:
    TConfigFile() = default;
    std::string FPath;
};
