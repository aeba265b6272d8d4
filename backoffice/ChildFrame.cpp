/*
 * Lets callers treat a child window alike whether it sits in an MDI sub-window or stands alone:
 * HostFrame() picks the outer widget, and measuring and closing act on that one.
 */
#include "backoffice/ChildFrame.h"

#include "ui/Twips.h"

#include <QHeaderView>
#include <QMdiSubWindow>
#include <QTableView>
#include <QWidget>

QWidget *HostFrame(QWidget *child)
{
    if (!child)
        return nullptr;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(child->parentWidget()))
        return sub;
    return child;
}

QSize OuterSizeTwips(QWidget *child)
{
    const QWidget *frame = HostFrame(child);
    if (!frame)
        return {};
    // A top-level window's frameGeometry includes the decorations; a hosted
    // one's frame is the sub-window, whose size already includes its caption.
    const QSize pixels = frame->isWindow() ? frame->frameGeometry().size() : frame->size();
    return QSize(int(PixelsToTwips(pixels.width())), int(PixelsToTwips(pixels.height())));
}

void CloseChildWindow(QWidget *child)
{
    // A hosted child can still refuse, because QMdiSubWindow closes only when its inner widget
    // does.
    if (QWidget *frame = HostFrame(child))
        frame->close();
}

void UseDialogFrame(QWidget *child)
{
    // Qt::CustomizeWindowHint makes subWindowFlags() in BackOffice.cpp carry these hints over to
    // the sub-window. setWindowFlags() replaces the former flags and hides a visible widget, so
    // call this before showing.
    child->setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint);
}

void FixFrameSize(QWidget *child)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(child->parentWidget()))
        sub->setFixedSize(sub->size());
}

void FitColumnsToContents(QTableView *grid, int maxWidth)
{
    if (!grid || !grid->model())
        return;
    // The precision limits how many rows are measured; a longer text far down the grid does not
    // widen its column.
    grid->verticalHeader()->setResizeContentsPrecision(64);
    grid->horizontalHeader()->setResizeContentsPrecision(64);
    grid->resizeColumnsToContents();
    for (int column = 0; column < grid->model()->columnCount(); ++column) {
        // With a limit of 320, a column of 500 pixels shrinks to 320 and one of 200 stays.
        if (grid->columnWidth(column) > maxWidth)
            grid->setColumnWidth(column, maxWidth);
    }
}
