// TNMFTP: construction, the control connection (connect, login, quit), replies and Abort.
#include "NMFtp.h"

#include <initializer_list>
#include <optional>

namespace {
// How long QUIT's reply is awaited at most.
constexpr std::int32_t QuitReplyMs = 2000;
// Far beyond any real server's longest reply (a long FEAT or HELP, a banner).
constexpr std::size_t MaxReplyBytes = 256 * 1024;
} // namespace

bool IsAnonymousUser(const std::string& user) {
    std::string lower;
    for (const char c : user)
        lower += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower == "anonymous" || lower == "ftp";
}

void RequireCommandArgument(const std::string& argument) {
    if (argument.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        throw Exception(FailureOf(TFailureKind::ArgumentBadCharacter));
}

TNMFTP::TNMFTP(TComponent* AOwner) : TPowersock(AOwner) {
    Port = 21;
    DataSocket = nullptr;
    Vendor = 2411;
    // Replies are read by the operations themselves; read notifications need no handler.
    OnDataReady = [](TObject*) {};
}

TNMFTP::~TNMFTP() {
    BeginDestruction();
    Cancel();
    // The base destructor can no longer reach this class's Abort, so it runs here.
    TNMFTP::Abort();
}

void TNMFTP::Abort() {
    if (DataSocket != nullptr)
        DataSocket->Cancel();
    // A wait on the control connection ends too, so neither the time-out nor the user is
    // ever left waiting for a server that stays silent.
    if (FAwaiting != TAwaited::Nothing)
        Cancel();
}

TNMFTP::TAwaiting::TAwaiting(TNMFTP& client, TAwaited what, std::string command)
    : FClient(client), FPrevious(client.FAwaiting),
      FPreviousCommand(std::move(client.FAwaitingCommand)) {
    FClient.FAwaiting = what;
    FClient.FAwaitingCommand = std::move(command);
}

TNMFTP::TAwaiting::~TAwaiting() {
    FClient.FAwaiting = FPrevious;
    FClient.FAwaitingCommand = std::move(FPreviousCommand);
}

TFailure TNMFTP::AwaitFailure(TFailureKind kind, std::int64_t milliseconds) const {
    TFailure failure = FailureOf(kind);
    failure.Awaited = FAwaiting;
    failure.Command = FAwaitingCommand;
    failure.Milliseconds = milliseconds;
    return failure;
}

std::string TNMFTP::ReadReplyLine() {
    std::string line;
    try {
        line = ReadLn();
    } catch (const EAbortError&) {
        if (TimedOut)
            LoseControlConnection(AwaitFailure(TFailureKind::TimedOut, FReplyTimeOut));
        throw;
    } catch (const ERangeError&) {
        TFailure failure = AwaitFailure(TFailureKind::ReplyLineTooLong);
        failure.Bytes = BufferDataSize;
        throw FTPException(std::move(failure));
    }
    if (line.empty())
        throw FTPException(AwaitFailure(TFailureKind::ClosedByServer));
    return line;
}

void TNMFTP::LoseControlConnection(TFailure failure) {
    // A reply that did not come in time leaves the dialogue out of step: whatever went out
    // next (a QUIT, an ABOR) would be answered by the late reply. Closed at once instead.
    try {
        RequestCloseSocket();
    } catch (const Exception&) {
        // Closed either way.
    }
    throw ESockError(std::move(failure));
}

TNMFTP::TReply TNMFTP::ReadReply() {
    const auto started = std::chrono::steady_clock::now();
    FReplyTimeOut = TimeOut;
    TReply reply;
    reply.First = reply.Last = ReadReplyLine();
    ReportStatus(1, reply.First);
    reply.Number = LeadingReplyNumber(reply.First);
    ReplyText = reply.First;
    // A number beyond 16 bits is no reply number of this protocol.
    ReplyNumber = reply.Number <= 32767 ? std::int16_t(reply.Number) : 0;
    reply.Lines.push_back(reply.First);
    reply.Last = ReadRestOfReply(reply.First, started, &reply.Lines);
    return reply;
}

std::string TNMFTP::ReadRestOfReply(std::string line, std::chrono::steady_clock::time_point started,
                                    std::vector<std::string>* lines) {
    // The whole reply, however many lines, is bounded by TimeOut from its first line on, and
    // by its size.
    const std::int32_t timeOut = FReplyTimeOut;
    TReplyReader reader(line);
    std::size_t size = line.size();
    while (!reader.Complete()) {
        std::optional<TTimeOutAtMost> bounded;
        if (timeOut > 0) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            if (spent.count() >= timeOut)
                LoseControlConnection(AwaitFailure(TFailureKind::TimedOutMidReply, timeOut));
            bounded.emplace(*this, timeOut - std::int32_t(spent.count()));
        }
        line = ReadReplyLine();
        ReportStatus(1, line);
        reader.Add(line);
        if (lines != nullptr)
            lines->push_back(line);
        size += line.size();
        if (size > MaxReplyBytes) {
            TFailure failure = AwaitFailure(TFailureKind::ReplyTooLong);
            failure.Bytes = std::int64_t(MaxReplyBytes);
            LoseControlConnection(std::move(failure));
        }
    }
    return line;
}

