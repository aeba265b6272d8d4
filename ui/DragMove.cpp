#include "ui/DragMove.h"

#include <QMouseEvent>
#include <QObject>
#include <QPoint>
#include <QVariant>
#include <QWidget>

namespace {

// Watches one window's mouse events. A press where no child control lies
// starts a drag: the mouse is grabbed so that the move and the release reach
// the window wherever the pointer goes.
class DragMover final : public QObject
{
    Q_DISABLE_COPY_MOVE(DragMover)

public:
    explicit DragMover(QWidget *window) : QObject(window), m_window(window) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QPoint pos = mouse->position().toPoint();
            // Presses on child controls that pass the event up do not count.
            if (m_window->childAt(pos) != nullptr)
                return false;
            m_pressPoint = pos;
            m_dragging = true;
            m_window->grabMouse();
            return false;
        }
        case QEvent::MouseMove: {
            if (!m_dragging)
                return false;
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QPoint offset = mouse->position().toPoint() - m_pressPoint;
            if (!offset.isNull())
                m_window->move(m_window->pos() + offset);
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (m_dragging)
                endDrag();
            return false;
        case QEvent::Hide:
            if (m_dragging)
                endDrag();
            return false;
        default:
            return false;
        }
    }

private:
    void endDrag()
    {
        m_dragging = false;
        m_window->releaseMouse();
    }

    QWidget *m_window;
    QPoint m_pressPoint;
    bool m_dragging = false;
};

} // namespace

void EnableDragToMove(QWidget *window)
{
    if (!window)
        return;
    // One mover per window, however often this is called.
    static const char *const kMarker = "corvanDragToMove";
    if (window->property(kMarker).toBool())
        return;
    window->setProperty(kMarker, true);
    window->installEventFilter(new DragMover(window));
}
