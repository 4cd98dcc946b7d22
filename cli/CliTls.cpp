/*
 * Carries the TLS choices of a command line from the words typed to the client's properties.
 * ParseTlsOption records one option at a time in a CliTlsOptions, CheckTlsOptions judges the
 * finished set, and ApplyTlsOptions copies it into the client. The check has to wait for the last
 * option, because --tls off conflicts with a pin or a CA file whether it comes before or after
 * them.
 */
#include "CliTls.h"

#include "NMFtp.h"

bool ParseTlsOption(const std::string& name, const std::optional<std::string>& attached,
                    const std::function<std::optional<std::string>()>& next, CliTlsOptions& tls,
                    std::string& error) {
    error.clear();
    const std::string shown = "--" + name;
    if (name == "insecure") {
        // next is not called for this option, so the word after --insecure is left for the caller
        // to read.
        if (attached)
            error = "option '" + shown + "' takes no value";
        else
            tls.insecure = true;
        return true;
    }
    // Has to come before the call of next, or a name that is no TLS option would use up the word
    // after it.
    if (name != "tls" && name != "pin-sha256" && name != "ca-file")
        return false;
    // An attached value wins even when it is empty: "--tls=" does not take the next word as its
    // mode but ends in the message below.
    std::optional<std::string> value = attached ? attached : next();
    if (!value || value->empty()) {
        error = "option '" + shown + "' needs a value";
        return true;
    }
    if (name == "tls") {
        if (*value == "auto")
            tls.mode = CliTlsMode::Auto;
        else if (*value == "require")
            tls.mode = CliTlsMode::Require;
        else if (*value == "implicit")
            tls.mode = CliTlsMode::Implicit;
        else if (*value == "off")
            tls.mode = CliTlsMode::Off;
        else
            error = "invalid --tls '" + *value + "' (auto, require, implicit or off)";
    } else if (name == "pin-sha256") {
        // An empty result marks a text that is no fingerprint. The pin is stored as typed, not in
        // its normalized form.
        if (plat::NormalizeFingerprint(*value).empty())
            error = "invalid --pin-sha256 '" + *value + "' (64 hexadecimal digits, colons allowed)";
        tls.pinSha256 = *value;
    } else {
        tls.caFile = *value;
    }
    return true;
}

std::string CheckTlsOptions(const CliTlsOptions& tls) {
    if (tls.mode == CliTlsMode::Off && (!tls.pinSha256.empty() || !tls.caFile.empty()))
        return "--pin-sha256 and --ca-file need TLS, but --tls is off";
    if (!tls.caFile.empty()) {
        if (const std::string problem = plat::CaFileProblem(tls.caFile); !problem.empty())
            return "cannot use the CA file '" + tls.caFile + "': " + problem;
    }
    return {};
}

std::string TlsHelpText() {
    return "Encryption (FTP over TLS):\n"
           "      --tls MODE      auto: TLS when the server offers it (default); require:\n"
           "                      TLS or no login; implicit: TLS from the first byte, on\n"
           "                      port 990 unless -p is given; off: plain FTP\n"
           "      --ca-file FILE  trust the certificates in FILE (PEM) besides the system's;\n"
           "                      TLS is then required\n"
           "      --pin-sha256 FP trust exactly the certificate with this SHA-256 fingerprint;\n"
           "                      TLS is then required\n"
           "      --insecure      trust any certificate (the connection can be intercepted)\n"
           "A certificate that is not trusted stops the connection (exit status 3) with its\n"
           "fingerprint; -v shows the TLS version and cipher. In auto mode a server without\n"
           "TLS gets a warning on standard error before a named login or data goes out in\n"
           "the clear.\n";
}

int DefaultPortFor(const CliTlsOptions& tls) {
    // Require shares port 21 with auto, since explicit TLS is negotiated on the ordinary FTP
    // connection.
    return tls.mode == CliTlsMode::Implicit ? 990 : 21;
}

void ApplyTlsOptions(const CliTlsOptions& tls, TNMFTP& client,
                     const std::function<void(const std::string&)>& warn) {
    // A pin or a CA file changes auto alone; implicit stays implicit. --insecure names no
    // certificate, so auto with it may still fall back to plain FTP.
    switch (tls.mode) {
    case CliTlsMode::Auto:
        // Whoever names the certificate to trust expects TLS: no fall-back to the clear.
        client.Security = tls.pinSha256.empty() && tls.caFile.empty()
                              ? TFtpSecurity::FsExplicitIfAvailable
                              : TFtpSecurity::FsExplicitRequired;
        break;
    case CliTlsMode::Require: client.Security = TFtpSecurity::FsExplicitRequired; break;
    case CliTlsMode::Implicit: client.Security = TFtpSecurity::FsImplicit; break;
    case CliTlsMode::Off: client.Security = TFtpSecurity::FsNone; break;
    }
    client.TlsPinSha256 = tls.pinSha256;
    client.TlsCaFile = tls.caFile;
    client.TlsInsecure = tls.insecure;
    // With TLS off there is no certificate to leave unchecked, so nothing is said.
    if (tls.insecure && tls.mode != CliTlsMode::Off)
        warn("WARNING: --insecure: the server's certificate is not checked; anyone on the way "
             "can read and change this connection");
}
