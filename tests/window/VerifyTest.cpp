// The window checks each transfer against the server's checksum: proftpd's digest module for
// matches and a replaced file under a resume, vsftpd (which offers none) under
// SPEDORA_FTP_VERIFY=require.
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
    testsupport::MarkAsOurPartial(cwd.file("get.bin.part"), "127.0.0.1", server.remote("get.bin"));
    Receive(QString::fromStdString(server.remote("get.bin")));
    EXPECT_EQ(Messages, std::vector<QString>{Done});
    EXPECT_EQ(cwd.read("get.bin"), bytes);
    EXPECT_FALSE(cwd.exists("get.bin.part"));
    // The box names the file, its bytes, where it went and the check.
    ASSERT_EQ(Reasons.size(), 1u);
    EXPECT_TRUE(Reasons[0].startsWith(QStringLiteral("Ricevuto «get.bin» (150.000 byte) nella "
                                                     "cartella %1.\nVerificato con il checksum "
                                                     "SHA-256 del server.")
                                          .arg(QString::fromStdString(cwd.path()))))
        << Reasons[0].toStdString();

    Messages.clear();
    Reasons.clear();
    TypeHost(QStringLiteral("ftp://127.0.0.1:%1/pub/").arg(server.port()));
    ChooseFile(cwd.file("get.bin"));
    Click(form->BitBtn1);
    EXPECT_EQ(Messages, std::vector<QString>{Done});
    EXPECT_EQ(server.readFile("get.bin"), bytes);
    ASSERT_EQ(Reasons.size(), 1u);
    EXPECT_EQ(Reasons[0],
              QStringLiteral("Inviato «get.bin» (150.000 byte) sul server 127.0.0.1:%1, la "
                             "cartella pub/.\nVerificato con il checksum SHA-256 del server.")
                  .arg(server.port()));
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

} // namespace
