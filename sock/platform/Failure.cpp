/*
 * Turns a failure record, a kind plus a bag of loosely named fields, into one English sentence,
 * and builds such records. The kind decides which fields are read and what they mean, so whoever
 * builds a record has to fill exactly what the text of its kind prints. The builders at the end
 * set the kind and at most two fields; a kind that needs more gets the rest assigned on the
 * returned value. One failure can be wrapped in another, and the text of the outer kind then
 * contains the text of the inner one. Nothing is kept between calls.
 */
#include "Failure.h"

#include <cstring>

namespace {

// Narrower integers widen to 64 bits here, so ports, byte counts and milliseconds share one
// helper. The digits come without grouping: 1048576 prints as "1048576".
std::string N(std::int64_t value) {
    return std::to_string(value);
}

std::string Where(const TFailure& f) {
    // The mask keeps the low 16 bits, so the number shown lies in 0 to 65535 whatever the sign or
    // width of the field: a port held as -15536 prints as 50000.
    return "'" + f.Host + "' port " + N(f.Port & 0xFFFF);
}

// "NAME" or "NAME: the system's reason".
std::string Because(const TFailure& f) {
    // Zero stands for "no system reason" and leaves the name alone. The number is turned into
    // words only here, so later changes to errno do not alter the message. File "a.txt" with
    // ENOENT gives "a.txt: No such file or directory" on Linux.
    return f.SystemError == 0 ? f.File : f.File + ": " + std::strerror(f.SystemError);
}

std::string Awaited(const TFailure& f) {
    return EnglishAwaited(f);
}

} // namespace

// Gives a noun phrase, not a sentence: it has to read on after "waiting for" and also after
// "waiting for the end of". ReplyTo needs Command filled and LocalSource needs File; with Command
// "LIST" the result is "the reply to LIST".
std::string EnglishAwaited(const TFailure& f) {
    switch (f.Awaited) {
    case TAwaited::Nothing: return "an answer";
    case TAwaited::Greeting: return "the greeting";
    case TAwaited::ReplyTo: return "the reply to " + f.Command;
    case TAwaited::RestOfReply: return "the rest of a reply";
    case TAwaited::FinalReply: return "the final reply";
    case TAwaited::DataConnection: return "the server's data connection";
    case TAwaited::Checksum: return "the server's checksum";
    case TAwaited::ServerTakingData: return "the server to take more data";
    case TAwaited::ServerTakingEnd: return "the server to take the end of the data";
    case TAwaited::Listing: return "the listing from the server";
    case TAwaited::ServerData: return "data from the server";
    case TAwaited::LocalSource: return "data from " + f.File;
    }
    // Reached only by a value that matches no case. Without a default label in the switch,
    // compilers that check enum switches can report a new enumerator that has no phrase yet.
    return "an answer";
}

// Unwraps one level: the copy keeps all the detail fields and takes the stored cause as its kind.
// Resetting Cause to Internal is what ends the recursion in EnglishText, since the text of
// Internal is plain Detail and unwraps nothing further.
TFailure CauseOf(const TFailure& failure) {
    TFailure cause = failure;
    cause.Kind = failure.Cause;
    cause.Cause = TFailureKind::Internal;
    return cause;
}

// Wraps a failure without losing what it says: the fields of the cause are carried over, and its
// kind moves into Cause. Only one level fits, so a cause that was itself wrapped loses its own
// inner kind. Wrapping ChecksumNotOffered in NotVerified later reads "Not verified: the server
// offers no checksum".
TFailure BecauseOf(TFailureKind kind, const TFailure& cause) {
    TFailure failure = cause;
    failure.Kind = kind;
    failure.Cause = cause.Kind;
    return failure;
}

