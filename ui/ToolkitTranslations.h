#pragma once
// The toolkit's own texts (the buttons of its standard dialogs, the print and
// file dialogs, tool tips of the print preview) in simplified Chinese, whatever
// the user's locale: every text on screen is Chinese.

#include <QString>

// Loads Qt's simplified-Chinese translations into the application (and the
// few texts they lack) and makes simplified Chinese the widgets' locale.
// Returns false when the translations are not installed (package
// qt6-translations-l10n); the toolkit's dialogs then stay in English.
bool InstallToolkitTranslations();

// Makes simplified Chinese (China) the toolkit's system locale, whatever the
// environment says: the file dialog writes its sizes ("637 字节") and dates
// ("2027/1/2 09:30") in QLocale::system(), not in the default locale. Qt
// takes the system locale from LC_ALL, LC_NUMERIC, LC_TIME, LANG and their
// kin once, at its first use; this sets them for that moment only and puts
// the user's values back, so the C library, the database client's messages
// and the programs the program starts keep the user's locale. Called before
// the application object exists.
void UseChineseSystemLocale();

// The folder and file the translations come from.
QString ToolkitTranslationFile();
