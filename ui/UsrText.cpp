#include "ui/UsrText.h"

#include "ui/Messages.h"
#include "ui/PasswordBox.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <optional>

namespace {

// 300 twips are 20 pixels, the floor that the constructor, sizeHint() and resizeEvent() all apply.
constexpr int kMinimumHeightTwips = 300;

// The inner box; a flat box (Appearance 0) gets a one-pixel border of its own.
class InnerEdit final : public QLineEdit
{
public:
    explicit InnerEdit(QWidget *parent) : QLineEdit(parent) {}
    bool flat = false;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLineEdit::paintEvent(event);
        if (!flat)
            return;
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Dark));
        // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size,
        // so without the -1 they would fall outside the box and be clipped.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// Windows virtual-key codes of the keys a handler may look at.
int virtualKey(const QKeyEvent *event)
{
    const int key = event->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key;   // same codes
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return key;
    // Qt numbers the function keys consecutively, as Windows does: F5 gives 112 + 4 = 116.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 112 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return 8;
    // Qt reports Shift+Tab as a key of its own, so both map to 9.
    case Qt::Key_Tab: case Qt::Key_Backtab: return 9;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Period: return 190;
    case Qt::Key_Comma: return 188;
    case Qt::Key_Minus: return 189;
    case Qt::Key_Plus: case Qt::Key_Equal: return 187;
    case Qt::Key_Slash: return 191;
    case Qt::Key_Semicolon: return 186;
    // 0 stands for a key without a code here; the callers then emit no KeyDown or KeyUp for it.
    default: return 0;
    }
}

// Packs the modifiers into bits, Shift 1, Ctrl 2 and Alt 4, so Ctrl+Shift gives 3.
int shiftState(Qt::KeyboardModifiers modifiers)
{
    int shift = 0;
    if (modifiers & Qt::ShiftModifier)
        shift |= 1;
    if (modifiers & Qt::ControlModifier)
        shift |= 2;
    if (modifiers & Qt::AltModifier)
        shift |= 4;
    return shift;
}

// Code of the single button that caused a press or release; mouseButtonsCode() gives the sum of
// those held during a move, such as 5 for left and middle.
int mouseButtonCode(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
    }
}

int mouseButtonsCode(Qt::MouseButtons buttons)
{
    int code = 0;
    if (buttons & Qt::LeftButton)
        code |= 1;
    if (buttons & Qt::RightButton)
        code |= 2;
    if (buttons & Qt::MiddleButton)
        code |= 4;
    return code;
}

// The character a key press types, as the Windows character message would
// carry it: Ctrl+letter gives the control codes 1…26 (Ctrl+C 3, Ctrl+V 22,
// Ctrl+X 24), Enter 13, Backspace 8, Escape 27. Keys that type nothing (arrows,
// Delete, function keys, Alt combinations) and the focus keys give nothing.
std::optional<int> typedCharacter(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods & (Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;
    const int key = event->key();
    // These keys are settled before the Ctrl test below, so Ctrl+Enter still gives 13 and
    // Ctrl+Backspace 8.
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return std::nullopt;
    default:
        break;
    }
    if (mods & Qt::ControlModifier) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return key - Qt::Key_A + 1;
        return std::nullopt;
    }
    const QString text = event->text();
    if (text.isEmpty())
        return std::nullopt;
    const int code = text.at(0).unicode();
    if (code < 32 || code == 127)
        return std::nullopt;
    return code;
}

// Judges one character by itself, not the number that results, so a second decimal point passes as
// well. 13 and 8 are let through to keep Enter and Backspace working.
bool allowedInNumber(int code)
{
    return (code >= '0' && code <= '9') || code == '.' || code == 13 || code == 8;
}

// Finds a Qt key for a character that a handler put in place of the typed one. Lower-case letters
// map to the upper-case key ('b', 98, gives Key_B, 66); the case is not lost, because the
// replacement event carries the character itself as its text.
int keyForCharacter(int code)
{
    if (code >= 'a' && code <= 'z')
        return Qt::Key_A + (code - 'a');
    if (code == 13)
        return Qt::Key_Return;
    if (code == 8)
        return Qt::Key_Backspace;
    if (code == 27)
        return Qt::Key_Escape;
    if (code >= 32 && code < 127)
        return code;   // Qt's keys of printable ASCII are the upper-case codes
    return Qt::Key_unknown;
}

} // namespace

