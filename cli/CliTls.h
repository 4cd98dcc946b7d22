// The TLS options of spedora-cli (--tls, --pin-sha256, --insecure, --ca-file): parsing, help
// and how they set up the client.
#pragma once

#include <functional>
#include <optional>
#include <string>

class TNMFTP;

enum class CliTlsMode { Auto, Require, Implicit, Off };

struct CliTlsOptions {
    CliTlsMode mode = CliTlsMode::Auto; // auto: TLS when the server offers it
    std::string pinSha256;
    bool insecure = false;
    std::string caFile;
};

// One long option `name` (without "--") with its "=value" part when given. `next` takes the
// following word as the value. Returns false when `name` is not a TLS option; otherwise sets
// `error` (empty when the option was good).
bool ParseTlsOption(const std::string& name, const std::optional<std::string>& attached,
                    const std::function<std::optional<std::string>()>& next, CliTlsOptions& tls,
                    std::string& error);

// What is wrong with the TLS options as a whole (a CA file that cannot serve, trust options
// with --tls off); empty when nothing.
std::string CheckTlsOptions(const CliTlsOptions& tls);

// The options' lines for --help.
std::string TlsHelpText();

// The port to use when none was given: 990 for implicit TLS, else 21.
int DefaultPortFor(const CliTlsOptions& tls);

// Sets the client's security and trust; `warn` says loudly that certificates go unchecked.
// A pin or a CA file asks for TLS: auto becomes require.
void ApplyTlsOptions(const CliTlsOptions& tls, TNMFTP& client,
                     const std::function<void(const std::string&)>& warn);
