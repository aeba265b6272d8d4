// SkinButton's input rules: one Click per click, per typed Space and per
// double click, none for the right button, Enter or a disabled button; the
// toggle button; hover; programmatic and accessible clicks; the minimum size.

#include "ui/SkinButton.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

namespace {

// Goes into the palette's Button role in init(), so the pixel values below follow from it: hover
// is face + 1, (237, 234, 217), and pressed is face + 24 clamped at 255, (255, 255, 240).
const QColor kFace(236, 233, 216);

// Serves as a data column of clicks(); perform() turns each value into events, so a new value
// needs a case there and at least one row in clicks_data().
enum class Gesture { LeftClick, WindowClick, ClippedCornerClick, DoubleClick, PlatformDoubleClick, RightClick, MiddleClick, Space, Enter,
                     SpaceHeld, ClickReleasedOutside, Programmatic };

// Hands the event straight to the widget and returns once it is handled. Nothing is hit-tested or
// merged on the way, so a position outside the widget and any sequence of types can be delivered.
void sendMouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, QPoint pos)
{
    // buttons() describes the state after the event: a press or double click includes its own
    // button, a release no longer does.
    const Qt::MouseButtons held = (type == QEvent::MouseButtonRelease) ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Needed beside QTest::keyClick() because that cannot mark a press as an auto-repeat. Space
// carries its text as a typed key would; other keys carry none.
void sendKey(QWidget *w, QEvent::Type type, int key, bool autoRepeat = false)
{
    QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString(), autoRepeat);
    QApplication::sendEvent(w, &event);
}

// Delivers the enter event without moving the real cursor, so the result does not depend on where
// the pointer happens to be.
void enter(SkinButton *b)
{
    const QPointF pos(b->width() / 2.0, b->height() / 2.0);
    QEnterEvent event(pos, pos, b->mapToGlobal(pos));
    QApplication::sendEvent(b, &event);
}

void leave(SkinButton *b)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(b, &event);
}

// Gestures take one of two routes: directly to the button, or to the native window, where Qt
// itself picks the receiving widget. The second route needs windowHandle(), which exists only once
// the window has been shown, as init() does.
void perform(SkinButton *b, Gesture gesture)
{
    const QPoint centre(b->width() / 2, b->height() / 2);
    switch (gesture) {
    case Gesture::LeftClick:
        QTest::mouseClick(b, Qt::LeftButton, {}, centre);
        break;
    case Gesture::WindowClick:
        // Through the window system's event queue, as a real pointer would.
        QTest::mouseClick(b->window()->windowHandle(), Qt::LeftButton, {}, b->mapTo(b->window(), centre));
        break;
    case Gesture::ClippedCornerClick:
        // (0, 0) lies outside the window region: the parent gets the click.
        QTest::mouseClick(b->window()->windowHandle(), Qt::LeftButton, {}, b->mapTo(b->window(), QPoint(0, 0)));
        break;
    case Gesture::DoubleClick:
        QTest::mouseDClick(b->window()->windowHandle(), Qt::LeftButton, {}, b->mapTo(b->window(), centre));
        break;
    // The second press is followed by a MouseButtonDblClick before its release, so the button sees
    // three press-like events but two releases. clicks_data() still expects a single Click.
    case Gesture::PlatformDoubleClick:
        // What the window system delivers for a double click.
        sendMouse(b, QEvent::MouseButtonPress, Qt::LeftButton, centre);
        sendMouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, centre);
        sendMouse(b, QEvent::MouseButtonPress, Qt::LeftButton, centre);
        sendMouse(b, QEvent::MouseButtonDblClick, Qt::LeftButton, centre);
        sendMouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, centre);
        break;
    case Gesture::RightClick:
        QTest::mouseClick(b, Qt::RightButton, {}, centre);
        break;
    case Gesture::MiddleClick:
        QTest::mouseClick(b, Qt::MiddleButton, {}, centre);
        break;
    case Gesture::Space:
        QTest::keyClick(b, Qt::Key_Space);
        break;
    // Return and the keypad's Enter are different key codes; both are typed, and the expected
    // count of 0 covers the pair.
    case Gesture::Enter:
        QTest::keyClick(b, Qt::Key_Return);
        QTest::keyClick(b, Qt::Key_Enter);
        break;
    // One real press, two auto-repeats, one release: the repeats must not add to the single Click.
    case Gesture::SpaceHeld:
        sendKey(b, QEvent::KeyPress, Qt::Key_Space);
        sendKey(b, QEvent::KeyPress, Qt::Key_Space, true);
        sendKey(b, QEvent::KeyPress, Qt::Key_Space, true);
        sendKey(b, QEvent::KeyRelease, Qt::Key_Space);
        break;
    // With the 137 pixel wide button of init() the press is at (68, 16) and the release at (177,
    // 16), 40 pixels past its right edge. It is sent directly so that the button itself gets the
    // release.
    case Gesture::ClickReleasedOutside:
        sendMouse(b, QEvent::MouseButtonPress, Qt::LeftButton, centre);
        sendMouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(b->width() + 40, centre.y()));
        break;
    case Gesture::Programmatic:
        b->click();
        break;
    }
}

} // namespace

