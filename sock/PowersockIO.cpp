// Line and buffer I/O of TPowersock.
#include "Powersock.h"

void TPowersock::SendBuffer(const char*, std::uint16_t) {}
void TPowersock::Write(const std::string&) {}
void TPowersock::Writeln(const std::string&) {}
std::string TPowersock::Read(std::uint16_t) { return {}; }
std::string TPowersock::ReadLn() { return {}; }
std::string TPowersock::Transaction(const std::string&) { return {}; }
void TPowersock::ClearInput() {}