void TNMFTP::ReportCommand(const std::string& text) {
    if (!ReportCommandsSent)
        ReportStatus(1, text);
}

TNMFTP::TReply TNMFTP::Command(const std::string& command, const std::function<void()>& sent) {
    ReplyNumber = 0;
    FEarlyPassive.reset();
    if (command.compare(0, 5, "TYPE ") == 0)
        FBinaryType = false; // whatever it sets, the next transfer sets TYPE I again
    if (ReportCommandsSent)
        ReportStatus(1, command.compare(0, 5, "PASS ") == 0 ? "PASS ****" : command);
    TAwaiting awaiting(*this, TAwaited::ReplyTo, command.substr(0, command.find(' ')));
    Writeln(command);
    if (sent)
        sent();
    return ReadReply();
}

void TNMFTP::ReadRemainingReply(std::string line) {
    TAwaiting awaiting(*this, TAwaited::RestOfReply);
    FReplyTimeOut = TimeOut;
    ReadRestOfReply(std::move(line), std::chrono::steady_clock::now());
}

std::vector<TNMFTP::TReply> TNMFTP::Commands(const std::vector<std::string>& commands) {
    if (OneCommandAtATime && commands.size() > 1) {
        std::vector<TReply> replies;
        for (const std::string& command : commands)
            replies.push_back(Commands({command}).front());
        return replies;
    }
    ReplyNumber = 0;
    if (!commands.empty())
        FEarlyPassive.reset();
    std::string batch;
    for (const std::string& command : commands) {
        if (ReportCommandsSent)
            ReportStatus(1, command.compare(0, 5, "PASS ") == 0 ? "PASS ****" : command);
        if (command.compare(0, 5, "TYPE ") == 0)
            FBinaryType = false;
        batch += command + "\r\n";
    }
    Write(batch);
    std::vector<TReply> replies;
    for (const std::string& command : commands) {
        TAwaiting awaiting(*this, TAwaited::ReplyTo, command.substr(0, command.find(' ')));
        try {
            replies.push_back(ReadReply());
        } catch (const ESockError& e) {
            // The first command was answered and the next never: a server that takes one
            // command a read and drops the rest. The connection is lost either way (its
            // dialogue is out of step); the next login sends one command at a time.
            if (!replies.empty() && e.Failure.Kind == TFailureKind::TimedOut)
                OneCommandAtATime = true;
            throw;
        }
    }
    return replies;
}

std::string TNMFTP::Transaction(const std::string& command) {
    return Command(command).First;
}

TFailure TNMFTP::ConnectFailure(const TFailure& failure) {
    TFailure told = failure;
    told.Host = Proxy.empty() ? Host : Proxy;
    told.Port = Proxy.empty() ? Port : ProxyPort;
    switch (failure.Kind) {
    case TFailureKind::NullRemoteAddress:
        told.Kind = told.Host.empty()                          ? TFailureKind::NoHostGiven
                    : told.Host.find(':') != std::string::npos ? TFailureKind::InvalidIPv6Address
                                                               : TFailureKind::UnknownHost;
        return told;
    case TFailureKind::ConnectionFailed:
        told.SystemError = LastErrorCode;
        if (LastErrorCode == 10061) {
            told.Kind = TFailureKind::ConnectionRefused;
            return told;
        }
        LookupErrorMessage(std::uint16_t(LastErrorCode), told.Detail);
        return told;
    case TFailureKind::ConnectTimedOut: told.Milliseconds = TimeOut; return told;
    default: return failure;
    }
}

void TNMFTP::Refuse(const std::string& reply) {
    Refuse(ReplyFailure(TFailureKind::ServerReply, reply));
}

void TNMFTP::Refuse(const TFailure& failure) {
    if (OnConnectionFailed)
        OnConnectionFailed(this);
    throw FTPException(failure);
}