// Qt Test runs init() and cleanup() around every test function and every data row, so each one
// starts with a fresh, enabled, focused button and leaves no state to the next.
class tst_SkinButtonInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void clicks_data();
    void clicks();
    void spaceTwiceClicksTwice();
    void clickCarriesIndex();
    void pressedLookFollowsTheLeftButton();
    void hover();
    void disabledIgnoresTheMouse();
    void enablingShowsTheNormalLook();
    void toggleButton();
    void toggleButtonBySpace();
    void animateClickClicksOnce();
    void accessiblePressClicksOnce();
    void minimumSize_data();
    void minimumSize();
    void captionRectAndAlign();
    void captionIsTheButtonText();
    void captionDefaultsToTheName();
    void propertiesKeepTheirValues();
    void tooltipTextMovesFromTheWindow();
    void version();
    void aboutPanel();

private:
    // Owns the button through Qt's parent-child relation; deleting the window deletes both.
    QWidget *m_window = nullptr;
    SkinButton *m_button = nullptr;
};

// A failed QVERIFY here keeps the test function itself from running, so the tests may rely on an
// exposed window.
void tst_SkinButtonInput::init()
{
    m_window = new QWidget;
    m_window->resize(300, 120);
    m_button = new SkinButton(QStringLiteral("确定"), m_window);
    m_button->setObjectName(QStringLiteral("cmdOk"));
    QPalette palette = m_button->palette();
    // Fixing the Button role keeps the rendered colours independent of the desktop's palette.
    palette.setColor(QPalette::Button, kFace);
    m_button->setPalette(palette);
    // Other tests count on this size: the centre (68, 16) is 137 / 2 and 33 / 2 in whole numbers,
    // and pixel (2, 27) shows the plain working colour only at this height.
    m_button->setGeometry(10, 10, 137, 33);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_button->setFocus();
}

// Only the window is deleted, because the button is its child. The pointers are cleared so that
// neither dangles until the next init().
void tst_SkinButtonInput::cleanup()
{
    delete m_window;
    m_window = nullptr;
    m_button = nullptr;
}

