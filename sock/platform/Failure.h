// What went wrong, as data: a kind and its facts. Every layer raises its failures as one of
// these; each front end tells them in its own words. EnglishText gives the messages the
// exceptions carry (and the command line shows); a new kind needs a rendering in every front end.
#pragma once

#include <cstdint>
#include <string>

enum class TFailureKind : std::uint8_t {
    Internal, // a state the program should not reach; Detail says which
    RangeCheck,
    NotANumber, // Detail: the text
    // Local files (File; SystemError: the errno, 0 where none)
    FileNotOpened,
    FileNotCreated,
    FileNotRead,
    FileNotWritten,
    FileNotRegular,
    FileToResumeMissing,
    FileChangedWhileSent,
    FileShortOfCheckedSize, // Bytes: how many were missing
    FileNotRenamed,         // File to OtherFile
    StreamRead,
    StreamWrite,
    DigestUnavailable,
    // Names and addresses the user gave (Detail: the text concerned)
    RemoteNameNotAFile,   // File
    RemoteNameHoldsZero,  // File
    RemoteNameTooLong,    // File, Bytes: its length
    ArgumentBadCharacter, // CR, LF or NUL in a command's argument
    AddressBadCharacter,  // Detail: which part of the address
    AddressBadPort,       // Detail
    AddressTextAfterBracket,
    AddressMissingBracket,
    AddressNoHost,
    AddressBlankInHost, // Detail: the host
    AddressBadScheme,   // Detail
    AddressLoginOutsideUrl,
    AddressAtAfterSlash,
    // Reaching the server (Host, Port)
    NoHostGiven,
    UnknownHost,
    InvalidIPv6Address,
    HostLookupFailed,
    HostLookupTimedOut,
    HostLookupCanceled,
    NullRemoteAddress,
    AlreadyConnected,
    NotConnected,
    ConnectionFailed, // SystemError: the socket error number, where known
    ConnectionRefused,
    ConnectTimedOut, // Milliseconds
    ConnectionCanceled,
    SocketsUnavailable,
    SocketError, // SystemError: the socket error number; Detail: the TLS library's words
    SocketDestroyed,
    NoTimer,
    // The dialogue (Awaited, Command: what was awaited)
    TimedOut,         // Milliseconds
    TimedOutMidReply, // Milliseconds
    ClosedByServer,
    ReplyLineTooLong, // Bytes
    ReplyTooLong,     // Bytes
    ServerReply,      // Reply: the server's refusal, its number first
    TransferRunning,
    TransferCanceled,
    TransferTimedOut,
    SendAborted,
    ReadLineAborted,
    SourceWaitCanceled,
    AcceptCanceled,
    DataConnectionNotMade,
    PassiveReplyUnreadable, // Detail: what is wrong with it, Reply
    PassiveConnectFailed,   // Cause with the same facts: why
    ListingTooLong,         // Bytes
    ListingLineTimedOut,    // Milliseconds
    // Sizes and checks
    MoreThanAnnounced,   // Bytes received, OtherBytes announced
    LocalShorter,        // Bytes local, OtherBytes remote
    LocalLarger,         // File, Bytes local, OtherBytes remote
    ServerHoldsOther,    // File, Bytes held, OtherBytes sent
    ChecksumDiffers,     // Algorithm, LocalDigest, ServerDigest
    ChecksumOtherLength, // Algorithm, File, FirstByte, LastByte, Bytes moved
    RangeNotReset,       // Reply
    NotVerified,         // Cause with the same facts: why not
    // Why a check could not be made (the causes of NotVerified)
    ChecksumNotOffered,
    PartialChecksumNotOffered,
    ChecksumOptionRefused,  // Algorithm, Reply
    RangeRefused,           // Reply
    ChecksumNotAnswered,    // Command, Reply
    ChecksumMalformed,      // Command, Reply
    ChecksumOtherAlgorithm, // Algorithm asked, Detail: the one answered, Reply
    ChecksumOtherRange,     // FirstByte, LastByte, Bytes asked
    ChecksumOtherFile,      // Reply
    ChecksumWrongLength,    // Algorithm, Reply
    ChecksumNotInTime,
    SourceNotRereadable,
    TargetNotRereadable,
    // Encryption
    TlsSetupFailed,   // Detail: the TLS library's words
    CaFileUnreadable, // File, Detail
    TlsHandshakeCanceled,
    TlsHandshakeTimedOut,
    TlsHandshakeClosed,
    TlsRefused,            // Reply
    TlsDataRefused,        // Reply
    PlainLoginRefused,     // the login would travel unencrypted
    PlainDataRefused,      // data connections would travel unencrypted
    CertificateNotTrusted, // Host, Detail: why, ServerDigest: its SHA-256 fingerprint
    CertificateNotPinned,  // Host, ServerDigest
    BadFingerprint,        // Detail
    // The local file in the way of a receive, left untouched (File)
    LocalFileDiffers,
    LocalFileUnproven,
    // Several files and trees
    RemoteNameUnsafe,      // File: the name as listed, OtherFile: the folder listed
    RemoteEntryTwice,      // File, OtherFile: the folder listed
    RemoteLinkSkipped,     // File: the remote path
    RemoteEntryUnreadable, // File: the listing's line, OtherFile: the folder listed
    TreeTooDeep,           // File: the folder not entered, Bytes: its depth
    TreeTooLarge,          // Bytes: the most files and folders one job takes
    FolderNeedsRecursive,  // File: a folder named to be sent without -r
    LocalLinkSkipped,      // File
    LocalEntrySkipped,     // File: neither a file nor a folder
    LocalFolderNotMade,    // File, SystemError
    FolderFailed,          // File: the folder that could not be made, OtherFile: what it holds
    NothingMatches,        // File: the pattern
    FileReplaced,          // File: the other side's copy, replaced by this one (a warning)
    PartialNameTaken,      // File: the remote file not received, OtherFile: the one named as
                           // its partial file
    LastKind = PartialNameTaken
};

