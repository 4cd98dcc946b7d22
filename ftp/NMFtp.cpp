// TNMFTP: construction, the control connection (connect, login, quit), replies and Abort.
#include "NMFtp.h"

#include <initializer_list>

void RequireCommandArgument(const std::string& argument) {
    if (argument.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        throw Exception("Invalid character in FTP command argument");
}

std::int32_t LeadingReplyNumber(const std::string& line) {
    std::int64_t value = 0;
    std::size_t digits = 0;
    while (digits < line.size() && digits < 10 && line[digits] >= '0' && line[digits] <= '9')
        value = value * 10 + (line[digits++] - '0');
    return value > 2147483647 ? 0 : std::int32_t(value);
}

bool ContinuesReply(const std::string& line) {
    return !line.empty() && (line[0] == ' ' || (line.size() >= 4 && line[3] == '-'));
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
}

void TNMFTP::ReadRemainingReply(std::string line) {
    while (ContinuesReply(line)) {
        line = ReadLn();
        ReportStatus(1, line);
    }
}

std::string TNMFTP::Transaction(const std::string& command) {
    std::string first = TPowersock::Transaction(command);
    ReadRemainingReply(first);
    return first;
}

void TNMFTP::Refuse(const std::string& reply) {
    if (OnConnectionFailed)
        OnConnectionFailed(this);
    throw FTPException(reply);
}

void TNMFTP::Connect() {
    Canceled = false;
    if (Connected)
        return;
    // Checked before anything goes out; Login checks again what a handler may have filled in.
    for (const std::string* argument : {&Host, &UserID, &Password, &FWUserID, &FWPassword})
        RequireCommandArgument(*argument);
    CheckTlsSettings();
    ClearInput();
    TPowersock::Connect();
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
    const std::string greeting = ReadLn();
    ReportStatus(1, greeting);
    ReplyNumber = 0;
    ReplyNumber = RangeChecked<std::int16_t>(LeadingReplyNumber(greeting));
    ReadRemainingReply(greeting);
    if (ReplyNumber > 400)
        Refuse(greeting);
    NegotiateAuthTls();

    auto refused = [this] { return ReplyNumber > 400 && ReplyNumber < 600; };
    if (FWAuthenticate) {
        std::string reply = Transaction("USER " + FWUserID);
        if (refused())
            Refuse(reply);
        if (ReplyNumber == 331) {
            ReportStatus(1, "PASS ");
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

    if (!Proxy.empty()) {
        switch (FirewallType) {
        case TFirewallType::FTUser: Transaction("USER " + UserID + "@" + Host); break;
        case TFirewallType::FtOpen: Transaction("OPEN " + Host); break;
        case TFirewallType::FtSite: Transaction("SITE " + Host); break;
        }
    }
    if (Proxy.empty() || FirewallType != TFirewallType::FTUser) {
        ReportStatus(1, "USER " + UserID);
        const std::string reply = Transaction("USER " + UserID);
        if (refused())
            Refuse(reply);
    }
    if (ReplyNumber == 331) {
        ReportStatus(1, "PASS ");
        const std::string reply = Transaction("PASS " + Password);
        if (refused())
            Refuse(reply);
    }
    ProtectDataChannel();

    if (OnConnect)
        OnConnect(this);
}

void TNMFTP::Disconnect() {
    Canceled = false;
    if (!Connected)
        return;
    ReportStatus(1, "QUIT");
    try {
        Vendor = 2411;
        if (DataAvailable())
            Read(0);
        const std::string reply = Transaction("QUIT");
        if (ReplyNumber > 300 && ReplyNumber < 600)
            throw FTPException(reply);
    } catch (...) {
        TPowersock::Disconnect();
        throw;
    }
    TPowersock::Disconnect();
}