struct UsrText::Private {
    InnerEdit *edit = nullptr;
    // Two choices in one number: 1 and 2 select the whole text when focus arrives, 0 and 2 make
    // Enter move to the next field. The default 2 does both.
    int isStyle = 2;
    // The number beside it packs the channels as red + 256 × green + 65536 × blue: 236 + 59136 +
    // 14548992.
    QColor focusColour = QColor(236, 231, 222);   // 14608364
    bool changeColourOnFocus = true;
    bool isNumber = false;
    bool isPassword = false;
    int appearance = 1;
    int alignment = 0;
    bool hasFocus = false;       // the control as a whole has the focus
    bool reinjecting = false;    // a replacement event is on its way to the box
};

UsrText::UsrText(QWidget *parent) : QWidget(parent), d(new Private)
{
    d->edit = new InnerEdit(this);
    d->edit->setObjectName(QStringLiteral("txtText1"));
    d->edit->setText(QStringLiteral("Text1"));
    d->edit->setFocusPolicy(Qt::StrongFocus);
    d->edit->installEventFilter(this);
    // The container is no tab stop of its own; focus given to it goes inside.
    setFocusPolicy(Qt::NoFocus);
    setFocusProxy(d->edit);
    setMinimumHeight(TwipsToPixels(kMinimumHeightTwips));
    // 81 by 20 pixels.
    resize(TwipsToPixels(1215), TwipsToPixels(kMinimumHeightTwips));
    d->edit->setGeometry(rect());

    connect(d->edit, &QLineEdit::textChanged, this, &UsrText::textChanged);
    // Keeps the box's accessible name in step with the object name as long as the control has no
    // accessible name of its own; showEvent() may still replace it with a label's text.
    connect(this, &QObject::objectNameChanged, this, [this](const QString &name) {
        if (accessibleName().isEmpty())
            d->edit->setAccessibleName(name);
    });
    // The FocusOut branch of eventFilter() ignores focus lost to an inactive window, which leaves
    // d->hasFocus set. If focus then lands on another widget of the same window, this ends the
    // focus look. A null widget or one in another window changes nothing.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Focus that moved on inside our window while it was inactive.
        if (d->hasFocus && now && now != d->edit && now->window() == d->edit->window())
            focusLeft();
    });
}

UsrText::~UsrText()
{
    delete d;
}

// Reads the same palette entry that the focus colour is written to, so while the focus look is on
// this returns the focus colour.
QColor UsrText::BackColor() const { return d->edit->palette().color(QPalette::Active, QPalette::Base); }
void UsrText::setBackColor(const QColor &c) { setInnerColour(QPalette::Base, c); }

QColor UsrText::ForeColor() const { return d->edit->palette().color(QPalette::Active, QPalette::Text); }
void UsrText::setForeColor(const QColor &c) { setInnerColour(QPalette::Text, c); }

// Sets the role for the active, inactive and disabled groups alike, so the colour also shows when
// the box is disabled; the getters read the active group back.
void UsrText::setInnerColour(QPalette::ColorRole role, const QColor &c)
{
    QPalette palette = d->edit->palette();
    palette.setColor(role, c);
    d->edit->setPalette(palette);
}

QColor UsrText::systemWindowColour() const
{
    // Asks for the application's palette rather than the box's own, which setInnerColour() has
    // changed; otherwise focusLeft() would restore the focus colour.
    return QApplication::palette(d->edit).color(QPalette::Active, QPalette::Base);
}

bool UsrText::Enabled() const { return d->edit->isEnabled(); }
void UsrText::setEnabled(bool on) { d->edit->setEnabled(on); }

QFont UsrText::Font() const { return d->edit->font(); }
void UsrText::setFont(const QFont &font) { d->edit->setFont(font); }

