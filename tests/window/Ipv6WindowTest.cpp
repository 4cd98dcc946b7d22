// The window against a server that listens on IPv6 only, reached by a bracketed literal typed
// into the host box.
#include "Ipv6Loopback.h"
#include "WindowFixture.h"

namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;

// Sends a file through the window, then receives the same bytes back under another name. The
// fixture skips the test on a machine without an IPv6 loopback.
const QString Done = QStringLiteral("Trasferimento avvenuto!");

class Ipv6WindowTest : public WindowTest {
protected:
    void SetUp() override {
        SKIP_WITHOUT_IPV6_LOOPBACK();
        WindowTest::SetUp();
        FWindowShown = true;
    }
    void TearDown() override {
        if (FWindowShown)
            WindowTest::TearDown();
    }

private:
    // Set only once the base SetUp has returned. GoogleTest calls TearDown even after a skip in
    // SetUp, and the base must not tear down a window it never set up.
    bool FWindowShown = false;
};

TEST_F(Ipv6WindowTest, BracketedLiteralInTheHostBoxSendsAndReceives) {
    FtpServer server(FtpServerKind::Pyftpdlib, {.ipv6 = true});
    form->NMFTP1->Port = server.port();
    TypeHost(QStringLiteral("[::1]"));

    const std::string bytes = testsupport::RandomBytes(150'000, 6);
    cwd.write("six.bin", bytes);
    ChooseFile(cwd.file("six.bin"));
    Click(form->BitBtn1);
    EXPECT_EQ(Messages, std::vector<QString>{Done});
    // With no folder in the host box, the upload lands one level above server.dir().
    EXPECT_EQ(testsupport::ReadWholeFile(server.dir() + "/../six.bin"), bytes);
    ExpectIdleAfterReset();

    // Cleared so that the next Done can only come from the receive.
    Messages.clear();
    server.putFile("back.bin", bytes);
    Receive(QString::fromStdString(server.remote("back.bin")));
    EXPECT_EQ(Messages, std::vector<QString>{Done});
    EXPECT_EQ(cwd.read("back.bin"), bytes);
    ExpectIdleAfterReset();
}

} // namespace
