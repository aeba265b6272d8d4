#pragma once
// The production handlers of the platform seams that need windows: the
// location prompt, the spreadsheet opener, the printable preview for desktops
// without a spreadsheet program, progress dialogs for long work, the program
// starter and the immediate end of the program. app/main.cpp installs them once.

#include <functional>

class QObject;
class QString;
class Recordset;
struct ExportOptions;

// Installs them all. The desktop is not asked anything yet (a process started
// now would compete with the first window): AskDesktopInBackground, once that
// window is up.
void InstallGuiPlatform();
// Asks the desktop in the background whether it has a program for .xlsx
// files, so that the first export finds the answer waiting (an export that
// comes before the answer asks the desktop itself and waits for it).
void AskDesktopInBackground();

// The preview (RecordsPreview) as the records previewer and progress dialogs
// for long work. `canOpenSpreadsheets` says whether the desktop has a program
// for .xlsx files; by default the desktop is asked (DesktopCanOpenSpreadsheets)
// in the background, so that an export never waits for the answer.
void InstallPreviewAndProgress(std::function<bool()> canOpenSpreadsheets = {});

// True when the desktop names a default program for .xlsx files (xdg-mime).
bool DesktopCanOpenSpreadsheets();

// True while that question runs in the background (its answer not kept yet).
bool DesktopQuestionPending();

// ExportToExcel for a window's button: a file that cannot be written or shown
// is told in one message box (its own words, not a database failure). False
// when it was.
bool ExportAndReport(Recordset &records, const ExportOptions &options);
// The same for any other work that writes or shows a spreadsheet (a
// statement streamed from the database): SpreadsheetError told in one message
// box. False when it was.
bool ReportSpreadsheetFailure(const std::function<void()> &work);