int UsrText::Appearance() const { return d->appearance; }
void UsrText::setAppearance(int appearance)
{
    d->appearance = appearance;
    d->edit->flat = appearance == 0;
    d->edit->setFrame(appearance != 0);
    // flat is a plain field, so changing it does not trigger a repaint by itself.
    d->edit->update();
}

int UsrText::Alignment() const { return d->alignment; }
void UsrText::setAlignment(int alignment)
{
    d->alignment = alignment;
    // 1 is right and 2 is centred; other values, 0 among them, mean left. The number is stored as
    // given, so the getter returns it unchanged.
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (alignment == 1)
        horizontal = Qt::AlignRight;
    else if (alignment == 2)
        horizontal = Qt::AlignHCenter;
    d->edit->setAlignment(horizontal | Qt::AlignVCenter);
}

QString UsrText::Text() const { return d->edit->text(); }
void UsrText::setText(const QString &text) { d->edit->setText(text); }

int UsrText::isStyle() const { return d->isStyle; }
void UsrText::setIsStyle(int style) { d->isStyle = style; }

QColor UsrText::isColorGetFocus() const { return d->focusColour; }
void UsrText::setIsColorGetFocus(const QColor &c) { d->focusColour = c; }

bool UsrText::isChangeColorGetFocus() const { return d->changeColourOnFocus; }
void UsrText::setIsChangeColorGetFocus(bool on) { d->changeColourOnFocus = on; }

bool UsrText::isNumber() const { return d->isNumber; }
void UsrText::setIsNumber(bool on)
{
    d->isNumber = on;
    // The hint only guides on-screen keyboards. Characters are refused in typeCharacter(), which
    // setText() does not pass through.
    d->edit->setInputMethodHints(on ? Qt::ImhFormattedNumbersOnly : Qt::ImhNone);
}

bool UsrText::isPassword() const { return d->isPassword; }
void UsrText::setIsPassword(bool on)
{
    d->isPassword = on;
    if (on)
        MakeStarPasswordBox(d->edit);
    else
        d->edit->setEchoMode(QLineEdit::Normal);
}

QLineEdit *UsrText::lineEdit() const { return d->edit; }

void UsrText::SetFocus()
{
    d->edit->setFocus(Qt::OtherFocusReason);
}

QSize UsrText::sizeHint() const
{
    const QSize inner = d->edit->sizeHint();
    return QSize(inner.width(), std::max(inner.height(), TwipsToPixels(kMinimumHeightTwips)));
}

void UsrText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int minimum = TwipsToPixels(kMinimumHeightTwips);
    // A limit below the minimum, such as a fixed height of 15, would clamp the resize to 20 and no
    // second resize event would come to lay out the box. Both limits are therefore raised first.
    if (height() < minimum) {
        if (minimumHeight() < minimum)
            setMinimumHeight(minimum);
        if (maximumHeight() < minimum)
            setMaximumHeight(minimum);
        resize(width(), minimum);
        return;   // laid out by the resize above
    }
    d->edit->setGeometry(0, 0, width(), height());
}

void UsrText::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Name the box for assistive tools: an explicit name, else a label that
    // points at it, else the control's name.
    if (!accessibleName().isEmpty()) {
        d->edit->setAccessibleName(accessibleName());
        return;
    }
    // The first label found with this control or its box as buddy wins, even over a name already
    // taken from the object name. The "&" that marks the label's shortcut letter is dropped.
    if (QWidget *top = window()) {
        const QList<QLabel *> labels = top->findChildren<QLabel *>();
        for (QLabel *label : labels) {
            if (label->buddy() == this || label->buddy() == d->edit) {
                QString text = label->text();
                text.remove(QLatin1Char('&'));
                d->edit->setAccessibleName(text);
                return;
            }
        }
    }
    if (d->edit->accessibleName().isEmpty())
        d->edit->setAccessibleName(objectName());
}

void UsrText::focusArrived()
{
    d->hasFocus = true;
    if (d->changeColourOnFocus)
        setInnerColour(QPalette::Base, d->focusColour);
    // The box has already handled the focus event and may have selected its text on Tab, so the
    // other styles must deselect explicitly.
    if (d->isStyle == 1 || d->isStyle == 2)
        d->edit->setSelection(0, int(d->edit->text().length()));
    else
        d->edit->deselect();
}

