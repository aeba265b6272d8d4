#include "backoffice/BackOffice.h"

#include "backoffice/OperatorAccountsWindow.h"
#include "backoffice/mdiFrm.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

namespace {

// The decorations a child asked for (Qt::CustomizeWindowHint with its hints),
// else the sub-window's defaults.
Qt::WindowFlags subWindowFlags(const QWidget *child)
{
    const Qt::WindowFlags own = child->windowFlags();
    if (!own.testFlag(Qt::CustomizeWindowHint))
        return {};
    // Only the hints are taken over; the child's own type bits (Qt::Window, for instance) give way
    // to Qt::SubWindow.
    return Qt::SubWindow | (own & ~Qt::WindowType_Mask);
}

void bringToFront(QWidget *child)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(child->parentWidget())) {
        // A minimized window would otherwise stay a title bar at the edge of
        // the work area.
        if (sub->isMinimized())
            sub->showNormal();
        if (QMdiArea *area = sub->mdiArea())
            area->setActiveSubWindow(sub);
        sub->raise();
        return;
    }
    child->raise();
    child->activateWindow();
}

// Puts a new child into the main window's work area (or shows it on its own
// when there is no main window) and lets it load. nullptr when the child
// closed itself while loading.
QWidget *host(QWidget *child)
{
    // Showing can run the child's loading code, which may close or delete it. A QPointer turns
    // null then, where a plain pointer would dangle.
    QPointer<QWidget> guard(child);
    if (QMdiArea *area = BackOfficeArea()) {
        QMdiSubWindow *sub = area->addSubWindow(child, subWindowFlags(child));
        sub->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<QMdiSubWindow> frame(sub);
        sub->show();
        // WA_DeleteOnClose deletes later, from the event loop, so a child that closed itself
        // during show() may still exist and only be hidden; hence isHidden() beside the null
        // tests.
        if (!guard || !frame || frame->isHidden())
            return nullptr;
        area->setActiveSubWindow(frame);
        frame->raise();
        return guard;
    }
    child->setAttribute(Qt::WA_DeleteOnClose);
    child->show();
    if (!guard || guard->isHidden())
        return nullptr;
    return guard;
}

} // namespace

mdiFrm *BackOfficeWindow()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *frame = qobject_cast<mdiFrm *>(window))
            return frame;
    }
    return nullptr;
}

QMdiArea *BackOfficeArea()
{
    mdiFrm *frame = BackOfficeWindow();
    return frame ? frame->workArea() : nullptr;
}

QWidget *FindChildWindow(const QString &kind)
{
    if (QMdiArea *area = BackOfficeArea()) {
        const QList<QMdiSubWindow *> children = area->subWindowList(QMdiArea::CreationOrder);
        for (QMdiSubWindow *sub : children) {
            QWidget *inner = sub->widget();
            if (inner && inner->objectName() == kind && !sub->isHidden())
                return inner;
        }
        // With a main window open, only its work area is searched; a window of this kind standing
        // alone outside it is not reported.
        return nullptr;
    }
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->objectName() == kind && !window->isHidden())
            return window;
    }
    return nullptr;
}

QWidget *ShowUniqueChild(const QString &kind, const std::function<QWidget *()> &make)
{
    if (QWidget *open = FindChildWindow(kind)) {
        bringToFront(open);
        return open;
    }
    QWidget *child = make ? make() : nullptr;
    if (!child)
        return nullptr;
    // The next search compares object names, so a nameless child gets the kind. One that named
    // itself differently would not be found under this kind and would open a second time.
    if (child->objectName().isEmpty())
        child->setObjectName(kind);
    return host(child);
}

QWidget *ShowNewChild(QWidget *child)
{
    if (!child)
        return nullptr;
    return host(child);
}

void OpenUserWindow()
{
    ShowUniqueChild(QStringLiteral("frmUser"), []() -> QWidget * {
        auto *window = new OperatorAccountsWindow;
        if (!window->isLoaded()) {
            delete window;
            return nullptr;
        }
        return window;
    });
}