void TNMFTP::Connect() {
    Canceled = false;
    if (Connected)
        return;
    if (FModeSwitched) { // a fall-back holds for one connection only
        Passive = !Passive;
        FModeSwitched = false;
    }
    FFeatures.reset(); // another login, perhaps another server
    FProof.reset();
    FEarlyPassive.reset();
    FBinaryType = false;
    // Checked before anything goes out; Login checks again what a handler may have filled in.
    for (const std::string* argument : {&Host, &UserID, &Password, &FWUserID, &FWPassword})
        RequireCommandArgument(*argument);
    CheckTlsSettings();
    ClearInput();
    try {
        TPowersock::Connect();
    } catch (const ESockError& e) {
        throw ESockError(ConnectFailure(e.Failure));
    }
    try {
        if (Security == TFtpSecurity::FsImplicit)
            StartControlTls();
        Login();
    } catch (...) {
        Disconnect();
        ReportStatus(1, "Disconnected");
        throw;
    }
}

void TNMFTP::Login() {
    TReply greeting;
    {
        TAwaiting awaiting(*this, TAwaited::Greeting);
        do // "120 ready in a while" comes before the real greeting
            greeting = ReadReply();
        while (ReplyClass(greeting.Number) == 1);
    }
    if (greeting.Number > 400)
        Refuse(greeting.First);
    NegotiateAuthTls();

    auto refused = [this] { return ReplyNumber > 400 && ReplyNumber < 600; };
    if (FWAuthenticate) {
        std::string reply = Transaction("USER " + FWUserID);
        if (refused())
            Refuse(reply);
        if (ReplyNumber == 331) {
            ReportCommand("PASS ");
            reply = Transaction("PASS " + FWPassword);
            if (refused())
                Refuse(reply);
        }
    }

    if ((UserID.empty() || Password.empty()) && OnAuthenticationNeeded) {
        bool handled = false;
        OnAuthenticationNeeded(handled);
        RequireCommandArgument(UserID);
        RequireCommandArgument(Password);
    }

    if (Tls() == nullptr && !IsAnonymousUser(UserID))
        ConfirmPlainText(TPlainTextRisk::Login); // a password would travel readable
    if (!Proxy.empty()) {
        switch (FirewallType) {
        case TFirewallType::FTUser: Transaction("USER " + UserID + "@" + Host); break;
        case TFirewallType::FtOpen: Transaction("OPEN " + Host); break;
        case TFirewallType::FtSite: Transaction("SITE " + Host); break;
        }
    }
    // Over TLS, PBSZ and PROT go with the login's commands: with USER, where the server asks
    // no password (their replies then count), and again with PASS.
    const std::vector<std::string> protect = Tls() == nullptr
                                                 ? std::vector<std::string>{}
                                                 : std::vector<std::string>{"PBSZ 0", "PROT P"};
    // Sends `command` with them; returns their replies (the command's own is checked here).
    auto withProtection = [&](const std::string& command) {
        std::vector<std::string> commands = {command};
        commands.insert(commands.end(), protect.begin(), protect.end());
        const std::vector<TReply> replies = Commands(commands);
        ReplyNumber = std::int16_t(replies.front().Number);
        if (refused())
            Refuse(replies.front().First);
        return std::vector<TReply>(replies.begin() + 1, replies.end());
    };
    std::vector<TReply> protection;
    if (Proxy.empty() || FirewallType != TFirewallType::FTUser) {
        ReportCommand("USER " + UserID);
        std::vector<TReply> asked = withProtection("USER " + UserID);
        if (ReplyNumber != 331)
            protection = std::move(asked);
    }
    if (ReplyNumber == 331) {
        ReportCommand("PASS ");
        protection = withProtection("PASS " + Password);
    }
    ProtectDataChannel(protection);

    if (OnConnect)
        OnConnect(this);
}

void TNMFTP::Disconnect() {
    Canceled = false;
    if (!Connected)
        return;
    ReportCommand("QUIT");
    try {
        Vendor = 2411;
        if (DataAvailable())
            Read(0);
        // The connection ends either way: a server that answers late or not at all keeps
        // nobody waiting and turns nothing into a failure.
        TReply reply;
        bool answered = false;
        try {
            TTimeOutAtMost brief(*this, QuitReplyMs);
            reply = Command("QUIT");
            answered = true;
        } catch (const EAbortError&) {
            if (!TimedOut)
                throw; // cancelled by the user
        } catch (const Exception&) {
            // Timed out, closed, or the line could not be sent: there is no answer.
        }
        if (answered && reply.Number > 300 && reply.Number < 600)
            throw FTPException(ReplyFailure(TFailureKind::ServerReply, reply.First));
    } catch (...) {
        TPowersock::Disconnect();
        throw;
    }
    TPowersock::Disconnect();
}
