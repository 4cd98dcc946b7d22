// The socket layer's own texts ("10051:Network is unreachable", "Range check error"...) in
// words a user of the command line reads at once; every other message stays as it is.
#pragma once

#include <string>

std::string PlainMessage(const std::string& message);
