// Every kind of failure has an English and an Italian telling, and both name the kind's facts:
// the command line's and the window's words come from the same data.
#include "FailureReason.h"
#include "FtpReply.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <set>

namespace {

using K = TFailureKind;

// Which facts a kind's tellings must hold, one letter each: h host, p port, f file, o other
// file, b bytes, B other bytes, r byte range, m milliseconds, c command, R reply, a algorithm,
// d both digests, s the server's digest, D detail.
struct Row {
    K kind;
    const char* facts;
    K cause = K::Internal;
};

const Row Rows[] = {
    {K::Internal, ""},
    {K::RangeCheck, ""},
    {K::NotANumber, "D"},
    {K::FileNotOpened, "f"},
    {K::FileNotCreated, "f"},
    {K::FileNotRead, "f"},
    {K::FileNotWritten, "f"},
    {K::FileNotRegular, "f"},
    {K::FileToResumeMissing, "f"},
    {K::FileChangedWhileSent, "f"},
    {K::FileShortOfCheckedSize, "fb"},
    {K::FileNotRenamed, "fo"},
    {K::StreamRead, ""},
    {K::StreamWrite, ""},
    {K::DigestUnavailable, ""},
    {K::RemoteNameNotAFile, "f"},
    {K::RemoteNameHoldsZero, "f"},
    {K::RemoteNameTooLong, "fb"},
    {K::ArgumentBadCharacter, ""},
    {K::AddressBadCharacter, ""},
    {K::AddressBadPort, "D"},
    {K::AddressTextAfterBracket, "D"},
    {K::AddressMissingBracket, "D"},
    {K::AddressNoHost, "D"},
    {K::AddressBlankInHost, "D"},
    {K::AddressBadScheme, "D"},
    {K::AddressLoginOutsideUrl, ""},
    {K::AddressAtAfterSlash, ""},
    {K::NoHostGiven, ""},
    {K::UnknownHost, "h"},
    {K::InvalidIPv6Address, "h"},
    {K::HostLookupFailed, ""},
    {K::HostLookupTimedOut, ""},
    {K::HostLookupCanceled, ""},
    {K::NullRemoteAddress, ""},
    {K::AlreadyConnected, ""},
    {K::NotConnected, ""},
    {K::ConnectionFailed, "hp"},
    {K::ConnectionRefused, "hp"},
    {K::ConnectTimedOut, "hpm"},
    {K::ConnectionCanceled, ""},
    {K::SocketsUnavailable, ""},
    {K::SocketError, ""},
    {K::SocketDestroyed, ""},
    {K::NoTimer, ""},
    {K::TimedOut, "mc"},
    {K::TimedOutMidReply, "mc"},
    {K::ClosedByServer, "c"},
    {K::ReplyLineTooLong, "bc"},
    {K::ReplyTooLong, "bc"},
    {K::ServerReply, "R"},
    {K::TransferRunning, ""},
    {K::TransferCanceled, ""},
    {K::TransferTimedOut, ""},
    {K::SendAborted, ""},
    {K::ReadLineAborted, ""},
    {K::SourceWaitCanceled, ""},
    {K::AcceptCanceled, ""},
    {K::DataConnectionNotMade, ""},
    {K::PassiveReplyUnreadable, "R"},
    {K::PassiveConnectFailed, "hp", K::ConnectionRefused},
    {K::ListingTooLong, "b"},
    {K::ListingLineTimedOut, "m"},
    {K::MoreThanAnnounced, "bB"},
    {K::LocalShorter, "bB"},
    {K::LocalLarger, "fbB"},
    {K::ServerHoldsOther, "fbB"},
    {K::ChecksumDiffers, "ad"},
    {K::ChecksumOtherLength, "arb"},
    {K::RangeNotReset, "R"},
    {K::NotVerified, "cR", K::ChecksumMalformed},
    {K::ChecksumNotOffered, ""},
    {K::PartialChecksumNotOffered, ""},
    {K::ChecksumOptionRefused, "aR"},
    {K::RangeRefused, "R"},
    {K::ChecksumNotAnswered, "cR"},
    {K::ChecksumMalformed, "cR"},
    {K::ChecksumOtherAlgorithm, "aRD"},
    {K::ChecksumOtherRange, "rb"},
    {K::ChecksumOtherFile, "R"},
    {K::ChecksumWrongLength, "aR"},
    {K::ChecksumNotInTime, ""},
    {K::SourceNotRereadable, ""},
    {K::TargetNotRereadable, ""},
    {K::TlsSetupFailed, "D"},
    {K::CaFileUnreadable, "fD"},
    {K::TlsHandshakeCanceled, ""},
    {K::TlsHandshakeTimedOut, ""},
    {K::TlsHandshakeClosed, ""},
    {K::TlsRefused, "R"},
    {K::TlsDataRefused, "R"},
    {K::PlainLoginRefused, ""},
    {K::PlainDataRefused, ""},
    {K::CertificateNotTrusted, "hDs"},
    {K::CertificateNotPinned, "hs"},
    {K::BadFingerprint, "D"},
    {K::LocalFileDiffers, "f"},
    {K::LocalFileUnproven, "f"},
    {K::RemoteNameUnsafe, "fo"},
    {K::RemoteEntryTwice, "fo"},
    {K::RemoteLinkSkipped, "f"},
    {K::RemoteEntryUnreadable, "fo"},
    {K::TreeTooDeep, "fb"},
    {K::TreeTooLarge, "b"},
    {K::FolderNeedsRecursive, "f"},
    {K::LocalLinkSkipped, "f"},
    {K::LocalEntrySkipped, "f"},
    {K::LocalFolderNotMade, "f"},
    {K::FolderFailed, "fo"},
    {K::NothingMatches, "f"},
    {K::FileReplaced, "f"},
    {K::PartialNameTaken, "fo"},
};

TFailure Sample(const Row& row) {
    TFailure f;
    f.Kind = row.kind;
    f.Cause = row.cause;
    f.Host = "ftp.esempio.it";
    f.Port = 2121;
    f.File = "dati%2.bin"; // "%2" must stay as it is in either language
    f.OtherFile = "copia.bin";
    f.Bytes = 10000;
    f.OtherBytes = 50000;
    f.FirstByte = 7;
    f.LastByte = 8191;
    f.Milliseconds = 5000;
    f.Awaited = TAwaited::ReplyTo;
    f.Command = "RETR";
    f.Reply = "550 Niente qui";
    f.Algorithm = "SHA-256";
    f.LocalDigest = "0a1b";
    f.ServerDigest = "2c3d";
    f.SystemError = row.kind == K::ConnectionFailed ? 10065 : ENOENT;
    f.Detail = "dettaglio-x";
    return f;
}

// The facts as each language writes them: numbers grouped in the Italian manner there.
std::vector<std::string> Facts(const char* letters, bool italian) {
    std::vector<std::string> facts;
    for (const char* l = letters; *l != '\0'; ++l) {
        switch (*l) {
        case 'h': facts.push_back("ftp.esempio.it"); break;
        case 'p': facts.push_back("2121"); break;
        case 'f': facts.push_back("dati%2.bin"); break;
        case 'o': facts.push_back("copia.bin"); break;
        case 'b': facts.push_back(italian ? "10.000" : "10000"); break;
        case 'B': facts.push_back(italian ? "50.000" : "50000"); break;
        case 'r': facts.push_back("7-8191"); break;
        case 'm': facts.push_back(italian ? "5.000" : "5000"); break;
        case 'c': facts.push_back("RETR"); break;
        case 'R': facts.push_back("550 Niente qui"); break;
        case 'a': facts.push_back("SHA-256"); break;
        case 'd':
            facts.push_back("0a1b");
            facts.push_back("2c3d");
            break;
        case 's': facts.push_back("2c3d"); break;
        case 'D': facts.push_back("dettaglio-x"); break;
        default: ADD_FAILURE() << "no fact " << *l;
        }
    }
    return facts;
}

TEST(FailureReasonTest, EveryKindIsToldInBothLanguagesWithItsFacts) {
    std::set<K> seen;
    for (const Row& row : Rows) {
        seen.insert(row.kind);
        const TFailure failure = Sample(row);
        const std::string english = EnglishText(failure);
        const std::string italian = ItalianReason(failure).toStdString();
        SCOPED_TRACE("kind " + std::to_string(int(row.kind)) + ": " + english + " | " + italian);
        if (row.kind != K::Internal && row.kind != K::SocketError) { // their words are the detail
            EXPECT_FALSE(english.empty());
        }
        EXPECT_FALSE(italian.empty());
        EXPECT_NE(english, italian);
        for (const std::string& fact : Facts(row.facts, false))
            EXPECT_NE(english.find(fact), std::string::npos) << "English lacks " << fact;
        for (const std::string& fact : Facts(row.facts, true))
            EXPECT_NE(italian.find(fact), std::string::npos) << "Italian lacks " << fact;
        // No English sentence reaches the Italian user (the server's words are Italian here).
        for (const char* word : {" the ", " of ", "bytes", "failed", "Cannot", "server's"})
            EXPECT_EQ(italian.find(word), std::string::npos) << "English in Italian: " << word;
    }
    EXPECT_EQ(seen.size(), std::size_t(FailureKindCount)) << "a kind without a row";
}

TEST(FailureReasonTest, OutsideWordsAreMarkedAndEscaped) {
    // A server's refusal keeps its number and is shown as the server's, one line, escaped.
    TFailure refusal = ReplyFailure(K::ServerReply, "550 get.bin:\x1b[2J denied\r\n");
    // The common numbers are told in Italian first.
    EXPECT_EQ(ItalianReason(refusal).toStdString(),
              "il file non esiste sul server o non è accessibile (risposta del server: 550 "
              "get.bin:" +
                  PrintableText("\x1b") + "[2J denied)");
    EXPECT_TRUE(ItalianReason(ReplyFailure(K::ServerReply, "530 Login incorrect."))
                    .startsWith(QStringLiteral(
                        "nome utente o password non accettati (risposta del server: 530")));
    EXPECT_EQ(ItalianReason(ReplyFailure(K::ServerReply, "599 Odd")).toStdString(),
              "risposta del server: 599 Odd");
    // A system error in Italian, whether or not this system has the Italian locale.
    const QString full = ItalianReason(FileFailure(K::FileNotWritten, "/tmp/x", ENOSPC));
    EXPECT_TRUE(full.startsWith(QStringLiteral("impossibile scrivere il file /tmp/x (")))
        << full.toStdString();
    EXPECT_EQ(full.indexOf(QStringLiteral("No space")), -1) << full.toStdString();
    // What the TLS library says is named as its words.
    TFailure tls = DetailFailure(K::SocketError, "unexpected eof while reading");
    tls.SystemError = 20001;
    EXPECT_TRUE(
        ItalianReason(tls).contains(QStringLiteral("secondo la libreria TLS: unexpected eof")));
}

TEST(FailureReasonTest, ExceptionsCarryTheirKind) {
    // The texts of the exceptions stay what they were; the kind travels beside them.
    try {
        throw EFOpenError("/tmp/x", EACCES);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Cannot open file /tmp/x: Permission denied");
        EXPECT_EQ(e.Failure.Kind, K::FileNotOpened);
        EXPECT_EQ(FailureIn(e).File, "/tmp/x");
    }
    const std::runtime_error foreign("out of descriptors");
    EXPECT_EQ(FailureIn(foreign).Kind, K::Internal);
    EXPECT_EQ(ItalianReason(FailureIn(foreign)), QStringLiteral("errore interno del programma"));
}

} // namespace
