#include "NMFtp.h"

TNMFTP::TNMFTP(TComponent* AOwner) : TPowersock(AOwner) {}
TNMFTP::~TNMFTP() = default;

void TNMFTP::Connect() {}
void TNMFTP::Disconnect() {}
std::string TNMFTP::Transaction(const std::string&) { return {}; }
void TNMFTP::Abort() {}
void TNMFTP::ReadRemainingReply(std::string) {}
