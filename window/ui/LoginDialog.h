// The question for a named login, when the server refuses the anonymous one (or the last
// name and password): user and password (masked), titled with the server, "OK" and "Annulla".
#pragma once

#include <QString>

class QWidget;

namespace ui {

// `note` says why it asks; `user` comes filled in with the name to propose. False for
// "Annulla" (or Esc).
bool AskLogin(const QString& server, const QString& note, QString& user, QString& password,
              QWidget* parent = nullptr);

} // namespace ui
