#pragma once
// Small helpers shared by the terminal's window tests: find the screens that
// are open, press their real buttons, type into their real boxes.

#include "common/GuiSupport.h"
#include "data/session/clsCurrentDb.h"
#include "terminal/frmLogo.h"
#include "terminal/frmMain.h"
#include "terminal/frmUserLogin.h"
#include "ui/Navigator.h"
#include "ui/SkinButton.h"
#include "ui/UsrText.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSqlQuery>
#include <QTest>

namespace TerminalTest {

// The offscreen platform warns about every raise() of a tool window (the
// terminal's screens are tool windows, kept out of the task bar), every size
// hint of a window with a layout (the statement preview) and every mouse grab
// of a drag. Those lines are dropped; everything else goes to the
// test's own handler.
inline void QuietOffscreenWarnings()
{
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (text == QLatin1String("This plugin does not support raise()")
            || text == QLatin1String("This plugin does not support propagateSizeHints()")
            || text == QLatin1String("This plugin does not support grabbing the mouse"))
            return;
        if (previous)
            previous(type, context, text);
    });
}

inline const QString kCard = QStringLiteral("622200000000001");
inline const QString kPin = QStringLiteral("123456");
inline const QString kOtherCard = QStringLiteral("622200000000002");
inline const QString kOtherPin = QStringLiteral("654321");

// The visible top-level window of class T, if exactly one is open.
template <class T>
T *openWindow()
{
    T *found = nullptr;
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<T *>(widget); window && window->isVisible()) {
            found = window;
            ++count;
        }
    }
    return count == 1 ? found : nullptr;
}

template <class T>
int countWindows()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<T *>(widget); window && window->isVisible())
            ++count;
    }
    return count;
}

inline SkinButton *button(QWidget *window, const char *name, int index = -1)
{
    if (!window)
        return nullptr;
    const QList<SkinButton *> buttons = window->findChildren<SkinButton *>(QString::fromLatin1(name));
    for (SkinButton *b : buttons) {
        if (index < 0 || b->Index() == index)
            return b;
    }
    return nullptr;
}

// A left click on the real button, as a person would.
inline bool click(SkinButton *b)
{
    if (!b || !b->isVisible())
        return false;
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
    return true;
}

inline UsrText *box(QWidget *window, const char *name)
{
    return window ? window->findChild<UsrText *>(QString::fromLatin1(name)) : nullptr;
}

inline QLineEdit *edit(QWidget *window, const char *name)
{
    return window ? window->findChild<QLineEdit *>(QString::fromLatin1(name)) : nullptr;
}

// Types into an input box (through its inner box, so its key filter runs).
inline void type(UsrText *input, const QString &text)
{
    input->lineEdit()->setFocus();
    QTest::keyClicks(input->lineEdit(), text);
}

inline void type(QLineEdit *input, const QString &text)
{
    input->setFocus();
    QTest::keyClicks(input, text);
}

// Closes and deletes every window the test left open.
inline void closeEverything()
{
    // Deleting a window deletes the windows it holds (a statement's preview):
    // those that went with another are skipped.
    QList<QPointer<QWidget>> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        windows.append(widget);
    for (const QPointer<QWidget> &widget : std::as_const(windows)) {
        if (widget && (qobject_cast<frmLogo *>(widget) || qobject_cast<frmUserLogin *>(widget)
                       || qobject_cast<frmMain *>(widget) || widget->inherits("TransactionPanel")))
            delete widget;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

inline int countLedgerRows(const QString &card, const QString &action)
{
    QSqlQuery q = CurrentDb().ExeSql(
        QStringLiteral(R"(SELECT count(*) FROM "tblAccount" WHERE "CardID" = ? AND "Action" = ?)"), {card, action});
    return q.next() ? q.value(0).toInt() : -1;
}

} // namespace TerminalTest
