// Why a command failed, in Italian, for the second line of the window's failure box: each kind
// of failure told from its facts. What came from outside (a server's reply, a library's or the
// system's words) is marked as such and shown escaped.
#pragma once

#include "Failure.h"

#include <QString>

#include <string>

QString ItalianReason(const TFailure& failure);
// A server's reply for a person: what its number means, in Italian, where it is a common one,
// then the server's own words, escaped.
QString ItalianServerReply(const std::string& reply);
// A byte count in the Italian manner ("10.000").
QString ItalianNumber(std::int64_t value);
