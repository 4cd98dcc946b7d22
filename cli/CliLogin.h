// Where spedora-cli's login comes from when the command line does not hold it whole: the
// environment, a netrc file, or the terminal (as ftp, lftp and sftp ask for a password).
#pragma once

#include "CliOptions.h"

#include <optional>
#include <string>

// One netrc entry's login and password.
struct NetrcLogin {
    std::string login;
    std::string password;
    bool hasPassword = false;
};

// The entry for `host` (its "machine", else "default") in the netrc file `path`; none when the
// file is missing or names neither. Throws Exception when the file cannot be read, or when
// others may read it and it holds a password.
std::optional<NetrcLogin> ReadNetrc(const std::string& path, const std::string& host);

// The netrc file to read: --netrc-file, else $NETRC, else ~/.netrc; empty for none.
std::string NetrcPath(const CliOptions& options);

// Asks on the controlling terminal with echo off; none when there is no terminal. Ctrl+C while
// it asks restores the terminal and ends the program.
std::optional<std::string> AskPassword(const std::string& prompt);

// Fills in options.user and `password` from the command line, the environment, the netrc file
// and the terminal, in that order. Returns an exit status to end with (usage 2, login 3), or 0
// to go on; `message` then says why.
int ResolveLogin(CliOptions& options, std::string& password, std::string& message);
