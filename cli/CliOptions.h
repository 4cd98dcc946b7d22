// The command line of spedora-cli: options and the two commands, parsed into CliOptions.
// HOST may be written "host", "host:port", "[v6]:port" or as an ftp:// or ftps:// URL whose
// path names the remote file or folder. A password comes from the command line only inside
// such a URL (main() warns that the process list shows it); else main() takes it from the
// environment, a netrc file or the terminal.
#pragma once

#include "CliTls.h"
#include "FtpChecksum.h"

#include <cstdint>
#include <string>
#include <vector>

enum class CliCommand { Send, Receive, List };

// The most logins --parallel may open: servers commonly allow few per address.
constexpr int MaxParallel = 10;

struct CliOptions {
    CliCommand command = CliCommand::Send;
    std::string host;
    std::string localPath;  // send: the file to send; receive: where to write
    std::string remoteName; // send: may be empty, the upload then names it after the file;
                            // list: the folder, empty for the login's own
    bool raw = false;       // list: the server's lines as they came
    // Several files or trees: send LOCAL... URL/ and send -r; receive -r and patterns. Then
    // localPaths are what is sent, remoteName the remote folder (a receive: the folder or the
    // pattern) and localPath the local folder received into.
    bool several = false;
    bool recursive = false;
    std::vector<std::string> localPaths;
    std::int32_t port = 21;
    bool portGiven = false; // else the TLS mode's usual port
    bool passive = false;
    bool active = false; // --passive or --active: that mode only, without the fall-back
    bool userGiven = false;
    std::string user;
    bool passwordGiven = false; // inside a URL
    std::string password;
    std::string netrcFile; // empty: $NETRC, else ~/.netrc
    bool noNetrc = false;
    std::int32_t timeoutMs = 5000;
    std::int32_t keepAliveSeconds = 60; // from SPEDORA_FTP_KEEPALIVE
    bool verbose = false;
    bool quiet = false;
    bool noResume = false; // receive: replace a same-named local file
    bool resume = false;   // receive: continue it even where the server cannot show it fits
    int retries = 5;       // new tries after a broken link; 0: none
    int parallel = 1;      // several: logins moving files at once
    TVerifyMode verify = TVerifyMode::VmAuto;
    bool verifyGiven = false; // else $SPEDORA_FTP_VERIFY may choose
    CliTlsOptions tls;
};

enum class CliParseOutcome { Run, Help, Version, UsageError };

struct CliParseResult {
    CliParseOutcome outcome = CliParseOutcome::UsageError;
    CliOptions options;
    std::string error; // for UsageError: what was wrong, one line
};

// args excludes the program name. Options may stand before or between the operands; "--"
// ends the options.
CliParseResult ParseCommandLine(const std::vector<std::string>& args);

// The short usage text (two lines) and the full help text.
std::string UsageText();
std::string HelpText();