// The column names and types must match the QFETCH lines in clicks(). The disabled rows repeat
// gestures that give a Click when enabled, so their 0 comes from the disabling alone.
void tst_SkinButtonInput::clicks_data()
{
    QTest::addColumn<Gesture>("gesture");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("clicks");
    QTest::newRow("left click") << Gesture::LeftClick << true << 1;
    QTest::newRow("left click through the window") << Gesture::WindowClick << true << 1;
    QTest::newRow("click on the clipped corner") << Gesture::ClippedCornerClick << true << 0;
    QTest::newRow("double click") << Gesture::DoubleClick << true << 1;
    QTest::newRow("double click as the platform sends it") << Gesture::PlatformDoubleClick << true << 1;
    QTest::newRow("right click") << Gesture::RightClick << true << 0;
    QTest::newRow("middle click") << Gesture::MiddleClick << true << 0;
    QTest::newRow("space") << Gesture::Space << true << 1;
    QTest::newRow("space held down") << Gesture::SpaceHeld << true << 1;
    QTest::newRow("enter") << Gesture::Enter << true << 0;
    QTest::newRow("released outside") << Gesture::ClickReleasedOutside << true << 0;
    QTest::newRow("click()") << Gesture::Programmatic << true << 1;
    QTest::newRow("disabled left click") << Gesture::LeftClick << false << 0;
    QTest::newRow("disabled double click") << Gesture::DoubleClick << false << 0;
    QTest::newRow("disabled space") << Gesture::Space << false << 0;
    QTest::newRow("disabled click()") << Gesture::Programmatic << false << 0;
}

void tst_SkinButtonInput::clicks()
{
    QFETCH(Gesture, gesture);
    QFETCH(bool, enabled);
    QFETCH(int, clicks);
    m_button->setEnabled(enabled);
    QSignalSpy spy(m_button, &SkinButton::Click);
    perform(m_button, gesture);
    // Delivers whatever is still queued before counting, so a late second Click shows up as a
    // wrong count.
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), clicks);
}

// The spy is never cleared, so the counts add up: 1 and 2 for the two Spaces, then 3, where the
// right click adds nothing and the left click exactly one.
void tst_SkinButtonInput::spaceTwiceClicksTwice()
{
    QSignalSpy spy(m_button, &SkinButton::Click);
    QTest::keyClick(m_button, Qt::Key_Space);
    QCOMPARE(spy.count(), 1);
    QTest::keyClick(m_button, Qt::Key_Space);
    QCOMPARE(spy.count(), 2);
    // A right click in between does not make the next left click count twice.
    perform(m_button, Gesture::RightClick);
    perform(m_button, Gesture::LeftClick);
    QCOMPARE(spy.count(), 3);
}

// Both signals write into one list, so the comparison fixes their order as well as their number:
// Click first, then ClickIndex with the value given to setIndex().
void tst_SkinButtonInput::clickCarriesIndex()
{
    m_button->setIndex(3);
    QList<QString> order;
    connect(m_button, &SkinButton::Click, this, [&order] { order.append(QStringLiteral("Click")); });
    connect(m_button, &SkinButton::ClickIndex, this,
            [&order](int index) { order.append(QStringLiteral("ClickIndex %1").arg(index)); });
    perform(m_button, Gesture::LeftClick);
    QCOMPARE(order, (QList<QString>{QStringLiteral("Click"), QStringLiteral("ClickIndex 3")}));
}

// ButtonState() gives 1 at rest, 2 for hover, 3 for pressed and 4 for disabled. The pointer stays
// inside after enter(), so each release must lead back to 2, not 1.
void tst_SkinButtonInput::pressedLookFollowsTheLeftButton()
{
    const QPoint centre(68, 16);
    enter(m_button);
    QCOMPARE(m_button->ButtonState(), 2);
    sendMouse(m_button, QEvent::MouseButtonPress, Qt::RightButton, centre);
    QCOMPARE(m_button->ButtonState(), 2);   // no pressed look for the right button
    sendMouse(m_button, QEvent::MouseButtonRelease, Qt::RightButton, centre);
    sendMouse(m_button, QEvent::MouseButtonPress, Qt::LeftButton, centre);
    QCOMPARE(m_button->ButtonState(), 3);
    sendMouse(m_button, QEvent::MouseButtonRelease, Qt::LeftButton, centre);
    QCOMPARE(m_button->ButtonState(), 2);
    // Press and release are sent apart, since keyClick() would leave no moment to read the pressed
    // state.
    QTest::keyPress(m_button, Qt::Key_Space);
    QCOMPARE(m_button->ButtonState(), 3);
    QTest::keyRelease(m_button, Qt::Key_Space);
    QCOMPARE(m_button->ButtonState(), 2);
}

