#include "NMFtp.h"

void TNMFTP::Upload(const std::string&, const std::string&) {}
void TNMFTP::Download(const std::string&, const std::string&) {}
void TNMFTP::DownloadRestore(const std::string&, const std::string&) {}
std::int64_t TNMFTP::ParseTransferSize(const std::string&) const { return 0; }
std::int64_t TNMFTP::BytesSent() const { return 0; }