inline constexpr int FailureKindCount = int(TFailureKind::LastKind) + 1;

// What was being awaited when a wait ended without its answer.
enum class TAwaited : std::uint8_t {
    Nothing,
    Greeting,
    ReplyTo, // Command
    RestOfReply,
    FinalReply,
    DataConnection,
    Checksum,
    ServerTakingData,
    ServerTakingEnd,
    Listing,
    ServerData,
    LocalSource, // File
    LastAwaited = LocalSource
};

struct TFailure {
    TFailureKind Kind = TFailureKind::Internal;
    TFailureKind Cause = TFailureKind::Internal; // for NotVerified and PassiveConnectFailed: why
    std::string Host;
    std::int32_t Port = 0;
    std::string File;
    std::string OtherFile;
    std::int64_t Bytes = 0;
    std::int64_t OtherBytes = 0;
    std::int64_t FirstByte = 0;
    std::int64_t LastByte = 0;
    std::int64_t Milliseconds = 0;
    TAwaited Awaited = TAwaited::Nothing;
    std::string Command;
    std::string Reply; // the server's own words, as they came
    std::string Algorithm;
    std::string LocalDigest;
    std::string ServerDigest;
    int SystemError = 0;
    std::string Detail;
};

// The failure as the exceptions and the command line tell it.
std::string EnglishText(const TFailure& failure);
// What was awaited, in English ("the reply to RETR").
std::string EnglishAwaited(const TFailure& failure);
// The failure's cause as a failure of its own (NotVerified's reason).
TFailure CauseOf(const TFailure& failure);
// `cause` as the reason of a failure of `kind`.
TFailure BecauseOf(TFailureKind kind, const TFailure& cause);

// Shorthands for the common shapes.
TFailure FailureOf(TFailureKind kind);
TFailure FileFailure(TFailureKind kind, std::string file, int systemError = 0);
TFailure ReplyFailure(TFailureKind kind, std::string reply);
TFailure DetailFailure(TFailureKind kind, std::string detail);
TFailure SizedFailure(TFailureKind kind, std::int64_t bytes);
TFailure LateFailure(TFailureKind kind, std::int64_t milliseconds);