void tst_SkinButtonInput::hover()
{
    QSignalSpy entered(m_button, &SkinButton::MouseEnter);
    QSignalSpy left(m_button, &SkinButton::MouseLeave);
    enter(m_button);
    enter(m_button);   // already inside: nothing new
    QCOMPARE(entered.count(), 1);
    QCOMPARE(m_button->ButtonState(), 2);
    // The mask drops the alpha byte. No stroke lies on pixel (2, 27), so it shows the hover colour
    // directly: (236, 233, 216) + 1.
    QCOMPARE(m_button->renderImage().pixel(2, 27) & 0xffffff, QColor(237, 234, 217).rgb() & 0xffffff);
    leave(m_button);
    QCOMPARE(left.count(), 1);
    QCOMPARE(m_button->ButtonState(), 1);
    // The first movement over the button while it is not inside counts as entering.
    QTest::mouseMove(m_button, QPoint(30, 10));
    // Polls with the event loop running, since the move may arrive after mouseMove() has returned.
    // The count goes from 1 to 2 because leave() came first.
    QTRY_COMPARE(entered.count(), 2);
}

void tst_SkinButtonInput::disabledIgnoresTheMouse()
{
    m_button->setEnabled(false);
    QSignalSpy entered(m_button, &SkinButton::MouseEnter);
    enter(m_button);
    sendMouse(m_button, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(68, 16));
    QCOMPARE(entered.count(), 0);
    // The state is read after a paint, so the 4 below is the one the drawing leaves behind.
    m_button->renderImage();
    QCOMPARE(m_button->ButtonState(), 4);
}

// An enter event received while disabled must not turn into the hover look later. The state is
// read both before and after a paint, because drawing must not change it either.
void tst_SkinButtonInput::enablingShowsTheNormalLook()
{
    m_button->setEnabled(false);
    enter(m_button);   // the pointer is over the disabled button
    m_button->renderImage();
    m_button->setEnabled(true);
    QCOMPARE(m_button->ButtonState(), 1);
    m_button->renderImage();
    QCOMPARE(m_button->ButtonState(), 1);
}

// Type 1 is the toggle: each click raises one Click and flips Value(). The pointer is inside from
// the start, so the checked look, 3, has to win over hover, and unchecking has to show hover, 2,
// again.
void tst_SkinButtonInput::toggleButton()
{
    m_button->setButtonType(1);
    QSignalSpy spy(m_button, &SkinButton::Click);
    enter(m_button);
    perform(m_button, Gesture::LeftClick);
    QCOMPARE(spy.count(), 1);
    QVERIFY(m_button->Value());
    // Drawn pressed even under the pointer.
    QCOMPARE(m_button->renderImage().pixel(2, 27) & 0xffffff, QColor(255, 255, 240).rgb() & 0xffffff);
    QCOMPARE(m_button->ButtonState(), 3);
    perform(m_button, Gesture::LeftClick);
    QCOMPARE(spy.count(), 2);
    QVERIFY(!m_button->Value());
    QCOMPARE(m_button->renderImage().pixel(2, 27) & 0xffffff, QColor(237, 234, 217).rgb() & 0xffffff);
    QCOMPARE(m_button->ButtonState(), 2);
    // Writing Value raises nothing.
    m_button->setValue(true);
    // Still the 2 from the clicks: only input reports a Click, not the setter.
    QCOMPARE(spy.count(), 2);
}

