#include "ui/Messages.h"

#include "data/session/DatabaseWait.h"
#include "data/DbError.h"
#include "data/keys/Password.h"
#include "data/modFunction.h"
#include "ui/UsrText.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTextEdit>

#include <cstdio>
#include <utility>

namespace {

MessagePresenter &customPresenter()
{
    static MessagePresenter presenter;
    return presenter;
}

struct ButtonSpec {
    QMessageBox::ButtonRole role;
    const char16_t *text;
    int answer;
};

// The button set is the low four bits of the style, the icon the next four.
QList<ButtonSpec> buttonsForStyle(int style)
{
    switch (style & 0x0F) {
    case 1:
        return {{QMessageBox::AcceptRole, u"确定", kAnswerOk}, {QMessageBox::RejectRole, u"取消", kAnswerCancel}};
    case 2:
        return {{QMessageBox::RejectRole, u"中止", 3}, {QMessageBox::AcceptRole, u"重试", 4},
                {QMessageBox::AcceptRole, u"忽略", 5}};
    case 3:
        return {{QMessageBox::YesRole, u"是", kAnswerYes}, {QMessageBox::NoRole, u"否", kAnswerNo},
                {QMessageBox::RejectRole, u"取消", kAnswerCancel}};
    case 4:
        return {{QMessageBox::YesRole, u"是", kAnswerYes}, {QMessageBox::NoRole, u"否", kAnswerNo}};
    case 5:
        return {{QMessageBox::AcceptRole, u"重试", 4}, {QMessageBox::RejectRole, u"取消", kAnswerCancel}};
    default:
        return {{QMessageBox::AcceptRole, u"确定", kAnswerOk}};
    }
}

QMessageBox::Icon iconForStyle(int style)
{
    switch (style & 0xF0) {
    case 16:
        return QMessageBox::Critical;
    case 32:
        return QMessageBox::Question;
    case 48:
        return QMessageBox::Warning;
    case 64:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int showMessageBox(const QString &text, int style, const QString &title)
{
    const QList<ButtonSpec> specs = buttonsForStyle(style);
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // No windows (a console tool): say it on the console and take the first button.
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        return specs.first().answer;
    }

    QWidget *parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    QMessageBox box(iconForStyle(style), title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);

    QList<QPair<QAbstractButton *, int>> buttons;
    QAbstractButton *escape = nullptr;
    for (const ButtonSpec &spec : specs) {
        QPushButton *button = box.addButton(QString::fromUtf16(spec.text), spec.role);
        buttons.append({button, spec.answer});
        // Escape and the close box mean Cancel where there is one, No in a
        // Yes/No question (never a silent Yes), OK in a plain message.
        if (spec.answer == kAnswerCancel || (spec.answer == kAnswerNo && !escape))
            escape = button;
    }
    if (!escape)
        escape = buttons.first().first;
    box.setDefaultButton(qobject_cast<QPushButton *>(buttons.first().first));
    box.setEscapeButton(escape);
    box.exec();

    QAbstractButton *clicked = box.clickedButton();
    if (!clicked)
        clicked = escape;
    for (const auto &[button, answer] : std::as_const(buttons)) {
        if (button == clicked)
            return answer;
    }
    return specs.first().answer;
}

bool isRequired(const QWidget *widget)
{
    return widget->property("Tag").toString() == QLatin1String("1");
}

// The first required input without text among `parent`'s children, in child
// order, looking inside containers. Combo boxes, spin boxes and grids hold line
// edits of their own that are not inputs of the window.
QWidget *firstEmptyRequired(const QObject *parent)
{
    for (QObject *object : parent->children()) {
        auto *widget = qobject_cast<QWidget *>(object);
        if (!widget)
            continue;
        if (auto *box = qobject_cast<UsrText *>(widget)) {
            if (isRequired(box) && box->Text().isEmpty())
                return box;
            continue;
        }
        if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            if (isRequired(edit) && edit->text().isEmpty())
                return edit;
            continue;
        }
        if (auto *edit = qobject_cast<QPlainTextEdit *>(widget)) {
            if (isRequired(edit) && edit->toPlainText().isEmpty())
                return edit;
            continue;
        }
        if (auto *edit = qobject_cast<QTextEdit *>(widget)) {
            if (isRequired(edit) && edit->toPlainText().isEmpty())
                return edit;
            continue;
        }
        if (qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractSpinBox *>(widget)
            || qobject_cast<QAbstractItemView *>(widget))
            continue;
        if (QWidget *found = firstEmptyRequired(widget))
            return found;
    }
    return nullptr;
}

void appendSuffix(QWidget *window, const QString &suffix)
{
    const QString caption = window->windowTitle();
    if (!caption.contains(suffix, Qt::CaseSensitive))
        window->setWindowTitle(caption + QLatin1Char('-') + suffix);
}

bool isCaptionedWindow(const QWidget *widget)
{
    switch (widget->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Desktop:
        return false;
    default:
        return widget->isWindow();
    }
}

} // namespace