std::string EnglishText(const TFailure& f) {
    using K = TFailureKind;
    switch (f.Kind) {
    case K::Internal: return f.Detail;
    case K::RangeCheck: return "Range check error";
    case K::NotANumber: return "'" + f.Detail + "' is not a valid integer value";
    case K::FileNotOpened: return "Cannot open file " + Because(f);
    case K::FileNotCreated: return "Cannot create file " + Because(f);
    case K::FileNotRead: return "Cannot read file " + Because(f);
    case K::FileNotWritten: return "Cannot write file " + Because(f);
    case K::FileNotRegular: return "Cannot open file " + f.File + ": not a regular file";
    case K::FileToResumeMissing: return "Cannot open file " + f.File + ": No such file to resume";
    case K::FileChangedWhileSent: return "File " + f.File + " changed while it was being sent";
    // Bytes is the shortfall here, not a size: a file that ends at 900 of 1000 bytes needs Bytes =
    // 100.
    case K::FileShortOfCheckedSize:
        return f.File + ": ended " + N(f.Bytes) + " bytes short of the size to check";
    // The reason follows the second name, so Because, which puts it right after File, does not
    // fit. There is no branch for zero either: this kind expects SystemError to be set, and
    // OtherFile to hold the new name.
    case K::FileNotRenamed:
        return "Cannot rename " + f.File + " to " + f.OtherFile + ": " +
               std::strerror(f.SystemError);
    case K::StreamRead: return "Stream read error";
    case K::StreamWrite: return "Stream write error";
    case K::DigestUnavailable: return "The digest cannot be computed here";
    case K::RemoteNameNotAFile: return "'" + f.File + "' names no file to receive";
    case K::RemoteNameHoldsZero: return "The file name '" + f.File + "' holds a zero byte";
    case K::RemoteNameTooLong:
        return "The file name '" + f.File + "' is too long for a local file (" + N(f.Bytes) +
               " bytes)";
    case K::ArgumentBadCharacter: return "Invalid character in FTP command argument";
    case K::AddressBadCharacter: return "Invalid character (CR, LF or NUL) in the " + f.Detail;
    case K::AddressBadPort: return "Invalid port '" + f.Detail + "' (1 to 65535)";
    case K::AddressTextAfterBracket: return "Unexpected text after ']' in '" + f.Detail + "'";
    case K::AddressMissingBracket: return "Missing ']' in '" + f.Detail + "'";
    case K::AddressNoHost: return "No host in '" + f.Detail + "'";
    case K::AddressBlankInHost: return "Blanks in the host '" + f.Detail + "'";
    case K::AddressBadScheme: return "Unsupported scheme '" + f.Detail + "' (ftp:// or ftps://)";
    // This text and the next quote nothing of the address, unlike the address kinds above. A login
    // part can contain a password, which would otherwise end up in the message.
    case K::AddressLoginOutsideUrl:
        return "A user name goes in a URL: ftp://user@host (the address was not used)";
    case K::AddressAtAfterSlash:
        return "An '@' after the first '/' of the URL: write a '/' in a password as %2F (and an "
               "'@' in a path as %40)";
    case K::NoHostGiven: return "No host given";
    case K::UnknownHost: return "Unknown host '" + f.Host + "'";
    case K::InvalidIPv6Address: return "Invalid IPv6 address '" + f.Host + "'";
    case K::HostLookupFailed: return "Host Lookup Failed";
    case K::HostLookupTimedOut: return "Host Lookup Timed Out";
    case K::HostLookupCanceled: return "Host Lookup Canceled";
    case K::NullRemoteAddress: return "Null Remote Address";
    case K::AlreadyConnected: return "Already connected";
    case K::NotConnected: return "Not Connected";
    // Without a host the short text is used and Detail is dropped as well. With Host "h", Port 21
    // and Detail "reset" the result is "Connection to 'h' port 21 failed (reset)"; an empty Detail
    // leaves out the parentheses.
    case K::ConnectionFailed:
        if (f.Host.empty())
            return "Connection Failed";
        return "Connection to " + Where(f) + " failed" +
               (f.Detail.empty() ? "" : " (" + f.Detail + ")");
    case K::ConnectionRefused: return "Connection refused by " + Where(f);
    // The waiting time is shown only together with a host; an empty Host drops Milliseconds from
    // the text.
    case K::ConnectTimedOut:
        if (f.Host.empty())
            return "Connection Timed out";
        return "Timed out after " + N(f.Milliseconds) + " ms connecting to " + Where(f);
    case K::ConnectionCanceled: return "Connection Canceled";
    case K::SocketsUnavailable: return "Initializaton of windows sockets failed";
    case K::SocketError: return f.Detail;
    case K::SocketDestroyed: return "Socket destroyed";
    case K::NoTimer: return "No Timer";
    case K::TimedOut:
        return "Timed out after " + N(f.Milliseconds) + " ms waiting for " + Awaited(f);
    case K::TimedOutMidReply:
        return "Timed out after " + N(f.Milliseconds) + " ms waiting for the end of " + Awaited(f);
    case K::ClosedByServer:
        return "Connection closed by the server while waiting for " + Awaited(f);
    case K::ReplyLineTooLong:
        return "Reply line longer than " + N(f.Bytes) + " bytes while waiting for " + Awaited(f);
    case K::ReplyTooLong:
        return "Reply longer than " + N(f.Bytes) + " bytes while waiting for " + Awaited(f);
    case K::ServerReply: return f.Reply;
    case K::TransferRunning: return "A transfer is already running";
    case K::TransferCanceled: return "Transfer canceled";
    case K::TransferTimedOut: return "Transfer timed out";
    case K::SendAborted: return "Socket send aborted";
    case K::ReadLineAborted: return "Socket readln aborted";
    case K::SourceWaitCanceled: return "Waiting for the file to send canceled";
    case K::AcceptCanceled: return "Accepting Canceled";
    case K::DataConnectionNotMade: return "Error creating Data Connection";
    case K::PassiveReplyUnreadable: return f.Detail + ": " + f.Reply;
    // The inner text reads the same record, so Host, Port and Detail must still describe the inner
    // failure. Nesting is bounded: even if Cause were this same kind, the second unwrapping yields
    // Internal and stops.
    case K::PassiveConnectFailed:
        return "Passive data connection failed: " + EnglishText(CauseOf(f));
    case K::ListingTooLong: return "Listing longer than " + N(f.Bytes) + " bytes";
    case K::ListingLineTimedOut:
        return "Timed out after " + N(f.Milliseconds) +
               " ms waiting for a whole line of the listing";
    // The roles of the two counts change with the kind. Here Bytes is what arrived and OtherBytes
    // what was announced; in the two local size kinds Bytes is local and OtherBytes remote; in
    // ServerHoldsOther Bytes is the server's count and OtherBytes what was sent.
    case K::MoreThanAnnounced:
        return "Received " + N(f.Bytes) + " bytes, more than the " + N(f.OtherBytes) +
               " bytes the server announced";
    case K::LocalShorter:
        return "The local file holds " + N(f.Bytes) + " bytes, but the remote file has " +
               N(f.OtherBytes);
    case K::LocalLarger:
        return "The local file " + f.File + " (" + N(f.Bytes) +
               " bytes) is larger than the remote file (" + N(f.OtherBytes) + " bytes)";
    case K::ServerHoldsOther:
        return "The server holds " + N(f.Bytes) + " bytes of " + f.File + ", but " +
               N(f.OtherBytes) + " bytes were sent";
    case K::ChecksumDiffers:
        return f.Algorithm + " checksum differs: local " + f.LocalDigest + ", server " +
               f.ServerDigest;
    // FirstByte and LastByte are printed as they stand, while Bytes is a count. Values 0, 499 and
    // 1000 give "covers bytes 0-499" and "1000 bytes were moved".
    case K::ChecksumOtherLength:
        return "The server's " + f.Algorithm + " checksum covers bytes " + N(f.FirstByte) + "-" +
               N(f.LastByte) + " of " + f.File + ", but " + N(f.Bytes) + " bytes were moved";
    case K::RangeNotReset: return "The server did not drop its byte range: " + f.Reply;
    // The checksum reasons that follow begin in lower case because they read as the rest of this
    // sentence.
    case K::NotVerified: return "Not verified: " + EnglishText(CauseOf(f));
    case K::ChecksumNotOffered: return "the server offers no checksum";
    case K::PartialChecksumNotOffered: return "the server cannot hash a part of a file";
    case K::ChecksumOptionRefused:
        return "the server refused OPTS HASH " + f.Algorithm + ": " + f.Reply;
    case K::RangeRefused: return "the server refused RANG: " + f.Reply;
    case K::ChecksumNotAnswered: return "the server did not answer " + f.Command + ": " + f.Reply;
    case K::ChecksumMalformed: return "malformed answer to " + f.Command + ": " + f.Reply;
    case K::ChecksumOtherAlgorithm:
        return "the server answered with " + f.Detail + " where " + f.Algorithm +
               " was asked: " + f.Reply;
    case K::ChecksumOtherRange:
        return "the server's checksum covers bytes " + N(f.FirstByte) + "-" + N(f.LastByte) +
               ", not the " + N(f.Bytes) + " asked for";
    case K::ChecksumOtherFile: return "the server's checksum is for another file: " + f.Reply;
    case K::ChecksumWrongLength:
        return "the server's " + f.Algorithm + " checksum has the wrong length: " + f.Reply;
    case K::ChecksumNotInTime: return "no checksum from the server in time";
    case K::SourceNotRereadable: return "the source is no regular file and cannot be read again";
    case K::TargetNotRereadable:
        return "the file was written straight into a device, a pipe or standard output, which "
               "cannot be read again";
    case K::TlsSetupFailed: return "TLS set-up failed: " + f.Detail;
    case K::CaFileUnreadable: return "Cannot read the CA file " + f.File + ": " + f.Detail;
    case K::TlsHandshakeCanceled: return "TLS handshake canceled";
    case K::TlsHandshakeTimedOut: return "TLS handshake timed out";
    case K::TlsHandshakeClosed: return "TLS handshake failed: the connection was closed";
    case K::TlsRefused: return "TLS required, but the server refused AUTH TLS: " + f.Reply;
    case K::TlsDataRefused: return "The server refused encrypted data connections: " + f.Reply;
    case K::PlainLoginRefused: return "Login canceled: it would travel unencrypted";
    case K::PlainDataRefused: return "Canceled: data connections would travel unencrypted";
    // ServerDigest carries the certificate's fingerprint in this kind and the next, whereas
    // ChecksumDiffers uses it for the checksum of a file.
    case K::CertificateNotTrusted:
        return "Certificate of " + f.Host + " not trusted: " + f.Detail + " (SHA-256 fingerprint " +
               f.ServerDigest + ")";
    case K::CertificateNotPinned:
        return "Certificate of " + f.Host +
               " not trusted: it is not the pinned certificate (SHA-256 fingerprint " +
               f.ServerDigest + ")";
    case K::BadFingerprint: return "Invalid SHA-256 fingerprint: " + f.Detail;
    case K::LocalFileDiffers:
        return "The local file " + f.File + " differs from the remote file; it was left untouched";
    case K::LocalFileUnproven:
        return "The local file " + f.File +
               " cannot be shown to be part of the remote file; it was left untouched";
    case K::RemoteNameUnsafe:
        return "The entry '" + f.File + "' listed in '" + f.OtherFile +
               "' is not a plain name; it was skipped";
    case K::RemoteEntryTwice:
        return "The entry '" + f.File + "' is listed twice in '" + f.OtherFile +
               "'; only the first was taken";
    case K::RemoteLinkSkipped: return "The link '" + f.File + "' on the server was not followed";
    // File holds the unreadable listing line itself here, not a name; OtherFile is the folder that
    // was listed.
    case K::RemoteEntryUnreadable:
        return "A line of the listing of '" + f.OtherFile + "' could not be read: '" + f.File +
               "'; it was skipped";
    // Bytes is borrowed for a number of levels here, and for the limit on files and folders in
    // TreeTooLarge.
    case K::TreeTooDeep:
        return "The folder '" + f.File + "' lies " + std::to_string(f.Bytes) +
               " levels deep; it was not entered";
    case K::TreeTooLarge:
        return "The tree holds more than " + std::to_string(f.Bytes) +
               " files and folders; nothing was moved";
    case K::FolderNeedsRecursive: return f.File + " is a folder; -r sends folders";
    case K::LocalLinkSkipped:
        return "The link " + f.File +
               " leads to a folder or out of the folder sent; it was not followed";
    case K::LocalEntrySkipped: return f.File + " is neither a file nor a folder; it was skipped";
    case K::LocalFolderNotMade:
        return "Cannot make the folder " + f.File + ": " + std::strerror(f.SystemError);
    case K::FolderFailed:
        return "The folder '" + f.File + "' could not be made, so '" + f.OtherFile +
               "' was not moved";
    case K::NothingMatches: return "No file matches '" + f.File + "'";
    case K::FileReplaced: return "'" + f.File + "' differed and was replaced";
    case K::PartialNameTaken:
        return "'" + f.File + "' was not received: the server also holds '" + f.OtherFile +
               "', the name its partial file would take";
    }
    // A kind without a case above still shows whatever Detail holds.
    return f.Detail;
}

