#include "Powersock.h"

std::int32_t WinsockUsers = 0;

TPowersock::TPowersock(TComponent* AOwner) : TComponent(AOwner) { throw Exception("unimplemented"); }
TPowersock::~TPowersock() = default;
void TPowersock::Abort() { throw Exception("unimplemented"); }
void TPowersock::Cancel() { throw Exception("unimplemented"); }
void TPowersock::CheckConnection() { throw Exception("unimplemented"); }
void TPowersock::ReportStatus(std::uint8_t, const std::string&) { throw Exception("unimplemented"); }
void TPowersock::LookupErrorMessage(std::uint16_t, std::string&) { throw Exception("unimplemented"); }
void TPowersock::RaiseSocketError(std::uint16_t) { throw Exception("unimplemented"); }
void TPowersock::InitializeWinsock() { throw Exception("unimplemented"); }
void TPowersock::TimerOn() { throw Exception("unimplemented"); }
void TPowersock::TimerOff() { throw Exception("unimplemented"); }
void TPowersock::TimerTriggered() { throw Exception("unimplemented"); }
void TPowersock::RequestCloseSocket() { throw Exception("unimplemented"); }
bool TPowersock::DataAvailable() { throw Exception("unimplemented"); }
void TPowersock::HandleSocketMessage(TMessage&) { throw Exception("unimplemented"); }
void TPowersock::Pump() { throw Exception("unimplemented"); }
void TPowersock::PumpWhenIdle() { throw Exception("unimplemented"); }
void TPowersock::SleepAndPump() { throw Exception("unimplemented"); }
void TPowersock::OpenFreshSocket() { throw Exception("unimplemented"); }
void TPowersock::StoreSocketHandle(plat::SocketId) { throw Exception("unimplemented"); }
plat::WindowHandle CreateSocketWindow(TPowersock*) { throw Exception("unimplemented"); }
plat::LResult SocketWindowProc(plat::WindowHandle, unsigned, plat::WParam, plat::LParam) { return 0; }