QString MessageTitle()
{
    return QStringLiteral("VemoraATM演示程序-") + GetAppTitle();
}

int ShowMessage(const QString &text, int style)
{
    return ShowMessageBox(text, style, MessageTitle());
}

int ShowMessageBox(const QString &text, int style, const QString &title)
{
    // Copy: a presenter may replace itself while it runs.
    if (const MessagePresenter presenter = customPresenter())
        return presenter(text, style, title);
    return showMessageBox(text, style, title);
}

void SetMessagePresenter(MessagePresenter presenter)
{
    customPresenter() = std::move(presenter);
}

bool CheckRequiredFields(QWidget *window)
{
    if (!window)
        return true;
    QPointer<QWidget> empty = firstEmptyRequired(window);
    if (!empty)
        return true;
    ShowMessage(QStringLiteral("必填项,不允许为空!"), kMsgInfo);
    if (empty) {
        if (auto *box = qobject_cast<UsrText *>(empty.data()))
            box->SetFocus();
        else
            empty->setFocus(Qt::OtherFocusReason);
    }
    return false;
}

void AppendTitleToCaptions()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const QString suffix = GetAppTitle();
    if (suffix.isEmpty())
        return;

    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (isCaptionedWindow(window))
            appendSuffix(window, suffix);
    }
    // The back office's child windows live inside the frame's work area.
    QSet<QMdiSubWindow *> done;
    for (QWidget *window : windows) {
        const QList<QMdiArea *> areas = window->findChildren<QMdiArea *>();
        for (QMdiArea *area : areas) {
            const QList<QMdiSubWindow *> children = area->subWindowList(QMdiArea::CreationOrder);
            for (QMdiSubWindow *child : children) {
                if (done.contains(child))
                    continue;
                done.insert(child);
                // The sub-window takes its caption from its widget; give the
                // widget the suffix, then the frame if it still lacks it.
                if (QWidget *inner = child->widget())
                    appendSuffix(inner, suffix);
                appendSuffix(child, suffix);
            }
        }
    }
}

bool PassGate(BackOfficeGate gate)
{
    if (OperatorPasses(gate))
        return true;
    ShowMessage(GateRefusal(gate), kMsgInfo);
    return false;
}

QString DatabaseErrorText(const DbError &error)
{
    // A ledger that cannot be summed is no failure of the database, and its
    // message says all there is to say.
    if (error.failure() == DbFailure::OutOfRange)
        return error.message();
    return QString::fromUtf16(kDatabaseFailurePrefix) + QLatin1Char('\n') + error.message();
}

void ReportDatabaseError(const DbError &error)
{
    ShowMessage(DatabaseErrorText(error), kMsgInfo);
}

bool RunGuarded(const std::function<void()> &work)
{
    try {
        if (work)
            work();
        return true;
    } catch (const DbError &error) {
        ReportDatabaseError(error);
        return false;
    } catch (const PasswordError &error) {
        ShowMessage(QStringLiteral("本次操作未完成:\n") + error.message(), kMsgInfo);
        return false;
    } catch (const MessageError &error) {
        // Any other failure (a file that cannot be written, say) in its own
        // words: calling it a database failure would send the user looking
        // in the wrong place.
        ShowMessage(error.message(), kMsgInfo);
        return false;
    }
}

void InstallDatabaseWaitFeedback()
{
    DatabaseWait::SetObserver([](DatabaseWait::Phase phase) {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return;
        switch (phase) {
        case DatabaseWait::Phase::Started:
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            [[fallthrough]];
        case DatabaseWait::Phase::Waiting:
            // Painting, and what the window system asks for, goes on; the
            // user's input and the timers (a panel's progress sequence that
            // would post) wait until the statement is back.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers);
            break;
        case DatabaseWait::Phase::Ended:
            QGuiApplication::restoreOverrideCursor();
            break;
        }
    });
}
