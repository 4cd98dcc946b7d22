// spedora-cli: sends one file to an FTP server or receives one from it, for scripts and
// measurements. See HelpText() for the command line and the exit statuses.
#include "CliLogin.h"
#include "CliMessages.h"
#include "CliOptions.h"
#include "CliSession.h"
#include "FtpReply.h"
#include "Settings.h"
#include "SpedoraVersion.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Text for standard output; a text that could not be written whole (a full device, a closed
// pipe) is a failure, not a silent success.
int PrintAll(const std::string& text) {
    const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 &&
                         std::ferror(stdout) == 0;
    if (written)
        return 0;
    std::fprintf(stderr, "spedora-cli: cannot write to standard output\n");
    return ExitTransferFailed;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    CliParseResult parsed = ParseCommandLine(args);
    switch (parsed.outcome) {
    case CliParseOutcome::Help: return PrintAll(HelpText());
    case CliParseOutcome::Version:
        return PrintAll(std::string("spedora-cli ") + SpedoraVersion + "\n");
    case CliParseOutcome::UsageError:
        // What the user typed may hold control characters: shown escaped.
        std::fprintf(stderr, "spedora-cli: %s\n%s", PrintableText(parsed.error).c_str(),
                     UsageText().c_str());
        return ExitUsage;
    case CliParseOutcome::Run: break;
    }
    CliOptions options = parsed.options;
    // A setting that is no good is a usage error, named before anything connects.
    std::string problem;
    if (!options.verifyGiven) // --verify is not overruled, nor its variable consulted
        options.verify = VerifySetting(problem);
    if (problem.empty())
        options.keepAliveSeconds = KeepAliveSetting(problem);
    if (!problem.empty()) {
        std::fprintf(stderr, "spedora-cli: %s\n", problem.c_str());
        return ExitUsage;
    }
    if (options.passwordGiven)
        std::fprintf(stderr, "spedora-cli: WARNING: the password in the URL can be read by other "
                             "users of this machine in the process list; prefer a netrc file, "
                             "SPEDORA_FTP_PASSWORD or the prompt\n");
    std::string password;
    if (const int status = ResolveLogin(options, password, problem); status != 0) {
        std::fprintf(stderr, "spedora-cli: %s\n", problem.c_str());
        return status;
    }
    try {
        return CliSession(std::move(options), std::move(password)).Run();
    } catch (const std::exception& e) {
        // The socket service, a timer or the event loop could not start.
        std::fprintf(stderr, "spedora-cli: %s\n", PlainMessage(e.what()).c_str());
        return ExitTransferFailed;
    }
}