void UsrText::focusLeft()
{
    // Cleared before the signal, so that a LostFocus handler which moves the focus does not bring
    // this method in a second time.
    d->hasFocus = false;
    // Back to the window colour, not to a BackColor set before.
    if (d->changeColourOnFocus)
        setInnerColour(QPalette::Base, systemWindowColour());
    Q_EMIT LostFocus();
}

void UsrText::queueFocusMove()
{
    // Runs after the whole handling of this key, from whatever has the focus
    // then, as a Tab typed there would.
    QMetaObject::invokeMethod(
        qApp,
        [] {
            // Looked up when the call runs, not when it is queued. The call is bound to the
            // application and captures nothing, so it still runs if a handler has deleted the
            // control.
            QWidget *focus = QApplication::focusWidget();
            if (!focus)
                return;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
            QCoreApplication::sendEvent(focus, &press);
            // The Tab press has usually moved the focus, so the release goes to the widget that
            // holds it now.
            if (QWidget *now = QApplication::focusWidget()) {
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
                QCoreApplication::sendEvent(now, &release);
            }
        },
        Qt::QueuedConnection);
}

bool UsrText::typeCharacter(int &keyAscii)
{
    QPointer<UsrText> guard(this);
    // Decided before any handler runs, so a KeyPress handler that changes or clears the 13 does
    // not cancel the move.
    if (keyAscii == 13 && (d->isStyle == 0 || d->isStyle == 2))
        queueFocusMove();
    if (keyAscii == 13) {
        Q_EMIT EnterClick();
        if (!guard)
            return false;
    }
    Q_EMIT KeyPress(keyAscii);
    if (!guard)
        return false;
    // Tests the value as the handlers left it: an "a" that a handler turned into "5" is accepted.
    if (d->isNumber && !allowedInNumber(keyAscii)) {
        ShowMessageBox(QStringLiteral("该控件只能允许输入数字"), kMsgOkOnly, QString::fromLatin1(kApplicationTitle));
        if (!guard)
            return false;
        keyAscii = 0;
    }
    return true;
}

bool UsrText::filterKeyPress(QKeyEvent *event)
{
    QPointer<UsrText> guard(this);
    const int key = event->key();
    // Tab and Shift+Tab have code 9 but are not announced through KeyDown, and eventFilter() skips
    // their release in the same way.
    const bool focusKey = key == Qt::Key_Tab || key == Qt::Key_Backtab;
    int keyCode = virtualKey(event);
    if (keyCode != 0 && !focusKey) {
        int shift = shiftState(event->modifiers());
        Q_EMIT KeyDown(keyCode, shift);
        if (!guard)
            return true;
    }
    // A KeyCode set to 0 counts only for keys that type nothing, such as the arrows; a key with a
    // character goes on to KeyPress, which decides there. virtualKey() is asked again below
    // because keyCode alone cannot tell a handler's 0 from a key that never had a code.
    const std::optional<int> typed = typedCharacter(event);
    if (!typed) {
        // A handler that sets KeyCode to 0 keeps the key from the box.
        return virtualKey(event) != 0 && keyCode == 0;
    }
    int keyAscii = *typed;
    if (!typeCharacter(keyAscii) || !guard)
        return true;
    if (keyAscii == 0) {
        event->accept();   // refused: the window behind does not get it either
        return true;
    }
    // The direct event() call bypasses event filters, so Enter is not announced a second time.
    if (keyAscii == 13) {
        // The single-line box takes Enter (and inserts nothing); the window
        // behind it does not see the key.
        static_cast<QObject *>(d->edit)->event(event);
        event->accept();
        return true;
    }
    // Returning false lets the original event go on to the box untouched.
    if (keyAscii == *typed)
        return false;
    // A handler changed the character: the box gets the new one instead.
    QKeyEvent replacement(QEvent::KeyPress, keyForCharacter(keyAscii), Qt::NoModifier, QString(QChar(keyAscii)));
    // sendEvent() passes through eventFilter() again; without the flag the new character would be
    // announced and tested once more. A handler that turns 97 into 65 makes the box receive Key_A
    // with the text "A". The guard is tested before the flag is cleared because inserting the text
    // emits textChanged, whose handlers may delete the control.
    d->reinjecting = true;
    QCoreApplication::sendEvent(d->edit, &replacement);
    if (guard)
        d->reinjecting = false;
    return true;
}

