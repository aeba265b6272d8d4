#include "ui/WindowPlacement.h"

#include "ui/Messages.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QVariant>
#include <QWidget>

namespace {

const char *const kFitPending = "corvanFitPending";

QMdiSubWindow *subWindowOf(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w))
            return sub;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

bool fitIntoArea(QWidget *child)
{
    QMdiSubWindow *sub = subWindowOf(child);
    if (!sub)
        return false;
    QMdiArea *area = sub->mdiArea();
    if (!area)
        return false;
    const QWidget *client = area->viewport();
    sub->setGeometry(0, 0, client->width(), client->height());
    return true;
}

// A child window that fits itself while it is still being built has no frame
// yet; it is fitted as soon as it is put into one and shown.
class DeferredFit final : public QObject
{
    Q_DISABLE_COPY_MOVE(DeferredFit)

public:
    explicit DeferredFit(QWidget *child) : QObject(child), m_child(child) { child->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Fitted when it is shown: while it is being put into the frame the
        // work area still places and sizes it.
        if (watched == m_child && event->type() == QEvent::Show) {
            if (fitIntoArea(m_child)) {
                m_child->setProperty(kFitPending, false);
                m_child->removeEventFilter(this);
                deleteLater();
            }
        }
        return false;
    }

private:
    QWidget *m_child;
};

} // namespace

void SetTopmost(QWidget *window, int flag)
{
    if (!window || (flag != kTopmostOn && flag != kTopmostOff))
        return;
    window = window->window();
    const bool on = flag == kTopmostOn;
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    // Changing a window's flags hides it; put it back where and as it was.
    const bool wasVisible = window->isVisible();
    const QRect geometry = window->geometry();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    window->setGeometry(geometry);
    if (wasVisible)
        window->show();
}

void FitChildToFrame(QWidget *child)
{
    if (child && !fitIntoArea(child)) {
        if (!child->property(kFitPending).toBool()) {
            child->setProperty(kFitPending, true);
            new DeferredFit(child);
        }
    }
    AppendTitleToCaptions();
}
