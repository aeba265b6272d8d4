#pragma once
// The toolkit's own texts (the buttons of its standard dialogs, the print and
// file dialogs, tool tips of the print preview) in simplified Chinese, whatever
// the user's locale: every text on screen is Chinese.

#include <QString>

// Loads Qt's simplified-Chinese translations into the application (and the
// few texts they lack) and makes simplified Chinese the widgets' locale.
// Returns false when the translations are not installed (package
// qt6-translations-l10n); the toolkit's dialogs then stay in English. The
// file dialog's sizes and dates follow the user's system locale, which the
// program does not change.
bool InstallToolkitTranslations();

// The folder and file the translations come from.
QString ToolkitTranslationFile();
