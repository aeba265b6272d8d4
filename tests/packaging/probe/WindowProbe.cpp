// A Qt generic plugin that the package test loads into the installed program
// (QT_PLUGIN_PATH + QT_QPA_GENERIC_PLUGINS=corvanprobe), so that the program
// runs exactly as installed, without a hook of its own. It writes what the
// program shows to the file named by CORVAN_PROBE_REPORT, one line each:
//   window OBJECTNAME TITLE        the first other top-level window (then it ends the program)
//   message TEXT                   a message box (answered with its first button)
//   prompt TEXT                    an input box (cancelled)
//   icon SIZES                     sizes of the application's window icon
//   window-icon same|other         the window's icon is the application's
//   toolkit OK-TEXT                the toolkit's own text for "OK"
//   folder PATH                    the program folder
//   class NAME                     the window class (WM_CLASS on X11: the application's name)
//   desktop ID                     the desktop entry the windows name (Wayland's app id)
// and saves a picture of the window to CORVAN_PROBE_SHOT when that is set.

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QIcon>
#include <QInputDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace {

class WindowProbe final : public QObject
{
public:
    explicit WindowProbe(QObject *parent) : QObject(parent) { QCoreApplication::instance()->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow())
                QTimer::singleShot(300, this, [this, w = QPointer<QWidget>(widget)] { shown(w); });
        }
        return false;
    }

private:
    void report(const QString &line)
    {
        QFile file(QString::fromLocal8Bit(qgetenv("CORVAN_PROBE_REPORT")));
        if (file.open(QIODevice::Append | QIODevice::Text))
            QTextStream(&file) << line << '\n';
    }

    void shown(QWidget *w)
    {
        if (!w || !w->isVisible() || m_done)
            return;
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            report(QStringLiteral("message ") + box->text().replace(QLatin1Char('\n'), QLatin1Char(' ')));
            const QList<QAbstractButton *> buttons = box->buttons();
            if (!buttons.isEmpty())
                buttons.constFirst()->click();
            else
                box->reject();
            return;
        }
        if (auto *input = qobject_cast<QInputDialog *>(w)) {
            report(QStringLiteral("prompt ") + input->labelText());
            input->reject();
            return;
        }
        m_done = true;
        report(QStringLiteral("window %1 %2").arg(w->objectName(), w->windowTitle()));
        QStringList sizes;
        for (const QSize &size : QApplication::windowIcon().availableSizes())
            sizes << QString::number(size.width());
        report(QStringLiteral("icon ") + sizes.join(QLatin1Char(',')));
        const bool same = !w->windowIcon().isNull()
                          && w->windowIcon().pixmap(32).toImage() == QApplication::windowIcon().pixmap(32).toImage();
        report(QStringLiteral("window-icon ") + (same ? QStringLiteral("same") : QStringLiteral("other")));
        report(QStringLiteral("toolkit ") + QCoreApplication::translate("QPlatformTheme", "OK"));
        report(QStringLiteral("folder ") + QCoreApplication::applicationDirPath());
        report(QStringLiteral("class ") + QCoreApplication::applicationName());
        report(QStringLiteral("desktop ") + QGuiApplication::desktopFileName());
        const QString shot = QString::fromLocal8Bit(qgetenv("CORVAN_PROBE_SHOT"));
        if (!shot.isEmpty())
            w->grab().save(shot);
        // The program's own exits leave the process at once as well; leaving
        // the event loop would run an end the program never takes.
        std::_Exit(0);
    }

    bool m_done = false;
};

} // namespace

class WindowProbePlugin final : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe.json")

public:
    QObject *create(const QString &key, const QString &parameters) override
    {
        Q_UNUSED(parameters);
        if (key.compare(QLatin1String("corvanprobe"), Qt::CaseInsensitive) != 0)
            return nullptr;
        // The application deletes the plugins it created itself.
        return new WindowProbe(nullptr);
    }
};

#include "WindowProbe.moc"
