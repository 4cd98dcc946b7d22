// The window speaks Italian, and so must the platform's own dialogs (input box buttons, the
// file dialog): Qt's Italian translations and the Italian locale are installed at start-up.
#pragma once

class QCoreApplication;

namespace ui {

// Makes Italian the default locale and installs Qt's Italian translations on `app`. False when
// the translations are not installed on this system; the dialogs then stay in English.
bool InstallItalianTranslations(QCoreApplication& app);

} // namespace ui
