// The button pictures, drawn here: a globe with a green arrow up (send), a globe with a red
// arrow down (receive), an open door with a greyed variant for the disabled state (exit), and
// the style's standard cancel picture (abort); and the program's own picture, for when the
// installed icon cannot be found.
#pragma once

#include <QIcon>

class QStyle;

namespace ui {

QIcon SendPicture();
QIcon ReceivePicture();
QIcon ExitPicture();
QIcon ApplicationPicture();
QIcon AbortPicture(const QStyle* style);

} // namespace ui