// Applies the typing steps to text committed by an input method, one UTF-16 unit at a time. In a
// number box a commit of "1a2" shows the message for the "a" and inserts "12".
bool UsrText::filterInputMethod(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    // An event without committed text only updates the composition, so the box handles it alone.
    if (commit.isEmpty())
        return false;
    QPointer<UsrText> guard(this);
    QString accepted;
    for (const QChar ch : commit) {
        int keyAscii = ch.unicode();
        if (!typeCharacter(keyAscii) || !guard)
            return true;
        if (keyAscii != 0 && keyAscii != 13)
            accepted += QChar(keyAscii);
    }
    if (accepted == commit)
        return false;
    // Sent even if nothing was accepted: it carries the composition text and replacement range,
    // which the box still needs to update.
    QInputMethodEvent replacement(event->preeditString(), event->attributes());
    replacement.setCommitString(accepted, event->replacementStart(), event->replacementLength());
    d->reinjecting = true;
    QCoreApplication::sendEvent(d->edit, &replacement);
    if (guard)
        d->reinjecting = false;
    return true;
}

bool UsrText::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != d->edit || d->reinjecting)
        return QWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::KeyPress:
        return filterKeyPress(static_cast<QKeyEvent *>(event));
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            return false;
        int keyCode = virtualKey(key);
        if (keyCode == 0)
            return false;
        int shift = shiftState(key->modifiers());
        // If the handler deleted the control, the box went with it, so true stops the event from
        // being delivered any further. The mouse release and double-click branches do the same.
        QPointer<UsrText> guard(this);
        Q_EMIT KeyUp(keyCode, shift);
        return !guard || keyCode == 0;
    }
    case QEvent::InputMethod:
        return filterInputMethod(static_cast<QInputMethodEvent *>(event));
    case QEvent::FocusIn: {
        // The box's own handling first (it selects everything on Tab), then ours.
        static_cast<QObject *>(d->edit)->event(event);
        // Still set when focus returns from a popup or another window; skipping focusArrived()
        // then leaves the selection to the box's own handling.
        if (!d->hasFocus)
            focusArrived();
        return true;
    }
    case QEvent::FocusOut: {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // A message box, another program or a context menu borrows the
        // focus; the field keeps its focus look until focus moves on.
        if (d->hasFocus && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            focusLeft();
        // The box must still process the event itself, for example to stop its cursor.
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPointF p = mouse->position();
        // Positions are relative to the box, which fills the control from (0, 0), so they hold for
        // the control too. Pixel 10 is reported as 150 twips.
        Q_EMIT MouseDown(mouseButtonCode(mouse->button()), shiftState(mouse->modifiers()),
                         PixelsToTwips(qRound(p.x())), PixelsToTwips(qRound(p.y())));
        return false;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPointF p = mouse->position();
        Q_EMIT MouseMove(mouseButtonsCode(mouse->buttons()), shiftState(mouse->modifiers()),
                         PixelsToTwips(qRound(p.x())), PixelsToTwips(qRound(p.y())));
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPointF p = mouse->position();
        QPointer<UsrText> guard(this);
        Q_EMIT MouseUp(mouseButtonCode(mouse->button()), shiftState(mouse->modifiers()),
                       PixelsToTwips(qRound(p.x())), PixelsToTwips(qRound(p.y())));
        // Click follows MouseUp and needs a left release inside the box, so dragging out before
        // letting go gives MouseUp alone.
        if (guard && mouse->button() == Qt::LeftButton && d->edit->rect().contains(p.toPoint()))
            Q_EMIT Click();
        return !guard;
    }
    // Qt sends this in place of the second press, so no MouseDown is emitted for it; the release
    // that follows still gives MouseUp and Click.
    case QEvent::MouseButtonDblClick: {
        QPointer<UsrText> guard(this);
        Q_EMIT DblClick();
        return !guard;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}
