#include "ui/usrBar.h"

#include "ui/Fonts.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/modFunction.h"

#include <QMdiSubWindow>
#include <QPointer>

namespace {

constexpr int kButtonWidth = 735;
constexpr int kButtonHeight = 300;
constexpr int kCloseLeft = 4200;

QSize barSize()
{
    return TwipsSize(kCloseLeft + kButtonWidth, kButtonHeight + 5);
}

} // namespace

struct usrBar::Private {
    SkinButton *addNew = nullptr;
    SkinButton *edit = nullptr;
    SkinButton *delData = nullptr;
    SkinButton *save = nullptr;
    SkinButton *cancel = nullptr;
    SkinButton *close = nullptr;
    int editState = 0;
    bool saveConfirmed = false;
    bool addNewLocked = false;
};

usrBar::usrBar(QWidget *parent) : QWidget(parent), d(new Private)
{
    setObjectName(QStringLiteral("usrBar"));
    const QFont font = MakeFont(QStringLiteral("Verdana"), 8.25);
    auto make = [this, &font](const char *name, const QString &caption, int left) {
        auto *button = new SkinButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setStyle(9);
        button->setCaption(caption);
        button->setFont(font);
        button->setIconAlign(1);
        button->setNonThemeStyle(0);
        PlaceTwips(button, left, 0, kButtonWidth, kButtonHeight);
        return button;
    };
    d->addNew = make("skbAddNew", QStringLiteral("新增"), 0);
    d->edit = make("skbEdit", QStringLiteral("编辑"), 840);
    d->delData = make("skbDelData", QStringLiteral("删除"), 1680);
    d->save = make("skbSave", QStringLiteral("保存"), 2520);
    d->cancel = make("skbCancel", QStringLiteral("取消"), 3360);
    d->close = make("skbClose", QStringLiteral("关闭"), kCloseLeft);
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
    return findChild<SkinButton *>(objectName, Qt::FindDirectChildrenOnly);
}

void usrBar::setBrowsing()
{
    d->editState = 0;
    d->addNew->setEnabled(true);
    d->edit->setEnabled(true);
    d->delData->setEnabled(true);
    d->cancel->setEnabled(true);
    d->save->setEnabled(false);
}

void usrBar::setEditing(int state)
{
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
    if (guard && d->saveConfirmed)
        setBrowsing();
}

void usrBar::onDelData()
{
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
            sub->close();
            return;
        }
        if (w->isWindow())
            break;
    }
    if (QWidget *top = window(); top && top != this)
        top->close();
}

void usrBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize wanted = barSize();
    if (size() != wanted || minimumSize() != wanted || maximumSize() != wanted)
        setFixedSize(wanted);
}

void usrBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    AppendTitleToCaptions();
}
