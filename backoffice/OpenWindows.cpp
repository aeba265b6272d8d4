// The openers of the member, search, deposit, card-password and ledger windows.

#include "backoffice/BackOffice.h"
#include "backoffice/CardPasswordWindow.h"
#include "backoffice/CounterDepositWindow.h"
#include "backoffice/frmAccountDetail.h"
#include "backoffice/frmFind.h"
#include "backoffice/frmMember.h"

#include <QMdiSubWindow>

void OpenMemberWindow()
{
    ShowUniqueChild(QStringLiteral("frmMember"), []() -> QWidget * {
        auto *window = new frmMember;
        // A level-3 operator was refused while the window loaded.
        if (!window->isLoaded()) {
            // Deleted before it is hosted, so no frame is made for it; the null tells
            // ShowUniqueChild() to stop.
            delete window;
            return nullptr;
        }
        return window;
    });
}

void OpenFindWindow()
{
    // There is no load test here; a window that closes itself while being shown is caught by
    // host().
    ShowUniqueChild(QStringLiteral("frmFind"), [] { return new frmFind; });
}

void OpenDepositWindow()
{
    ShowUniqueChild(QStringLiteral("frmIntoAccount"), [] { return new CounterDepositWindow; });
}

void OpenCardPasswordWindow()
{
    ShowUniqueChild(QStringLiteral("frmUserChangeWsp"), [] { return new CardPasswordWindow; });
}

// Opens a ledger view for the card shown in the member window at this moment; the view keeps its
// own copy, so later changes there do not reach it. Without a member window the card number is
// empty.
void OpenAccountDetail()
{
    QWidget *found = FindChildWindow(QStringLiteral("frmMember"));
    if (auto *sub = qobject_cast<QMdiSubWindow *>(found))
        found = sub->widget();
    // qobject_cast passes null through, so a missing member window needs no test of its own.
    const auto *member = qobject_cast<frmMember *>(found);
    ShowNewChild(new frmAccountDetail(member ? member->cardNumber() : QString()));
}
