#pragma once
// The production handlers of the platform seams that need windows: the
// location prompt, the spreadsheet opener (with a printable preview when the
// desktop has no program for .xlsx files), the program starter and the
// immediate end of the program. app/main.cpp installs them once.

#include <QList>
#include <QString>
#include <QVariantList>

class QTextDocument;

void InstallGuiPlatform();

// True when the desktop names a default program for .xlsx files (xdg-mime).
bool DesktopCanOpenSpreadsheets();

// The records as a plain table document: no header, one row per record,
// fields in order, empty cells for nulls. The caller owns the document.
QTextDocument *BuildRecordsDocument(const QList<QVariantList> &rows);
// The text shown in one cell of that table.
QString RecordCellText(const QVariant &value);
