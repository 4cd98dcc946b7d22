// Server addresses as people write them, and the ones refused before any connection.
#include "FtpAddress.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase {
    const char* text;
    TFtpAddress expected;
    const char* shown; // WithoutPassword()
};

TFtpAddress Address(std::string host, int port = 0, std::string path = "", bool url = false,
                    bool implicit = false, std::string user = "", const char* password = nullptr) {
    TFtpAddress a;
    a.Host = std::move(host);
    a.Port = port;
    a.Path = std::move(path);
    a.Url = url;
    a.Implicit = implicit;
    a.User = std::move(user);
    a.HasPassword = password != nullptr;
    a.Password = password ? password : "";
    return a;
}

const AddressCase Cases[] = {
    {"ftp.example.org", Address("ftp.example.org"), "ftp.example.org"},
    {"127.0.0.1:2121", Address("127.0.0.1", 2121), "127.0.0.1:2121"},
    {"[::1]:2121", Address("::1", 2121), "[::1]:2121"},
    {"[::1]", Address("::1"), "::1"},
    {"fe80::1%eth0", Address("fe80::1%eth0"), "fe80::1%eth0"},
    {"ftp://host", Address("host", 0, "", true), "ftp://host"},
    {"FTP://host:21/pub/a.zip", Address("host", 21, "pub/a.zip", true), "ftp://host:21/pub/a.zip"},
    {"ftps://host/", Address("host", 0, "", true, true), "ftps://host"},
    {"ftp://bob@[::1]:2121/pub/", Address("::1", 2121, "pub/", true, false, "bob"),
     "ftp://bob@[::1]:2121/pub/"},
    // Escapes decoded; the last '@' ends the login, so a password may hold one.
    {"ftp://us%65r:p%40ss@h@host/my%20file", Address("host", 0, "my file", true, false, "user", "p@ss@h"),
     "ftp://user@host/my%20file"},
    {"ftp://anna:@host", Address("host", 0, "", true, false, "anna", ""), "ftp://anna@host"},
    {"ftp://host/100%", Address("host", 0, "100%", true), "ftp://host/100%25"},
};

TEST(FtpAddress, ReadsTheFormsPeopleWrite) {
    for (const AddressCase& c : Cases) {
        SCOPED_TRACE(c.text);
        const TFtpAddress a = ParseFtpAddress(c.text);
        EXPECT_EQ(a.Host, c.expected.Host);
        EXPECT_EQ(a.Port, c.expected.Port);
        EXPECT_EQ(a.Path, c.expected.Path);
        EXPECT_EQ(a.Url, c.expected.Url);
        EXPECT_EQ(a.Implicit, c.expected.Implicit);
        EXPECT_EQ(a.User, c.expected.User);
        EXPECT_EQ(a.HasPassword, c.expected.HasPassword);
        EXPECT_EQ(a.Password, c.expected.Password);
        EXPECT_EQ(a.WithoutPassword(), c.shown);
    }
    EXPECT_TRUE(ParseFtpAddress("ftp://h/pub/").PathIsFolder());
    EXPECT_FALSE(ParseFtpAddress("ftp://h/pub/a").PathIsFolder());
}

TEST(FtpAddress, RefusesWhatCouldNotBeMeantOrCouldInjectACommand) {
    const std::pair<const char*, TAddressProblem> bad[] = {
        {"", TAddressProblem::NoHost},
        {"ftp://", TAddressProblem::NoHost},
        {":21", TAddressProblem::NoHost},
        {"[::1", TAddressProblem::NoHost},
        {"host:0", TAddressProblem::BadPort},
        {"host:65536", TAddressProblem::BadPort},
        {"host:", TAddressProblem::BadPort},
        {"host:21x", TAddressProblem::BadPort},
        {"[::1]x", TAddressProblem::BadPort},
        {"http://host/a", TAddressProblem::BadScheme},
        {"sftp://host", TAddressProblem::BadScheme},
        {"my host", TAddressProblem::BlankInHost},
        {"ftp://my host/a", TAddressProblem::BlankInHost},
        {"ftp://a%0d%0aDELE%20x@host", TAddressProblem::BadCharacter},
        {"ftp://u:p%0a@host", TAddressProblem::BadCharacter},
        {"ftp://host/a%00b", TAddressProblem::BadCharacter},
        {"ftp://host/a%0D", TAddressProblem::BadCharacter},
    };
    for (const auto& [text, problem] : bad) {
        SCOPED_TRACE(text);
        try {
            ParseFtpAddress(text);
            ADD_FAILURE() << "accepted";
        } catch (const EAddressError& e) {
            EXPECT_EQ(e.Problem, problem) << e.Message;
        }
    }
}

} // namespace