// Enough by itself for kinds with a fixed text, such as TransferCanceled. The other builders start
// from it, so fields they do not set stay as TFailure's declaration leaves them.
TFailure FailureOf(TFailureKind kind) {
    TFailure failure;
    failure.Kind = kind;
    return failure;
}

// Pass 0 as systemError when there is no system reason to show. For kinds that name two files,
// OtherFile has to be set on the result.
TFailure FileFailure(TFailureKind kind, std::string file, int systemError) {
    TFailure failure = FailureOf(kind);
    failure.File = std::move(file);
    failure.SystemError = systemError;
    return failure;
}

// Kinds that print more than the reply need the rest added: ChecksumMalformed also reads Command,
// and PassiveReplyUnreadable also reads Detail.
TFailure ReplyFailure(TFailureKind kind, std::string reply) {
    TFailure failure = FailureOf(kind);
    failure.Reply = std::move(reply);
    return failure;
}

// What detail should hold depends on the kind: the whole message for SocketError, only the
// rejected text for NotANumber, where "12x" gives "'12x' is not a valid integer value".
TFailure DetailFailure(TFailureKind kind, std::string detail) {
    TFailure failure = FailureOf(kind);
    failure.Detail = std::move(detail);
    return failure;
}

// Completes ListingTooLong, where 5000 gives "Listing longer than 5000 bytes", and TreeTooLarge,
// where the argument counts entries. ReplyTooLong also needs Awaited.
TFailure SizedFailure(TFailureKind kind, std::int64_t bytes) {
    TFailure failure = FailureOf(kind);
    failure.Bytes = bytes;
    return failure;
}

// Completes ListingLineTimedOut. TimedOut and TimedOutMidReply also read Awaited, and
// ConnectTimedOut shows the time only once Host is set.
TFailure LateFailure(TFailureKind kind, std::int64_t milliseconds) {
    TFailure failure = FailureOf(kind);
    failure.Milliseconds = milliseconds;
    return failure;
}
