#include "ui/usrBar.h"

#include "data/session/SessionState.h"
#include "ui/Controls.h"
#include "ui/Fonts.h"
#include "ui/Messages.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"

#include <QMdiSubWindow>
#include <QPointer>

namespace {

// Just around the row of buttons.
QSize barSize()
{
    // The last button's left edge plus its width, 4200 + 735 = 4935 twips; keep this in step with
    // Layout().
    return TwipsSize(4200 + 735, 305);
}

} // namespace

const LayoutTable &usrBar::Layout()
{
    // One row at the top edge, 735 × 300 twips each.
    static const LayoutTable table{
        {"skbAddNew", -1, 0, 0, 735, 300},   {"skbEdit", -1, 840, 0, 735, 300},
        {"skbDelData", -1, 1680, 0, 735, 300}, {"skbSave", -1, 2520, 0, 735, 300},
        {"skbCancel", -1, 3360, 0, 735, 300},  {"skbClose", -1, 4200, 0, 735, 300},
    };
    return table;
}

struct usrBar::Private {
    SkinButton *addNew = nullptr;
    SkinButton *edit = nullptr;
    SkinButton *delData = nullptr;
    SkinButton *save = nullptr;
    SkinButton *cancel = nullptr;
    SkinButton *close = nullptr;
    int editState = 0;
    // Keeps its last value from one save to the next, so a Save handler has to report failure as
    // well as success.
    bool saveConfirmed = false;
    bool addNewLocked = false;
};

usrBar::usrBar(QWidget *parent) : QWidget(parent), d(new Private)
{
    setObjectName(QStringLiteral("usrBar"));
    const LayoutTable &at = Layout();
    d->addNew = NewSkinButton(this, at("skbAddNew"), QStringLiteral("新增"));
    d->edit = NewSkinButton(this, at("skbEdit"), QStringLiteral("编辑"));
    d->delData = NewSkinButton(this, at("skbDelData"), QStringLiteral("删除"));
    d->save = NewSkinButton(this, at("skbSave"), QStringLiteral("保存"));
    d->cancel = NewSkinButton(this, at("skbCancel"), QStringLiteral("取消"));
    d->close = NewSkinButton(this, at("skbClose"), QStringLiteral("关闭"));
    // Matches editState 0: there is nothing to save until adding or editing begins.
    d->save->setEnabled(false);

    setFixedSize(barSize());

    connect(d->addNew, &SkinButton::Click, this, &usrBar::onAddNew);
    connect(d->edit, &SkinButton::Click, this, &usrBar::onEdit);
    connect(d->delData, &SkinButton::Click, this, &usrBar::onDelData);
    connect(d->save, &SkinButton::Click, this, &usrBar::onSave);
    connect(d->cancel, &SkinButton::Click, this, &usrBar::onCancel);
    connect(d->close, &SkinButton::Click, this, &usrBar::onClose);
}

usrBar::~usrBar()
{
    delete d;
}

bool usrBar::DelInfo(const QString &name)
{
    if (name.isEmpty())
        return true;
    const int answer = ShowMessage(QStringLiteral("您确定要删除 ") + name + QStringLiteral(" 的信息?"), kMsgYesNoQuestion);
    // Any answer but No counts as consent, including whatever an installed presenter returns.
    return answer != kAnswerNo;
}

void usrBar::SaveStatic(bool saved)
{
    d->saveConfirmed = saved;
}

int usrBar::CurrentSate() const
{
    return d->editState;
}

void usrBar::AddNewEnable()
{
    // Locks rather than enables: after the next AddNew signal, onAddNew disables the button and
    // does not enter the adding state. Nothing in this class clears the flag.
    d->addNewLocked = true;
}

bool usrBar::SaveConfirmed() const
{
    return d->saveConfirmed;
}

bool usrBar::AddNewLocked() const
{
    return d->addNewLocked;
}

SkinButton *usrBar::button(const QString &objectName) const
{
    // Null when no direct child button has that name.
    return findChild<SkinButton *>(objectName, Qt::FindDirectChildrenOnly);
}

void usrBar::setBrowsing()
{
    // The two flags are left alone, and the add button is enabled again even when addNewLocked is
    // set.
    d->editState = 0;
    d->addNew->setEnabled(true);
    d->edit->setEnabled(true);
    d->delData->setEnabled(true);
    d->cancel->setEnabled(true);
    d->save->setEnabled(false);
}

void usrBar::setEditing(int state)
{
    // Cancel and close are not touched, so the user can still leave the adding or editing state.
    d->editState = state;
    d->addNew->setEnabled(false);
    d->edit->setEnabled(false);
    d->delData->setEnabled(false);
    d->save->setEnabled(true);
}

// Every event goes out before the state changes, so its handler sees the
// state in which the button was clicked; a handler may close the window.
void usrBar::onAddNew()
{
    // The guard turns null if a handler destroys the toolbar; reading d after that would touch
    // freed memory.
    QPointer<usrBar> guard(this);
    Q_EMIT AddNew();
    if (!guard)
        return;
    if (d->addNewLocked) {
        d->addNew->setEnabled(false);
        return;
    }
    setEditing(1);
}

void usrBar::onEdit()
{
    QPointer<usrBar> guard(this);
    Q_EMIT Edit();
    if (guard)
        setEditing(2);
}

void usrBar::onCancel()
{
    QPointer<usrBar> guard(this);
    Q_EMIT Cancel();
    if (guard)
        setBrowsing();
}

void usrBar::onSave()
{
    QPointer<usrBar> guard(this);
    Q_EMIT Save();
    // The guard is tested before d is read. Without a confirmed save the toolbar stays in its
    // state, so the user can correct the input and save again.
    if (guard && d->saveConfirmed)
        setBrowsing();
}

void usrBar::onDelData()
{
    // PassGate shows the refusal itself, and a refused operator's click never reaches the window
    // as DelData.
    if (!PassGate(BackOfficeGate::MemberDelete))
        return;
    QPointer<usrBar> guard(this);
    Q_EMIT DelData();
    if (guard)
        d->save->setEnabled(false);
}

void usrBar::onClose()
{
    QPointer<usrBar> guard(this);
    Q_EMIT CloseForm();
    if (!guard)
        return;
    // The window that holds the toolbar: a back-office child window lives in
    // a sub-window of the frame, anything else is a window of its own.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w)) {
            // Returning here matters: going on up the parents would reach the main frame and close
            // that instead of the one child window.
            sub->close();
            return;
        }
        if (w->isWindow())
            break;
    }
    // When the toolbar is itself the top-level window, nothing is closed.
    if (QWidget *top = window(); top && top != this)
        top->close();
}

void usrBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize wanted = barSize();
    // Undoes any size set from outside. The comparison ends the recursion, since setFixedSize can
    // cause another resize event.
    if (size() != wanted || minimumSize() != wanted || maximumSize() != wanted)
        setFixedSize(wanted);
}

void usrBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Showing the toolbar also brings its window's caption up to date; repeats do no harm, as a
    // caption that already contains the suffix is skipped.
    AppendTitleToCaptions();
}
