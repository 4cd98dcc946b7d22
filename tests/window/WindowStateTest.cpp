// The window without a server: its initial state, the enabling rule, the file choice, the
// keyboard, the input box and the login settings.
#include "WindowFixture.h"

#include "OpenDialog.h"

#include <QLabel>
#include <QTest>

#include <cstdlib>

namespace {

TEST_F(WindowTest, StartsIdleWithTheLaidOutControls) {
    EXPECT_EQ(form->windowTitle().toStdString(), "Spedora (FTP)");
    EXPECT_TRUE(form->windowFlags() & Qt::Tool);
    // Equal minimum and maximum sizes leave the window manager no room to resize.
    EXPECT_EQ(form->minimumSize(), form->maximumSize()); // not resizable
    EXPECT_FALSE(form->BitBtn1->isEnabled());
    EXPECT_FALSE(form->BitBtn3->isEnabled());
    EXPECT_TRUE(form->BitBtn2->isEnabled());
    EXPECT_TRUE(form->Button1->isEnabled());
    EXPECT_TRUE(form->HostTxt->isEnabled());
    EXPECT_FALSE(form->Label3->isEnabled());
    EXPECT_TRUE(form->AbortButton->isHidden());
    EXPECT_TRUE(form->FName->isReadOnly());
    EXPECT_EQ(form->Gauge1->Text().toStdString(), "0%");
    // BitBtn1 is the default button although it starts disabled; the Enter test below relies on
    // both.
    EXPECT_TRUE(form->BitBtn1->isDefault());
    EXPECT_EQ(form->BitBtn1->text().toStdString(), "&Invia");
    EXPECT_EQ(form->BitBtn3->text().toStdString(), "&Ricevi");
    EXPECT_EQ(form->AbortButton->text().toStdString(), "&Annulla");
    // "&Annulla" lies over "&Esci" and covers it while shown.
    EXPECT_TRUE(form->AbortButton->geometry().contains(form->BitBtn2->geometry()));
    // The labels, sized to their texts in the chosen font, stay clear of the boxes they name.
    EXPECT_LT(form->Label2->geometry().right(), form->HostTxt->geometry().left());
    EXPECT_LT(form->Label1->geometry().right(), form->FName->geometry().left());
    // Measures the text with the label's own font, so a wider font or a longer text that would be
    // cut off fails here.
    EXPECT_LE(form->Label3->fontMetrics().horizontalAdvance(form->Label3->text()),
              form->Label3->width());
    EXPECT_TRUE(form->rect().contains(form->Label3->geometry()));
    EXPECT_FALSE(SendMode);
}

TEST_F(WindowTest, EnablesTheCommandsFromHostAndFile) {
    const std::string file = cwd.file("report.bin");
    // The file has to exist on disk, because choosing a missing one leaves the earlier choice in
    // place.
    testsupport::WriteWholeFile(file, "x");

    TypeHost(QStringLiteral("h"));
    EXPECT_TRUE(form->BitBtn3->isEnabled());
    EXPECT_FALSE(form->BitBtn1->isEnabled());

    ChooseFile(file);
    // The box shows the bare name while OpenDialog1 keeps the full path, so the two must not be
    // compared with each other.
    EXPECT_EQ(form->FName->text().toStdString(), "report.bin");
    EXPECT_EQ(form->OpenDialog1->FileName.toStdString(), file);
    EXPECT_TRUE(form->BitBtn1->isEnabled());

    // The chosen file is kept while the host is empty: typing a host again is enough to enable
    // BitBtn1, with no second choice.
    form->HostTxt->clear();
    EXPECT_FALSE(form->BitBtn1->isEnabled());
    EXPECT_FALSE(form->BitBtn3->isEnabled());

    TypeHost(QStringLiteral("  ")); // blanks count as a host
    EXPECT_TRUE(form->BitBtn1->isEnabled());
    EXPECT_TRUE(form->BitBtn3->isEnabled());
}

TEST_F(WindowTest, ACancelledOrImpossibleChoiceKeepsTheEarlierFile) {
    const std::string file = cwd.file("first.txt");
    testsupport::WriteWholeFile(file, "1");
    ChooseFile(file);

    // An empty optional stands for a dialog closed without a choice.
    TOpenDialog::TestChoice = [] { return std::optional<QString>(); };
    Click(form->Button1);
    EXPECT_EQ(form->FName->text().toStdString(), "first.txt");

    ChooseFile(cwd.file("missing.txt")); // the file must exist
    EXPECT_EQ(form->FName->text().toStdString(), "first.txt");
    // The full path is checked as well as the shown name, since a refused choice that changed only
    // the path would make the next send take the wrong file.
    EXPECT_EQ(form->OpenDialog1->FileName.toStdString(), file);
}

TEST_F(WindowTest, TheFileNameBoxCannotBeTyped) {
    // Key events are sent straight to the box, so this tests its read-only state and not merely
    // that it lacks focus.
    QTest::keyClicks(form->FName, QStringLiteral("typed"));
    EXPECT_TRUE(form->FName->text().isEmpty());
}

TEST_F(WindowTest, EnterPressesOnlyAnEnabledSendAndEscCloses) {
    // With neither host nor file given, BitBtn1 is disabled, so Enter has no enabled default
    // button to press.
    form->HostTxt->setFocus();
    QTest::keyClick(form->HostTxt, Qt::Key_Return); // "&Invia" disabled: nothing happens
    EXPECT_TRUE(Messages.empty());
    EXPECT_FALSE(form->Closed());

    QTest::keyClick(form->HostTxt, Qt::Key_Escape);
    EXPECT_TRUE(form->Closed());
    EXPECT_TRUE(form->isHidden());
}

TEST_F(WindowTest, CancellingTheInputBoxChangesNothing) {
    TypeHost(QStringLiteral("127.0.0.1"));
    InputAnswer.reset();
    // Stdout is captured around both clicks, so a cancelled receive that printed even one line
    // would fail the comparison below.
    testing::internal::CaptureStdout();
    Click(form->BitBtn3);
    // The second click shows that the first cancel left the button usable and the proposal
    // unchanged; Tick records one proposal for each box it answers.
    Click(form->BitBtn3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(InputProposals.size(), 2u);
    EXPECT_EQ(InputProposals[0].toStdString(), "file.zip");
    EXPECT_EQ(InputProposals[1].toStdString(), "file.zip");
    EXPECT_FALSE(form->NMFTP1->Connected);
    EXPECT_TRUE(form->HostTxt->isEnabled());
    EXPECT_TRUE(form->BitBtn3->isEnabled());
    EXPECT_TRUE(Messages.empty());
}

// Needs no window, so it uses plain TEST. The variables belong to the whole process: they are
// cleared first so the caller's environment cannot alter the defaults, and cleared last so later
// tests do not inherit them. The expectations change right after each setenv, so the functions
// must read the environment on every call and not keep a first value.
TEST(LoginSettingsTest, ComeFromTheEnvironmentWithAnonymousDefaults) {
    ::unsetenv("SPEDORA_FTP_USER");
    ::unsetenv("SPEDORA_FTP_PASSWORD");
    ::unsetenv("SPEDORA_FTP_ANONYMOUS_PASSWORD");
    EXPECT_EQ(AnonymousUser(), "anonymous");
    EXPECT_EQ(AnonymousPassword(), "visitante");
    // A named account's password is no anonymous password.
    ::setenv("SPEDORA_FTP_USER", "ftp", 1);
    ::setenv("SPEDORA_FTP_PASSWORD", "secret-of-alice", 1);
    // The user name "ftp" replaces the default, yet the anonymous password stays "visitante":
    // SPEDORA_FTP_PASSWORD reaches only NamedUserPassword.
    EXPECT_EQ(AnonymousUser(), "ftp");
    EXPECT_EQ(AnonymousPassword(), "visitante");
    EXPECT_EQ(NamedUserPassword(), "secret-of-alice");
    ::setenv("SPEDORA_FTP_ANONYMOUS_PASSWORD", "me@example.org", 1);
    EXPECT_EQ(AnonymousPassword(), "me@example.org");
    ::unsetenv("SPEDORA_FTP_USER");
    ::unsetenv("SPEDORA_FTP_PASSWORD");
    ::unsetenv("SPEDORA_FTP_ANONYMOUS_PASSWORD");
}

} // namespace
