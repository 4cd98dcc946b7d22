#include "ThreadTimer.h"

#include "SysUtils.h"

TThreadTimer::TThreadTimer(TComponent* AOwner) : TComponent(AOwner) { throw Exception("unimplemented"); }
TThreadTimer::~TThreadTimer() = default;
void TThreadTimer::SetEnabled(bool) { throw Exception("unimplemented"); }
void TThreadTimer::SetInterval(std::uint32_t) { throw Exception("unimplemented"); }
void TThreadTimer::SetOnTimer(TNotifyEvent) { throw Exception("unimplemented"); }
void TThreadTimer::UpdateTimer() { throw Exception("unimplemented"); }
void TThreadTimer::Timer() { throw Exception("unimplemented"); }
plat::WindowHandle CreateTimerWindow(TThreadTimer*) { throw Exception("unimplemented"); }
plat::LResult TimerWindowProc(plat::WindowHandle, unsigned, plat::WParam, plat::LParam) { return 0; }
