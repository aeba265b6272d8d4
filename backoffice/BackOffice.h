#pragma once
// Opening the back office's windows. The main window mdiFrm keeps one child
// window of each kind (a request for an open kind only brings it to the front);
// the card ledger view is the exception and opens anew every time.

#include <QString>
#include <functional>

class QWidget;
class QMdiArea;
class mdiFrm;

// The open main window, or nullptr before the operator logged in.
mdiFrm *BackOfficeWindow();
QMdiArea *BackOfficeArea();

// Shows the unique child window of `kind` (its objectName, e.g. "frmMember"),
// creating it with `make` when it is not open, else bringing it to the front.
// Returns the child (nullptr when `make` gave nothing or the window refused to
// open, e.g. the member window for a level-3 operator).
QWidget *ShowUniqueChild(const QString &kind, const std::function<QWidget *()> &make);
// Adds a new child window every time (the card ledger view).
QWidget *ShowNewChild(QWidget *child);
// The open child of `kind`, or nullptr.
QWidget *FindChildWindow(const QString &kind);

// One function per window, called by the menus and by the other windows.
void OpenUserWindow();            // OperatorAccountsWindow (frmUser)
void OpenMemberWindow();          // frmMember (member records)
void OpenFindWindow();            // frmFind (member search)
void OpenDepositWindow();         // CounterDepositWindow (frmIntoAccount)
void OpenCardPasswordWindow();    // CardPasswordWindow (frmUserChangeWsp)
void OpenAccountDetail();         // frmAccountDetail, for frmMember's card box
