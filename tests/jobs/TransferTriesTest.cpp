// Which failures earn another try and how long the pauses before them are: the broken link
// is tried again, what another try cannot mend ends at once.
#include "TransferTries.h"

#include <gtest/gtest.h>

namespace {

using K = TFailureKind;

TEST(TransferTriesTest, OnlyABrokenLinkIsTriedAgain) {
    struct Case {
        TFailure failure;
        bool again;
    };
    TFailure reset = DetailFailure(K::SocketError, "10054:Connection reset by peer");
    reset.SystemError = 10054;
    const Case cases[] = {
        {reset, true},
        {FailureOf(K::ConnectionRefused), true}, // a server restarting
        {FailureOf(K::UnknownHost), true},       // a look-up that failed for now
        {FailureOf(K::ClosedByServer), true},
        {LateFailure(K::TimedOut, 5000), true},
        {ReplyFailure(K::ServerReply, "421 Timeout.\r\n"), true},
        {ReplyFailure(K::ServerReply, "426 Connection closed; transfer aborted.\r\n"), true},
        {ReplyFailure(K::ServerReply, "530 Login incorrect.\r\n"), false},
        {ReplyFailure(K::ServerReply, "550 No such file.\r\n"), false},
        {ReplyFailure(K::ServerReply, "553 Not allowed.\r\n"), false},
        {FailureOf(K::CertificateNotTrusted), false},
        {FailureOf(K::ChecksumDiffers), false},
        {FileFailure(K::FileNotWritten, "a.bin", 28), false},
        {FailureOf(K::TransferCanceled), false},
        {FailureOf(K::PlainLoginRefused), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorthAnotherTry(c.failure), c.again) << EnglishText(c.failure);
}

TEST(TransferTriesTest, PausesGrowToTheirLongest) {
    const TTryPolicy policy;
    std::vector<std::int32_t> pauses;
    for (int retry = 1; retry <= 7; ++retry)
        pauses.push_back(PauseBefore(policy, retry));
    EXPECT_EQ(pauses, (std::vector<std::int32_t>{2000, 4000, 8000, 16000, 30000, 30000, 30000}));
}

} // namespace
