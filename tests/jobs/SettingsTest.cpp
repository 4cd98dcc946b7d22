// The environment's settings, read for both front ends by one rule: unset or empty is the
// default, a bad value the strictest reading with a sentence that names it.
#include "Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

// Sets (or, with none, unsets) a variable for the scope.
class TScopedVariable {
public:
    TScopedVariable(const char* name, const std::optional<std::string>& value) : FName(name) {
        // The old value is copied into a string before setenv runs, since the pointer from getenv
        // may no longer be valid once the environment changes.
        if (const char* old = std::getenv(name))
            FOld = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Puts back what the constructor found; a variable that was unset is unset again rather than
    // left empty.
    ~TScopedVariable() {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }
    // A copy would restore the same variable a second time, possibly over a newer value.
    TScopedVariable(const TScopedVariable&) = delete;
    TScopedVariable& operator=(const TScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive this object; the tests here pass string
    // literals or a pointer from their static-lifetime literals.
    const char* FName;
    // None means the variable was not set, which differs from set to an empty string.
    std::optional<std::string> FOld;
};

TEST(SettingsTest, EachSettingByTheOneRule) {
    struct Case {
        const char* name;
        std::optional<std::string> value;
        std::string read; // what the setting comes to
        bool problem;
    };
    const auto verify = [](TVerifyMode mode) {
        return mode == TVerifyMode::VmAuto ? "auto" : mode == TVerifyMode::VmRequire ? "require" : "off";
    };
    const auto tls = [](TFtpSecurity mode) {
        switch (mode) {
        case TFtpSecurity::FsExplicitIfAvailable: return "auto";
        case TFtpSecurity::FsExplicitRequired: return "require";
        case TFtpSecurity::FsImplicit: return "implicit";
        case TFtpSecurity::FsNone: return "off";
        }
        // Reached only by a value outside the four above; the empty text matches no expected
        // reading, so the case fails.
        return "";
    };
    // A mistyped word such as "of" reads as "require", not as the nearby "off". A bad keep-alive
    // falls back to 60 instead, whether it has a trailing unit, is negative or is too large.
    const Case cases[] = {
        {"SPEDORA_FTP_VERIFY", std::nullopt, "auto", false},
        {"SPEDORA_FTP_VERIFY", "", "auto", false},
        {"SPEDORA_FTP_VERIFY", "off", "off", false},
        {"SPEDORA_FTP_VERIFY", "always", "require", true}, // never less checking than meant
        {"SPEDORA_FTP_TLS", std::nullopt, "auto", false},
        {"SPEDORA_FTP_TLS", "implicit", "implicit", false},
        {"SPEDORA_FTP_TLS", "of", "require", true},
        {"SPEDORA_FTP_KEEPALIVE", std::nullopt, "60", false},
        {"SPEDORA_FTP_KEEPALIVE", "0", "0", false},
        {"SPEDORA_FTP_KEEPALIVE", "15", "15", false},
        {"SPEDORA_FTP_KEEPALIVE", "15s", "60", true},
        {"SPEDORA_FTP_KEEPALIVE", "-1", "60", true},
        {"SPEDORA_FTP_KEEPALIVE", "99999999999", "60", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value.value_or("(unset)"));
        // Lives for one pass of the loop, so each case starts from the environment as it was.
        TScopedVariable variable(c.name, c.value);
        std::string problem;
        std::string read;
        if (std::string(c.name) == "SPEDORA_FTP_VERIFY")
            read = verify(VerifySetting(problem));
        else if (std::string(c.name) == "SPEDORA_FTP_TLS")
            read = tls(TlsSetting(problem));
        else
            read = std::to_string(KeepAliveSetting(problem));
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(!problem.empty(), c.problem) << problem;
        if (c.problem) { // the sentence names the variable and the value
            // With position 0, rfind is a prefix test: for "of" the sentence must start with
            // "invalid SPEDORA_FTP_TLS 'of' (", and what follows is left open. Dereferencing the
            // value requires that a case with a problem never has it unset.
            EXPECT_EQ(problem.rfind("invalid " + std::string(c.name) + " '" + *c.value + "' (", 0),
                      0u)
                << problem;
        }
    }
}

TEST(SettingsTest, AnEmptyTextIsNone) {
    TScopedVariable empty("SPEDORA_FTP_USER", "");
    EXPECT_EQ(SettingText("SPEDORA_FTP_USER"), std::nullopt);
    TScopedVariable named("SPEDORA_FTP_PASSWORD", "p w");
    EXPECT_EQ(SettingText("SPEDORA_FTP_PASSWORD"), "p w");
}

} // namespace
