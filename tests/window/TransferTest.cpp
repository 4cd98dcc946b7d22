// Sends and receives through the window against real FTP servers on loopback: the outcome
// boxes, the gauge, the reset, abort, failed connections and logins.
#include "ScriptedPeer.h"
#include "WindowFixture.h"

#include <QMessageBox>
#include <QTest>

#include <filesystem>

namespace {

using testsupport::FtpServer;
using testsupport::FtpServerKind;

const QString Done = QStringLiteral("Trasferimento avvenuto!");
const QString Failed = QStringLiteral("Errore! Trasferimento interrotto!");

class TransferTest : public WindowTest {
protected:
    // Gives count copies of Failed to compare with the whole of Messages, which checks the number
    // of boxes as well as their text.
    std::vector<QString> FailedBoxes(std::size_t count) {
        return std::vector<QString>(count, Failed);
    }
};

TEST_F(TransferTest, SendStartedByEnterFillsTheGaugeAndResetsTheWindow) {
    FtpServer server(FtpServerKind::Pyftpdlib);
    Connect(server);
    const std::string bytes = testsupport::RandomBytes(300'000, 1);
    cwd.write("send.bin", bytes);
    ChooseFile(cwd.file("send.bin"));

    // -1 means not sampled yet. The first tick that finds a modal box keeps the percentage,
    // because the window resets after the box and the gauge can't be read then.
    int percentAtSuccess = -1;
    bool busyDuringTransfer = false;
    // Runs on every robot tick. busyDuringTransfer is overwritten as long as the abort button is
    // not hidden, so the last such tick decides; it stays false if no tick falls within the
    // transfer.
    OnTick = [&] {
        if (!form->AbortButton->isHidden())
            busyDuringTransfer = !form->BitBtn1->isEnabled() && form->Label3->isEnabled();
        if (percentAtSuccess < 0 && QApplication::activeModalWidget())
            percentAtSuccess = form->Gauge1->PercentDone();
    };
    // Return has to come from the host field, as it would from a user who has just typed the
    // address; no button is clicked in this test.
    form->HostTxt->setFocus();
    QTest::keyClick(form->HostTxt, Qt::Key_Return);

    EXPECT_EQ(Messages, std::vector<QString>{Done});
    EXPECT_EQ(percentAtSuccess, 100);
    EXPECT_TRUE(busyDuringTransfer);
    ExpectIdleAfterReset();
    EXPECT_FALSE(form->NMFTP1->Connected);
    EXPECT_TRUE(SendMode);
    // The file arrives one level above server.dir(), hence the "..".
    EXPECT_EQ(testsupport::ReadWholeFile(server.dir() + "/../send.bin"), bytes);
}

// One failure, one box.
TEST_F(TransferTest, ARefusedStoreIsReportedOnce) {
    FtpServer server(FtpServerKind::Vsftpd); // its top folder is not writable
    Connect(server);
    cwd.write("refused.bin", "data");
    ChooseFile(cwd.file("refused.bin"));
    Click(form->BitBtn1);
    EXPECT_EQ(Messages, FailedBoxes(1));
    ExpectIdleAfterReset();
}

TEST_F(TransferTest, ReceiveCreatesTheFileThenResumesItsPartialFile) {
    FtpServer server(FtpServerKind::Vsftpd);
    Connect(server);
    const std::string bytes = testsupport::RandomBytes(200'000, 2);
    server.putFile("get.bin", bytes);

    Receive(QString::fromStdString(server.remote("get.bin")));
    EXPECT_EQ(Messages, std::vector<QString>{Done});
    EXPECT_EQ(cwd.read("get.bin"), bytes);
    EXPECT_FALSE(SendMode);
    ExpectIdleAfterReset();

    // The partial file of a broken-off receive: only what is missing comes, and the box says so.
    Messages.clear();
    Reasons.clear();
    // The finished file of the first receive has to go, so that the partial file is the only local
    // trace of get.bin.
    std::filesystem::remove(cwd.file("get.bin"));
    // 70,001 of 200,000 bytes are here, which leaves 129,999 to fetch. The prefix comes from the
    // same bytes, so joining both parts has to give the whole file again.
    cwd.write("get.bin.part", bytes.substr(0, 70'001));
    // The mark names the host and the remote path, the same ones the receive below uses.
    testsupport::MarkAsOurPartial(cwd.file("get.bin.part"), "127.0.0.1", server.remote("get.bin"));
    Receive(QString::fromStdString(server.remote("get.bin")));
    EXPECT_EQ(Messages, std::vector<QString>{Done});
    ASSERT_EQ(Reasons.size(), 1u);
    EXPECT_TRUE(Reasons[0].contains(QStringLiteral("parziale"))) << Reasons[0].toStdString();
    EXPECT_EQ(cwd.read("get.bin"), bytes);
    EXPECT_FALSE(cwd.exists("get.bin.part"));
    ExpectIdleAfterReset();
}

// A same-named local file the server cannot show to be its file's beginning: the window asks,
// Enter leaves it alone, "Sostituisci" replaces it, "Riprendi" continues it.
TEST_F(TransferTest, AForeignLocalFileIsTouchedOnlyAsTheUserSays) {
    FtpServer server(FtpServerKind::Vsftpd); // offers no checksum
    Connect(server);
    const std::string bytes = testsupport::RandomBytes(100'000, 9);
    server.putFile("get.bin", bytes);
    // 30,000 bytes that are not the beginning of the remote file, so replacing and continuing give
    // different results.
    const std::string mine(30'000, 'm');
    struct Case {
        const char* answer; // nullptr: Enter
        std::vector<QString> boxes;
        std::string after;
    };
    // Enter shows no outcome box and keeps the 30,000 bytes. "Sostituisci" leaves the 100,000
    // remote bytes. "Riprendi" keeps the 30,000 local bytes and adds the remote ones from offset
    // 30,000 on, 70,000 of them, so the result has the right length but a foreign beginning.
    const Case cases[] = {
        {nullptr, {}, mine},
        {"Sostituisci", {Done}, bytes},
        {"Riprendi", {Done}, mine + bytes.substr(mine.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "Enter");
        Messages.clear();
        // Written anew for each case, since the case before may have replaced or extended it.
        cwd.write("get.bin", mine);
        // Counts the ticks that find the question open. One is expected, because the answer is
        // given within that same tick and closes the box.
        int asked = 0;
        OnTick = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->objectName() != QLatin1String("LocalFileQuestion"))
                return;
            ++asked;
            EXPECT_TRUE(box->text().contains(QStringLiteral("get.bin")));
            // Both files as they are: sizes and times.
            EXPECT_TRUE(box->text().contains(QStringLiteral("Qui: 30.000 byte, modificato il ")))
                << box->text().toStdString();
            EXPECT_TRUE(
                box->text().contains(QStringLiteral("Sul server: 100.000 byte, modificato il ")))
                << box->text().toStdString();
            // Return presses the box's default button, so this case also checks that the default
            // is the harmless choice.
            if (!c.answer) {
                QTest::keyClick(box, Qt::Key_Return);
                return;
            }
            // Buttons are found by their label with the mnemonic's "&" taken out; text() returns a
            // copy, so the label itself stays as it is.
            for (QAbstractButton* button : box->buttons())
                if (button->text().remove(QLatin1Char('&')) == QLatin1String(c.answer))
                    QTest::mouseClick(button, Qt::LeftButton);
        };
        Receive(QString::fromStdString(server.remote("get.bin")));
        OnTick = nullptr;
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(Messages, c.boxes);
        // Compared inside EXPECT_TRUE, so a mismatch does not print up to 100,000 raw bytes.
        EXPECT_TRUE(cwd.read("get.bin") == c.after);
        EXPECT_FALSE(cwd.exists("get.bin.part"));
        ExpectIdleAfterReset();
    }
}

// A path from the server or the address never leads the file out of the current folder.
TEST_F(TransferTest, AReceiveLandsHereUnderTheRemoteFilesOwnName) {
    FtpServer server(FtpServerKind::Vsftpd);
    Connect(server);
    server.putFile("up.bin", "mine");
    std::filesystem::create_directories(cwd.file("inner"));
    // The process now works in "inner", while cwd still names paths from the folder above it. That
    // lets the checks below tell a file received here from one that landed a level up.
    std::filesystem::current_path(cwd.file("inner"));
    // The path climbs and comes down again; only its last part, "up.bin", may name the local file.
    Receive(QStringLiteral("pub/../pub/up.bin"));
    EXPECT_EQ(Messages, std::vector<QString>{Done});
    EXPECT_EQ(cwd.read("inner/up.bin"), "mine");
    EXPECT_FALSE(cwd.exists("up.bin"));

    Messages.clear();
    Reasons.clear();
    // The last part is "..", which can name no local file, so the command has to fail with a
    // reason.
    Receive(QStringLiteral("pub/.."));
    EXPECT_EQ(Messages, std::vector<QString>{Failed});
    ASSERT_EQ(Reasons.size(), 1u);
    EXPECT_TRUE(Reasons[0].contains(QStringLiteral("non indica un file"))) << Reasons[0].toStdString();
    ExpectIdleAfterReset();
}

TEST_F(TransferTest, TheGaugeShowsTheTruePercentageOfASizedReceive) {
    struct Case {
        const char* what;
        std::size_t localBytes; // already here: the receive resumes behind them
    };
    // The second case starts with 300,001 of the 1,000,000 bytes on disk. Its gauge still has to
    // run to 1,000,000, with the first block already above 300,001, and not count just the 699,999
    // that are missing.
    const Case cases[] = {{"fresh receive", 0}, {"resumed receive", 300'001}};
    FtpServer server(FtpServerKind::Vsftpd); // announces the size; answers SIZE
    Connect(server);
    const std::string bytes = testsupport::RandomBytes(1'000'000, 3);
    server.putFile("sized.bin", bytes);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Messages.clear();
        // Clears the result of the round before. In the first round there is nothing to remove,
        // which is no error for this call.
        std::filesystem::remove("sized.bin");
        if (c.localBytes > 0) {
            cwd.write("sized.bin.part", bytes.substr(0, c.localBytes));
            testsupport::MarkAsOurPartial(cwd.file("sized.bin.part"), "127.0.0.1",
                                          server.remote("sized.bin"));
        }
        std::vector<std::pair<std::int64_t, std::int64_t>> shown; // maximum, progress
        // The window's own handler is kept by value and run first inside the wrapper, so each
        // recorded pair is what the gauge shows after that block.
        auto progress = form->NMFTP1->OnPacketRecvd;
        form->NMFTP1->OnPacketRecvd = [&, progress](TObject* sender) {
            progress(sender);
            shown.emplace_back(form->Gauge1->MaxValue(), form->Gauge1->Progress());
        };
        int percentAtSuccess = -1;
        // Only a message box counts here, as the receive opens other modal boxes too; the first
        // sample is kept because the gauge is reset later.
        OnTick = [&] {
            if (percentAtSuccess < 0 &&
                qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                percentAtSuccess = form->Gauge1->PercentDone();
        };
        Receive(QString::fromStdString(server.remote("sized.bin")));
        // The wrapper refers to this round's shown, which ends with the round, and the next round
        // would otherwise wrap the wrapper.
        form->NMFTP1->OnPacketRecvd = progress;
        OnTick = nullptr;

        EXPECT_EQ(Messages, std::vector<QString>{Done});
        EXPECT_EQ(cwd.read("sized.bin"), bytes);
        EXPECT_EQ(percentAtSuccess, 100);
        // front() and back() below need at least one recorded block.
        ASSERT_FALSE(shown.empty());
        // The first block counts what was already here.
        EXPECT_GT(shown.front().second, static_cast<std::int64_t>(c.localBytes));
        // The maximum has to be the full size from the first block on, and the progress may stand
        // still between blocks but never fall.
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].first, static_cast<std::int64_t>(bytes.size())) << "block " << i;
            if (i > 0) {
                EXPECT_GE(shown[i].second, shown[i - 1].second) << "block " << i;
            }
        }
        // The last block alone has to fill the gauge, before any outcome box is shown.
        EXPECT_EQ(shown.back().second, static_cast<std::int64_t>(bytes.size()));
        ExpectIdleAfterReset();
    }
}

TEST_F(TransferTest, AReceiveOfUnknownSizeCountsDownFromAThousand) {
    // A server that answers no SIZE and names no size in its 150 reply.
    ScriptedPeer server(R"({"deadline":8,"steps":[{"send":["220 Ready"]},
        {"cmd":"AUTH","reply":["502 No"]},
        {"cmd":"USER","reply":["331 Password please"]},
        {"cmd":"PASS","reply":["230 Logged in"]},
        {"cmd":"FEAT","reply":["502 No"]},
        {"cmd":"TYPE","reply":["200 Binary"]},
        {"cmd":"PORT","reply":["200 OK"]},
        {"cmd":"RETR","reply":["150 Opening"],"data":{"send_size":400000},
         "after":["226 Done"]}]})");
    // The peer plays its steps in the order given, so a change in the commands the client sends at
    // login or before RETR has to be made in this script as well.
    form->NMFTP1->Port = server.port();
    TypeHost(QStringLiteral("127.0.0.1"));
    std::vector<std::int64_t> shown;
    auto progress = form->NMFTP1->OnPacketRecvd;
    form->NMFTP1->OnPacketRecvd = [&, progress](TObject* sender) {
        progress(sender);
        shown.push_back(form->Gauge1->Progress());
    };
    Receive(QStringLiteral("count.bin"));
    EXPECT_EQ(Messages, std::vector<QString>{Done});
    EXPECT_EQ(cwd.read("count.bin"), PeerPattern(400'000));
    ASSERT_GE(shown.size(), 2u);
    // The handler has already run when a value is recorded, so the first block shows 1000 itself,
    // not 999.
    EXPECT_EQ(shown.front(), 1000);
    // Expected is 1000, 999, 998 and so on down to 2, then 1000 again; 1 and 0 are never shown.
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], shown[i - 1] == 2 ? 1000 : shown[i - 1] - 1) << "block " << i;
    EXPECT_EQ(form->Gauge1->MaxValue(), 1000);

    // Past the value 2 the count starts over at 1000.
    form->Gauge1->SetProgress(3);
    // Reaching 2 takes 999 blocks, more than this transfer can be counted on to bring, so the
    // handler is called directly from a gauge set to 3: first 2, then 1000. These calls bypass the
    // wrapper and add nothing to shown.
    form->NMFTP1PacketRecvd(form);
    EXPECT_EQ(form->Gauge1->Progress(), 2);
    form->NMFTP1PacketRecvd(form);
    EXPECT_EQ(form->Gauge1->Progress(), 1000);
}

TEST_F(TransferTest, AbortBreaksASendOffAndKeepsTheConnectionForTheNextCommand) {
    FtpServer server(FtpServerKind::Pyftpdlib, {.maxRate = 1 << 20});
    Connect(server);
    // 4 << 20 is 4,194,304 bytes, four times the server's maxRate, so plenty is still to be sent
    // when the abort comes.
    cwd.write("slow.bin", testsupport::RandomBytes(4 << 20, 4));
    ChooseFile(cwd.file("slow.bin"));
    // The socket buffers take megabytes at once, so the click comes with the first block.
    auto progress = form->NMFTP1->OnPacketSent;
    // The window's handler runs first, then the abort is clicked from within the block's own
    // event. The visibility check keeps a block that arrives with the button gone from clicking
    // it.
    form->NMFTP1->OnPacketSent = [&, progress](TObject* sender) {
        progress(sender);
        if (form->AbortButton->isVisible())
            Click(form->AbortButton);
    };
    Click(form->BitBtn1);
    EXPECT_EQ(Messages, FailedBoxes(1));
    ExpectIdleAfterReset();
    // An abort ends the transfer, not the session: the window is idle again, yet the connection
    // stays open, which is what the next command has to cope with.
    EXPECT_TRUE(form->NMFTP1->Connected);

    // The next command closes the old connection first and works.
    Messages.clear();
    server.putFile("next.bin", "next");
    Receive(QString::fromStdString(server.remote("next.bin")));
    EXPECT_EQ(Messages, std::vector<QString>{Done});
    EXPECT_EQ(cwd.read("next.bin"), "next");
}

TEST_F(TransferTest, AbortedResumedReceiveIsReportedAndResets) {
    FtpServer server(FtpServerKind::Vsftpd, {.maxRate = 1 << 20});
    Connect(server);
    const std::string bytes = testsupport::RandomBytes(4 << 20, 5);
    server.putFile("resume.bin", bytes);
    cwd.write("resume.bin.part", bytes.substr(0, 1000));
    testsupport::MarkAsOurPartial(cwd.file("resume.bin.part"), "127.0.0.1",
                                  server.remote("resume.bin"));
    // Waits for progress above zero as well as the button, so the abort hits a receive that is
    // under way and not one still being set up.
    OnTick = [&] {
        if (form->AbortButton->isVisible() && form->Gauge1->Progress() > 0)
            Click(form->AbortButton);
    };
    Receive(QString::fromStdString(server.remote("resume.bin")));
    EXPECT_EQ(Messages, FailedBoxes(1));
    ExpectIdleAfterReset();
    // The partial file has to survive the abort for a later resume. It must be shorter than the
    // whole, which proves the abort came in time, and an exact beginning of the remote file, so
    // that continuing at its end gives the right bytes.
    const std::string kept = cwd.read("resume.bin.part");
    EXPECT_LT(kept.size(), bytes.size());
    EXPECT_EQ(kept, bytes.substr(0, kept.size()));
}

// One way to fail before any transfer starts. The host fails by its name, the login by the
// server's refusal; output is compared as a prefix, since the rest of a server's reply is its own
// wording.
struct FailedConnectionCase {
    const char* what;
    bool refuseLogin;
    const char* host;
    const char* output; // the start of the line written
};

// Every failure says why: the Part's text, then the reason in Italian; the line on standard
// output stays.
TEST_F(TransferTest, AFailedConnectionOrLoginWritesOneLineAndSaysWhy) {
    const FailedConnectionCase cases[] = {
        {"host that does not resolve", false, "no..such.host", "Unknown host 'no..such.host'\n"},
        {"refused login", true, "127.0.0.1", "530"},
    };
    // Matched to cases by index, so both arrays need the same order and length. These are prefixes
    // as well: the second stops after "530", with its parenthesis still open, because the server's
    // own text follows.
    const char* const reasons[] = {"server sconosciuto: no..such.host",
                                   "nome utente o password non accettati (risposta del server: 530"};
    const std::string file = cwd.file("any.bin");
    testsupport::WriteWholeFile(file, "any");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const FailedConnectionCase& c = cases[i];
        SCOPED_TRACE(c.what);
        Messages.clear();
        Reasons.clear();
        // Each case gets its own server, as refusing logins is fixed when it starts. Its port is
        // therefore handed to the form again in every round.
        FtpServer server(FtpServerKind::Vsftpd, {.refuseLogin = c.refuseLogin});
        form->NMFTP1->Port = server.port();
        TypeHost(QString::fromLatin1(c.host));
        ChooseFile(file);
        // The capture encloses just the click, so only what the command itself writes is compared.
        testing::internal::CaptureStdout();
        Click(form->BitBtn1);
        const std::string out = testing::internal::GetCapturedStdout();
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(out.rfind(c.output, 0), 0u) << out;
        EXPECT_EQ(out.back(), '\n');
        EXPECT_EQ(Messages, FailedBoxes(1));
        ASSERT_EQ(Reasons.size(), 1u);
        EXPECT_TRUE(Reasons[0].startsWith(QString::fromUtf8(reasons[i]))) << Reasons[0].toStdString();
        // A refused login asked for a name first; "Annulla" ended the command.
        EXPECT_EQ(LoginNotes.size(), c.refuseLogin ? 1u : 0u);
        // Emptied for the next round, because the count above is checked per case.
        LoginNotes.clear();
        // Enabled again as the enabling rule says: "&Invia" only with a file.
        EXPECT_EQ(form->BitBtn1->isEnabled(), !form->FName->text().isEmpty());
        EXPECT_TRUE(form->BitBtn3->isEnabled());
        EXPECT_TRUE(form->HostTxt->isEnabled());
        EXPECT_FALSE(form->Label3->isEnabled());
        EXPECT_FALSE(form->NMFTP1->Connected);
    }
}

TEST_F(TransferTest, ARefusedResumedReceiveIsReportedOnceAndAppendsNothing) {
    FtpServer server(FtpServerKind::Vsftpd);
    Connect(server);
    // A local file of the same name exists while the server has none. The failure must leave its
    // five bytes as they are, with no error text or empty data added.
    cwd.write("absent.bin", "local");
    Receive(QString::fromStdString(server.remote("absent.bin")));
    EXPECT_EQ(Messages, FailedBoxes(1));
    ExpectIdleAfterReset();
    EXPECT_EQ(cwd.read("absent.bin"), "local");
}

TEST_F(TransferTest, AnEmptyReceiveNameFails) {
    FtpServer server(FtpServerKind::Vsftpd);
    Connect(server);
    Receive(QString());
    // front() needs an entry, so an empty list has to end the test here. Only the first box is
    // checked; the number of boxes is left open.
    ASSERT_FALSE(Messages.empty());
    EXPECT_EQ(Messages.front(), Failed);
    ExpectIdleAfterReset();
}

} // namespace
