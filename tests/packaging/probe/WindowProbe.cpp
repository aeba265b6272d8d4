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
//   system-locale SIZE DATE        637 bytes and 2027-01-02 in the toolkit's system locale
//                                  (the file dialog's sizes and dates)
// and saves a picture of the window to CORVAN_PROBE_SHOT when that is set.
// With CORVAN_PROBE_PASSWORD it logs in at the operator login (with the name
// the login offers) and reports the next window as well; CORVAN_PROBE_ACTION
// then names a menu command of that window to run (its message is reported
// and answered); CORVAN_PROBE_HOLD names a file whose appearance it waits for
// (at most 60 s) before it ends the program, so that two programs can be
// open at once.

#include <QAbstractButton>
#include <QAction>
#include <QDate>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QThread>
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

    static QString env(const char *name) { return QString::fromLocal8Bit(qgetenv(name)); }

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
            if (m_actionRun)
                QTimer::singleShot(0, this, [this] { finish(); });
            return;
        }
        if (auto *input = qobject_cast<QInputDialog *>(w)) {
            report(QStringLiteral("prompt ") + input->labelText());
            input->reject();
            return;
        }
        if (m_windows++ == 0)
            reportFirst(w);
        else
            report(QStringLiteral("window %1 %2").arg(w->objectName(), w->windowTitle()));
        if (!m_loginTried && w->objectName() == QLatin1String("frmLogin") && !env("CORVAN_PROBE_PASSWORD").isEmpty()) {
            m_loginTried = true;
            auto *password = w->findChild<QLineEdit *>(QStringLiteral("txtPws"));
            QWidget *ok = w->findChild<QWidget *>(QStringLiteral("skbOK"));
            if (!password || !ok) {
                report(QStringLiteral("no login controls"));
                finish();
                return;
            }
            password->setText(env("CORVAN_PROBE_PASSWORD"));
            // A click as the mouse makes it: pressed and released over the button.
            const QPointF centre = QRectF(ok->rect()).center();
            const QPointF global = ok->mapToGlobal(centre);
            QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(ok, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QCoreApplication::sendEvent(ok, &release);
            return;
        }
        const QString action = env("CORVAN_PROBE_ACTION");
        if (m_loginTried && !action.isEmpty() && !m_actionRun) {
            for (QAction *a : w->findChildren<QAction *>(action)) {
                m_actionRun = true;
                QTimer::singleShot(0, a, &QAction::trigger);
                return;
            }
            report(QStringLiteral("no action ") + action);
        }
        finish();
    }

    void reportFirst(QWidget *w)
    {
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
        report(QStringLiteral("system-locale %1 %2")
                   .arg(QLocale::system().formattedDataSize(637),
                        QLocale::system().toString(QDate(2027, 1, 2), QLocale::ShortFormat)));
        const QString shot = env("CORVAN_PROBE_SHOT");
        if (!shot.isEmpty())
            w->grab().save(shot);
    }

    void finish()
    {
        m_done = true;
        report(QStringLiteral("done"));
        const QString hold = env("CORVAN_PROBE_HOLD");
        QElapsedTimer waited;
        waited.start();
        while (!hold.isEmpty() && !QFile::exists(hold) && waited.elapsed() < 60000) {
            QCoreApplication::processEvents();
            QThread::msleep(50);
        }
        // The program's own exits leave the process at once as well; leaving
        // the event loop would run an end the program never takes.
        std::_Exit(0);
    }

    bool m_done = false;
    bool m_loginTried = false;
    bool m_actionRun = false;
    int m_windows = 0;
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
