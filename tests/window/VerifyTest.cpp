// The window checks each transfer against the server's checksum: proftpd's digest module for
// matches and a replaced file under a resume, vsftpd (which offers none) under
// SPEDORA_FTP_VERIFY=require, and the Italian reason of a file that differs.
#include "FailureReason.h"
#include "UnpackedServers.h"
#include "WindowFixture.h"

namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;

const QString Done = QStringLiteral("Trasferimento avvenuto!");
const QString Failed = QStringLiteral("Errore! Trasferimento interrotto!");

using VerifyTest = WindowTest;

TEST_F(VerifyTest, AResumeOfAReplacedFileDeliversTheServersFile) {
    SKIP_WITHOUT_PROFTPD();
    ScopedEnv require("SPEDORA_FTP_VERIFY", "require"); // every step is checked, or it fails
    FtpServer server(FtpServerKind::Proftpd);
    Connect(server);
    const std::string bytes = testsupport::RandomBytes(150'000, 41);
    server.putFile("get.bin", bytes);
    // A partial file of an earlier receive, of a file since replaced on the server.
    cwd.write("get.bin.part", std::string(40'000, 'x'));
    Receive(QString::fromStdString(server.remote("get.bin")));
    EXPECT_EQ(Messages, std::vector<QString>{Done});
    EXPECT_EQ(cwd.read("get.bin"), bytes);
    EXPECT_FALSE(cwd.exists("get.bin.part"));

    Messages.clear();
    Reasons.clear();
    TypeHost(QStringLiteral("ftp://127.0.0.1:%1/pub/").arg(server.port()));
    ChooseFile(cwd.file("get.bin"));
    Click(form->BitBtn1);
    EXPECT_EQ(Messages, std::vector<QString>{Done});
    EXPECT_EQ(server.readFile("get.bin"), bytes);
    ExpectIdleAfterReset();
}

TEST_F(VerifyTest, RequireFailsAServerThatOffersNoChecksumAndSaysWhy) {
    ScopedEnv require("SPEDORA_FTP_VERIFY", "require");
    FtpServer server(FtpServerKind::Vsftpd);
    Connect(server);
    server.putFile("a.bin", "abc");
    Receive(QString::fromStdString(server.remote("a.bin")));
    ASSERT_FALSE(Messages.empty());
    EXPECT_EQ(Messages.front(), Failed);
    ASSERT_FALSE(Reasons.empty());
    EXPECT_EQ(Reasons[0],
              QStringLiteral("impossibile verificare il file: il server non offre un checksum"));
    ExpectIdleAfterReset();
}

TEST(FailureReasonTest, ReadsTheMessagesOfChecksumsAndFiles) {
    EXPECT_EQ(ItalianReason("SHA-256 checksum differs: local 0a1b, server 2c3d"),
              QStringLiteral("il file differisce da quello sul server (checksum SHA-256 diverso: "
                             "0a1b qui, 2c3d sul server)"));
    EXPECT_EQ(ItalianReason("Cannot open file /tmp/x: Permission denied"),
              QStringLiteral("impossibile leggere il file /tmp/x (Permission denied)"));
    // The server's refusal of its own file is its word, not a local file that cannot be read.
    EXPECT_EQ(ItalianReason("550 get.bin: Permission denied\r\n"),
              QStringLiteral("risposta del server: 550 get.bin: Permission denied"));
    // What a name holds is never substituted again: an IPv6 zone "%2", a file "%1.bin".
    EXPECT_EQ(ItalianReason("Connection refused by 'fe80::1%2' port 21"),
              QStringLiteral("connessione rifiutata da fe80::1%2, porta 21"));
    EXPECT_EQ(ItalianReason("Cannot rename %1.bin.part to %1.bin: No space left on device"),
              QStringLiteral("impossibile rinominare %1.bin.part in %1.bin (No space left on "
                             "device)"));
    EXPECT_EQ(ItalianReason("The server's SHA-256 checksum covers bytes 0-102399 of f.bin, but "
                            "51200 bytes were moved"),
              QStringLiteral("il file sul server ha un'altra lunghezza (il checksum SHA-256 copre "
                             "i byte 0-102399, ne sono stati trasferiti 51200)"));
}

} // namespace
