// Why a command failed, for the second line of the window's failure box: the client's and
// the socket layer's English messages in Italian, with what the server said shown escaped.
#pragma once

#include <QString>

#include <string>

QString ItalianReason(const std::string& message);