// No enter() comes first, yet after the second Space the expected state is 2, not 1: releasing the
// key leaves the button in its hover look.
void tst_SkinButtonInput::toggleButtonBySpace()
{
    m_button->setButtonType(1);
    QSignalSpy spy(m_button, &SkinButton::Click);
    QTest::keyClick(m_button, Qt::Key_Space);
    QVERIFY(m_button->Value());
    m_button->renderImage();
    QCOMPARE(m_button->ButtonState(), 3);
    QTest::keyClick(m_button, Qt::Key_Space);
    QVERIFY(!m_button->Value());
    m_button->renderImage();
    QCOMPARE(m_button->ButtonState(), 2);   // unchecked: not drawn pressed any more
    QCOMPARE(spy.count(), 2);
}

// animateClick() returns at once with the button down and releases it from a timer. The image is
// therefore taken before the event loop runs; afterwards it would show the button up.
void tst_SkinButtonInput::animateClickClicksOnce()
{
    QSignalSpy spy(m_button, &SkinButton::Click);
    m_button->animateClick();
    // Held down for a moment, and drawn so.
    QCOMPARE(m_button->renderImage().pixel(2, 27) & 0xffffff, QColor(255, 255, 240).rgb() & 0xffffff);
    QTRY_COMPARE(spy.count(), 1);
    // The animation is over (the button is up again): nothing more can come.
    QVERIFY(!m_button->isDown());
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 1);
}

// The press action may finish after doAction() has returned, so the Click is waited for. isDown()
// then shows that no release is pending, and the last count catches a second Click.
void tst_SkinButtonInput::accessiblePressClicksOnce()
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(m_button);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Button);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("确定"));
    QAccessibleActionInterface *actions = iface->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    QSignalSpy spy(m_button, &SkinButton::Click);
    actions->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(spy.count(), 1);
    QVERIFY(!m_button->isDown());
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 1);
}

// Each side is raised to 20 on its own: 5 x 40 becomes 20 x 40, while 100 x 12 becomes 100 x 20.
void tst_SkinButtonInput::minimumSize_data()
{
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("10 x 10") << QSize(10, 10) << false << QSize(20, 20);
    // QWidget::setFixedSize() replaces the minimum size, so a lower bound set once with
    // setMinimumSize() would not hold in this row.
    QTest::newRow("fixed 10 x 10") << QSize(10, 10) << true << QSize(20, 20);
    QTest::newRow("narrow") << QSize(5, 40) << false << QSize(20, 40);
    QTest::newRow("low") << QSize(100, 12) << false << QSize(100, 20);
    QTest::newRow("large enough") << QSize(49, 20) << false << QSize(49, 20);
}

void tst_SkinButtonInput::minimumSize()
{
    QFETCH(QSize, requested);
    QFETCH(bool, fixed);
    QFETCH(QSize, expected);
    if (fixed)
        m_button->setFixedSize(requested);
    else
        m_button->resize(requested);
    QCOMPARE(m_button->size(), expected);
    // The two-point QRect includes both corners. For 20 x 20 it runs from (4, 4) to (15, 15),
    // which leaves 4 pixels free on every side.
    QCOMPARE(m_button->CaptionRect(), QRect(QPoint(4, 4), QPoint(expected.width() - 5, expected.height() - 5)));
}

// Align 1 is left and 4 is bottom; with nothing set, the caption is centred.
void tst_SkinButtonInput::captionRectAndAlign()
{
    QCOMPARE(m_button->CaptionRect(), QRect(4, 4, 137 - 8, 33 - 8));
    QVERIFY(m_button->captionFormat() & Qt::AlignHCenter);
    m_button->setCaptionAlign(1);
    QCOMPARE(m_button->captionFormat() & Qt::AlignHorizontal_Mask, int(Qt::AlignLeft));
    m_button->setCaptionAlign(9);
    // An unknown value such as 9 is kept and returned unchanged, but laid out as left.
    QCOMPARE(m_button->CaptionAlign(), 9);
    QCOMPARE(m_button->captionFormat() & Qt::AlignHorizontal_Mask, int(Qt::AlignLeft));
    m_button->setCaptionAlign(4);
    QCOMPARE(m_button->captionFormat() & (Qt::AlignTop | Qt::AlignVCenter | Qt::AlignBottom), int(Qt::AlignBottom));
    QVERIFY(m_button->captionFormat() & Qt::TextSingleLine);
}

// Caption() and text() must stay two views of one string, as Qt code that knows only text() has to
// see the caption too.
void tst_SkinButtonInput::captionIsTheButtonText()
{
    m_button->setCaption(QStringLiteral("退卡"));
    QCOMPARE(m_button->Caption(), QStringLiteral("退卡"));
    QCOMPARE(m_button->text(), QStringLiteral("退卡"));
}

void tst_SkinButtonInput::captionDefaultsToTheName()
{
    SkinButton button;
    // The name is given after construction, so the fallback cannot be settled in the constructor.
    button.setObjectName(QStringLiteral("cmdExit"));
    QCOMPARE(button.Caption(), QStringLiteral("cmdExit"));
    QCOMPARE(button.Style(), 9);
    QCOMPARE(button.IconAlign(), 0);
    QCOMPARE(button.IconSize(), 16);
    QCOMPARE(button.ButtonState(), 1);
    QCOMPARE(button.Index(), -1);
}

void tst_SkinButtonInput::propertiesKeepTheirValues()
{
    // Taken first to show that writing a colour leaves the look alone.
    const int state = m_button->ButtonState();
    m_button->setToolTipBackColor(QColor(1, 2, 3));
    QCOMPARE(m_button->ToolTipBackColor(), QColor(1, 2, 3));
    QCOMPARE(m_button->ButtonState(), state);
    QCOMPARE(m_button->property("ToolTipBackColor").value<QColor>(), QColor(1, 2, 3));
    // setProperty() returns true only for a property declared in the class; an undeclared name
    // would become a dynamic property and return false. The capitalised names are therefore part
    // of what is tested.
    QVERIFY(m_button->setProperty("Style", 4));
    QCOMPARE(m_button->Style(), 4);
    QVERIFY(m_button->setProperty("Enabled", false));
    QVERIFY(!m_button->isEnabled());
    QCOMPARE(m_button->BackColor(), kFace);   // the system colour until one is set
}

// While the button is visible, ToolTip() holds the text and QWidget's own tooltip is empty; hiding
// puts the text back. The qualified QWidget::toolTip() calls read the base class's copy.
void tst_SkinButtonInput::tooltipTextMovesFromTheWindow()
{
    SkinButton *other = new SkinButton(QStringLiteral("x"), m_window);
    other->hide();
    other->setToolTip(QStringLiteral("hint"));
    other->show();
    QCOMPARE(other->ToolTip(), QStringLiteral("hint"));
    QVERIFY(other->QWidget::toolTip().isEmpty());
    other->hide();
    QCOMPARE(other->QWidget::toolTip(), QStringLiteral("hint"));
}

void tst_SkinButtonInput::version()
{
    // The window title looked up in aboutPanel() contains the same number, so both change
    // together.
    QCOMPARE(SkinButton::Version(), QStringLiteral("3.0"));
}

void tst_SkinButtonInput::aboutPanel()
{
    m_button->About();
    QWidget *panel = nullptr;
    // About() hands back no pointer, so the panel is found among the top-level widgets by title
    // and visibility.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == QStringLiteral("About SkinButton 3.0"))
            panel = w;
    }
    // Ends the test when no panel was found, before the pointer is used below.
    QVERIFY(panel);
    QVERIFY(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!panel->isVisible());
}

// Supplies main() with a QApplication, which widgets need. The .moc include that follows is
// required because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_SkinButtonInput)
#include "tst_skinbutton_input.moc"
