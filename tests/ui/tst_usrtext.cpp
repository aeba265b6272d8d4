// UsrText: the digits-only filter, Enter as a move to the next field, the
// focus colour and select-all, the minimum height and the mask.

#include "common/GuiSupport.h"
#include "ui/Messages.h"
#include "ui/UsrText.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

// Text that digitsFilter() expects in the message shown for each refused character.
const QString kRefusal = QStringLiteral("该控件只能允许输入数字");

// One key action per data row. A QTest data table can only carry values, so the rows name the
// action and type() turns it into key events.
enum class Keys { Text, Minus, Letter, Space, Escape, CtrlV, CtrlC, CtrlX, Backspace, Enter, Delete, Arrow };

// Sends the events straight to w, so callers pass the inner line edit of a UsrText. The text
// argument is read for Keys::Text only; the other actions ignore it.
void type(QWidget *w, Keys keys, const QString &text = {})
{
    switch (keys) {
    case Keys::Text: QTest::keyClicks(w, text); break;
    case Keys::Minus: QTest::keyClick(w, Qt::Key_Minus); break;
    case Keys::Letter: QTest::keyClick(w, Qt::Key_A); break;
    case Keys::Space: QTest::keyClick(w, Qt::Key_Space); break;
    case Keys::Escape: QTest::keyClick(w, Qt::Key_Escape); break;
    case Keys::CtrlV: QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier); break;
    case Keys::CtrlC: QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier); break;
    case Keys::CtrlX: QTest::keyClick(w, Qt::Key_X, Qt::ControlModifier); break;
    case Keys::Backspace: QTest::keyClick(w, Qt::Key_Backspace); break;
    case Keys::Enter: QTest::keyClick(w, Qt::Key_Return); break;
    case Keys::Delete: QTest::keyClick(w, Qt::Key_Delete); break;
    case Keys::Arrow: QTest::keyClick(w, Qt::Key_Left); break;
    }
}

// The window of a data-entry form: four boxes and a plain line edit, in tab order.
struct Form {
    // The boxes and the plain edit are created with this window as parent, so destroying the Form
    // destroys them too. The pointers below do not own anything. Creation order is also the tab
    // order the Enter tests rely on: box 0 to 3, then plain.
    QWidget window;
    UsrText *box[4] = {};
    QLineEdit *plain = nullptr;
    Form()
    {
        window.resize(400, 200);
        for (int i = 0; i < 4; ++i) {
            box[i] = new UsrText(&window);
            box[i]->setObjectName(QStringLiteral("Usr%1").arg(i));
            box[i]->setGeometry(10, 10 + 30 * i, 200, 20);
            // A new box holds "Text1" (see defaults), so it is emptied to let typed text be
            // compared whole.
            box[i]->setText(QString());
        }
        // Gives the focus a place to go that is not a UsrText, so a test can take it away from a
        // box without triggering the behaviour of another one.
        plain = new QLineEdit(&window);
        plain->setGeometry(10, 150, 200, 20);
    }
};

} // namespace

// Lets Keys be stored in a QVariant, which addColumn<Keys>() and QFETCH(Keys, ...) need.
Q_DECLARE_METATYPE(Keys)

class tst_UsrText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void defaults();
    void digitsFilter_data();
    void digitsFilter();
    void lettersWithoutFilter();
    void textIsNotFiltered();
    void keyPressHandlerChangesTheCharacter();
    void enterRaisesEnterClickThenMovesOn();
    void enterMovesOnFromWhereTheHandlerLeftTheFocus();
    void enterDoesNotMoveWithStyle1();
    void enterDoesNotReachTheWindow();
    void focusColour();
    void focusColourDoesNotRestoreBackColor();
    void noFocusColourKeepsBackColor();
    void selectAllOnFocus_data();
    void selectAllOnFocus();
    void lostFocus();
    void minimumHeight_data();
    void minimumHeight();
    void passwordMask();
    void accessibleAsEditableText();
    void keyAndMouseEvents();

private:
    // Built anew by init() before each test function and before each data row, so styles, colours
    // and texts set by one row do not leak into the next.
    Form *m_form = nullptr;
    // Created before the form and deleted after it, so it is in place for the whole life of the
    // boxes.
    TestSupport::MessageRecorder *m_messages = nullptr;
};

void tst_UsrText::init()
{
    m_messages = new TestSupport::MessageRecorder;
    m_form = new Form;
    m_form->window.show();
    m_form->window.activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active. Without this
    // wait the focus tests would depend on how quickly the window system activates the window.
    QVERIFY(QTest::qWaitForWindowActive(&m_form->window));
}

void tst_UsrText::cleanup()
{
    delete m_form;
    m_form = nullptr;
    delete m_messages;
    m_messages = nullptr;
}

void tst_UsrText::defaults()
{
    // Uses a fresh box because those of the Form have had their initial text cleared.
    UsrText box;
    QCOMPARE(box.Text(), QStringLiteral("Text1"));
    QCOMPARE(box.isStyle(), 2);
    QCOMPARE(box.isColorGetFocus(), QColor(236, 231, 222));
    QVERIFY(box.isChangeColorGetFocus());
    QVERIFY(!box.isNumber());
    QCOMPARE(box.Appearance(), 1);
    QCOMPARE(box.Alignment(), 0);
    QVERIFY(box.Enabled());
    QCOMPARE(box.lineEdit()->objectName(), QStringLiteral("txtText1"));
    QCOMPARE(box.findChild<QLineEdit *>(QStringLiteral("txtText1")), box.lineEdit());
    // Reads through the meta-object system, so this fails if Text exists only as a C++ method and
    // not as a Qt property.
    QCOMPARE(box.property("Text").toString(), QStringLiteral("Text1"));
}

// The last column counts message boxes, one per refused character: "1a2b" leaves "12" and gives 2
// refusals. Keys that yield a control character, such as Escape or Ctrl+C, are refused like
// letters, while Backspace and Enter pass. Delete and the arrows yield no character and so never
// meet the filter.
void tst_UsrText::digitsFilter_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("refusals");
    // Points are accepted without being counted, so the filter works on single characters and does
    // not check that the whole text is a number.
    QTest::newRow("digits and points") << "" << Keys::Text << "1.2.3" << "1.2.3" << 0;
    QTest::newRow("leading point") << "" << Keys::Text << ".5" << ".5" << 0;
    QTest::newRow("minus") << "12" << Keys::Minus << "" << "12" << 1;
    QTest::newRow("letter") << "12" << Keys::Letter << "" << "12" << 1;
    QTest::newRow("letters typed") << "" << Keys::Text << "1a2b" << "12" << 2;
    QTest::newRow("space") << "12" << Keys::Space << "" << "12" << 1;
    QTest::newRow("escape") << "12" << Keys::Escape << "" << "12" << 1;
    QTest::newRow("ctrl+v") << "12" << Keys::CtrlV << "" << "12" << 1;
    // Copying would leave "12" unchanged either way, so here only the refusal count shows that the
    // key was stopped.
    QTest::newRow("ctrl+c") << "12" << Keys::CtrlC << "" << "12" << 1;
    QTest::newRow("ctrl+x") << "12" << Keys::CtrlX << "" << "12" << 1;
    QTest::newRow("backspace") << "12" << Keys::Backspace << "" << "1" << 0;
    QTest::newRow("enter") << "12" << Keys::Enter << "" << "12" << 0;
    // The cursor stands at the end of the text, so there is nothing for Delete to remove.
    QTest::newRow("delete types nothing") << "12" << Keys::Delete << "" << "12" << 0;
    QTest::newRow("arrow types nothing") << "12" << Keys::Arrow << "" << "12" << 0;
}

void tst_UsrText::digitsFilter()
{
    QFETCH(QString, before);
    QFETCH(Keys, keys);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    QFETCH(int, refusals);
    UsrText *box = m_form->box[0];
    box->setIsNumber(true);
    box->setIsStyle(1);   // stay in the box on Enter
    box->setText(before);
    box->SetFocus();
    // In style 1 SetFocus() selects the whole text, and setting the cursor clears that selection.
    // Without this line Backspace would remove all of "12" instead of leaving "1".
    box->lineEdit()->setCursorPosition(int(before.size()));
    type(box->lineEdit(), keys, typed);
    QCOMPARE(box->Text(), after);
    QCOMPARE(m_messages->count(), refusals);
    // Runs zero times for rows without refusals; the count above has already covered those.
    for (const TestSupport::RecordedMessage &m : m_messages->messages()) {
        QCOMPARE(m.text, kRefusal);
        QCOMPARE(m.style, 0);
        QCOMPARE(m.title, QStringLiteral("Corvan"));
    }
}

void tst_UsrText::lettersWithoutFilter()
{
    // The digits-only switch is off by default, so a letter, a minus and a space all go in without
    // a message.
    UsrText *box = m_form->box[0];
    box->SetFocus();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("ab-1 "));
    QCOMPARE(box->Text(), QStringLiteral("ab-1 "));
    QCOMPARE(m_messages->count(), 0);
}

// The filter belongs to typing, not to the value: text set by the program, through setText() or
// the property, is stored as given even when it contains no digit.
void tst_UsrText::textIsNotFiltered()
{
    UsrText *box = m_form->box[0];
    box->setIsNumber(true);
    box->setText(QStringLiteral("abc-"));
    QCOMPARE(box->Text(), QStringLiteral("abc-"));
    QVERIFY(box->setProperty("Text", QStringLiteral("x y")));
    QCOMPARE(box->Text(), QStringLiteral("x y"));
    // Text that arrives as one input-method commit is typed character by character.
    box->SetFocus();
    // Starts from an empty box, so the result comes from the commit alone: 4 is taken, x is
    // refused with one message, 2 is taken, which gives "42".
    box->setText(QString());
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("4x2"));
    QApplication::sendEvent(box->lineEdit(), &commit);
    QCOMPARE(box->Text(), QStringLiteral("42"));
    QCOMPARE(m_messages->count(), 1);
}

void tst_UsrText::keyPressHandlerChangesTheCharacter()
{
    UsrText *box = m_form->box[0];
    box->SetFocus();
    // KeyPress passes the character by reference, and what the handler leaves there is what gets
    // typed; 0 drops it. So "axc" becomes "bc": a turns into b, x vanishes and c is untouched.
    connect(box, &UsrText::KeyPress, this, [](int &keyAscii) {
        if (keyAscii == 'a')
            keyAscii = 'b';
        else if (keyAscii == 'x')
            keyAscii = 0;
        else if (keyAscii == 'q')
            keyAscii = '7';
    });
    QTest::keyClicks(box->lineEdit(), QStringLiteral("axc"));
    QCOMPARE(box->Text(), QStringLiteral("bc"));
    // The digits-only test looks at the character after the handler.
    box->setIsNumber(true);
    box->setText(QString());
    // The digits-only test would refuse q itself. It sees the 7 that the handler put in its place,
    // so there is no message.
    QTest::keyClicks(box->lineEdit(), QStringLiteral("q"));
    QCOMPARE(box->Text(), QStringLiteral("7"));
    QCOMPARE(m_messages->count(), 0);
}

void tst_UsrText::enterRaisesEnterClickThenMovesOn()
{
    UsrText *box = m_form->box[0];
    box->SetFocus();
    QStringList order;
    connect(box, &UsrText::EnterClick, this, [&order] { order << QStringLiteral("EnterClick"); });
    connect(box, &UsrText::KeyPress, this, [&order](int &k) { order << QStringLiteral("KeyPress %1").arg(k); });
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    // EnterClick comes first and KeyPress follows with 13, the carriage return. Handlers can rely
    // on this order.
    QCOMPARE(order, (QStringList{QStringLiteral("EnterClick"), QStringLiteral("KeyPress 13")}));
    // The move waits until the key has been handled completely.
    QCOMPARE(QApplication::focusWidget(), box->lineEdit());
    // QTRY_COMPARE runs the event loop until the postponed move has happened; the check above it
    // runs before any event is processed.
    QTRY_COMPARE(QApplication::focusWidget(), m_form->box[1]->lineEdit());
    QCOMPARE(m_messages->count(), 0);
}

void tst_UsrText::enterMovesOnFromWhereTheHandlerLeftTheFocus()
{
    UsrText *box = m_form->box[0];
    box->SetFocus();
    // The handler moves the focus while Enter is still being handled. The postponed move then
    // starts from box 2 and ends on box 3; had it started from the box that got the key, it would
    // end on box 1.
    connect(box, &UsrText::EnterClick, this, [this] { m_form->box[2]->SetFocus(); });
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE(QApplication::focusWidget(), m_form->box[3]->lineEdit());
}

void tst_UsrText::enterDoesNotMoveWithStyle1()
{
    UsrText *box = m_form->box[0];
    box->setIsStyle(1);
    box->SetFocus();
    QSignalSpy enter(box, &UsrText::EnterClick);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QCOMPARE(enter.count(), 1);
    // A second box with style 0 moves on; both moves would have run by then.
    UsrText *other = m_form->box[1];
    other->setIsStyle(0);
    // Gives a wrongly queued move the chance to run. Without it the next check would pass merely
    // because no event had been processed yet.
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), box->lineEdit());
    other->SetFocus();
    QTest::keyClick(other->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE(QApplication::focusWidget(), m_form->box[2]->lineEdit());
    // Style 7: neither select-all nor a move.
    UsrText *third = m_form->box[2];
    // This box already has the focus, brought here by the move from the second box, so the Enter
    // below needs no SetFocus().
    third->setIsStyle(7);
    QSignalSpy thirdEnter(third, &UsrText::EnterClick);
    QTest::keyClick(third->lineEdit(), Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(thirdEnter.count(), 1);
    QCOMPARE(QApplication::focusWidget(), third->lineEdit());
}

void tst_UsrText::enterDoesNotReachTheWindow()
{
    // A window that reacts to Enter itself must not see the box's Enter.
    class Window : public QWidget
    {
    public:
        int enters = 0;

    protected:
        void keyPressEvent(QKeyEvent *event) override
        {
            // Qt hands a key event that a child ignores on to its parent, so a Return that the box
            // let through would be counted here.
            if (event->key() == Qt::Key_Return)
                ++enters;
            QWidget::keyPressEvent(event);
        }
    } window;
    auto *box = new UsrText(&window);
    // Style 1 keeps the focus in the box, so only the propagation of the key is tested.
    box->setIsStyle(1);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->SetFocus();
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QCOMPARE(window.enters, 0);
}

void tst_UsrText::focusColour()
{
    UsrText *box = m_form->box[0];
    // The colour a box returns to when it loses the focus is the application palette's Base.
    const QColor window = QApplication::palette().color(QPalette::Base);
    box->SetFocus();
    QCOMPARE(box->BackColor(), QColor(236, 231, 222));
    QCOMPARE(box->lineEdit()->palette().color(QPalette::Base), QColor(236, 231, 222));
    m_form->box[1]->SetFocus();
    QCOMPARE(box->BackColor(), window);
    QCOMPARE(m_form->box[1]->BackColor(), QColor(236, 231, 222));
    // Another focus colour.
    m_form->box[2]->setIsColorGetFocus(QColor(1, 2, 3));
    m_form->box[2]->SetFocus();
    QCOMPARE(m_form->box[2]->BackColor(), QColor(1, 2, 3));
}

void tst_UsrText::focusColourDoesNotRestoreBackColor()
{
    UsrText *box = m_form->box[0];
    // The colour set here is lost: gaining the focus replaces red by the focus colour, and losing
    // it puts the palette's Base there, not red.
    box->setBackColor(QColor(255, 0, 0));
    box->SetFocus();
    m_form->plain->setFocus();
    QCOMPARE(box->BackColor(), QApplication::palette().color(QPalette::Base));
}

void tst_UsrText::noFocusColourKeepsBackColor()
{
    UsrText *box = m_form->box[0];
    // With the focus colour switched off, neither gaining nor losing the focus touches the
    // background, so red survives both.
    box->setIsChangeColorGetFocus(false);
    box->setBackColor(QColor(255, 0, 0));
    box->SetFocus();
    QCOMPARE(box->BackColor(), QColor(255, 0, 0));
    m_form->plain->setFocus();
    QCOMPARE(box->BackColor(), QColor(255, 0, 0));
}

// Together with the Enter tests these rows pin down the styles: 0 moves on without selecting, 1
// selects without moving, 2 does both, and other values such as 5 do not select.
void tst_UsrText::selectAllOnFocus_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("selected");
    QTest::newRow("style 0") << 0 << false;
    QTest::newRow("style 1") << 1 << true;
    QTest::newRow("style 2") << 2 << true;
    QTest::newRow("style 5") << 5 << false;
}

void tst_UsrText::selectAllOnFocus()
{
    QFETCH(int, style);
    QFETCH(bool, selected);
    UsrText *box = m_form->box[1];
    box->setIsStyle(style);
    box->setText(QStringLiteral("62220202"));
    m_form->box[0]->SetFocus();
    // Tab into the box, as a person would.
    QTest::keyClick(m_form->box[0]->lineEdit(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), box->lineEdit());
    QCOMPARE(box->lineEdit()->selectedText(), selected ? QStringLiteral("62220202") : QString());
    // SetFocus from the program.
    m_form->plain->setFocus();
    box->SetFocus();
    QCOMPARE(box->lineEdit()->selectedText(), selected ? QStringLiteral("62220202") : QString());
}

void tst_UsrText::lostFocus()
{
    UsrText *box = m_form->box[0];
    QSignalSpy lost(box, &UsrText::LostFocus);
    box->SetFocus();
    QCOMPARE(lost.count(), 0);
    m_form->box[1]->SetFocus();
    QCOMPARE(lost.count(), 1);
}

// Heights below 20 pixels are raised to 20 while the width is taken as requested, even 3. The row
// names use twips, 15 to a pixel, so 200 twips come to 13 whole pixels.
void tst_UsrText::minimumHeight_data()
{
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("200 twips high") << QSize(120, 13) << false << QSize(120, 20);
    QTest::newRow("fixed 200 twips high") << QSize(120, 13) << true << QSize(120, 20);
    QTest::newRow("tall") << QSize(120, 40) << false << QSize(120, 40);
    QTest::newRow("narrow is allowed") << QSize(3, 25) << false << QSize(3, 25);
    QTest::newRow("wide") << QSize(900, 20) << false << QSize(900, 20);
}

void tst_UsrText::minimumHeight()
{
    QFETCH(QSize, requested);
    QFETCH(bool, fixed);
    QFETCH(QSize, expected);
    UsrText *box = m_form->box[0];
    // setFixedSize() sets the minimum and the maximum to 13 pixels, so this row shows that the
    // box's own minimum wins over both.
    if (fixed)
        box->setFixedSize(requested);
    else
        box->resize(requested);
    QCOMPARE(box->size(), expected);
    // The inner line edit has to follow the corrected size, not the requested one, and fill the
    // box without a margin.
    QCOMPARE(box->lineEdit()->geometry(), QRect(QPoint(0, 0), expected));
}

void tst_UsrText::passwordMask()
{
    UsrText *box = m_form->box[0];
    box->setIsPassword(true);
    box->setText(QStringLiteral("1234"));
    // The mask changes only what is displayed. Text() goes on returning the real digits, and
    // switching the mask off shows them again.
    QCOMPARE(box->lineEdit()->echoMode(), QLineEdit::Password);
    QCOMPARE(box->lineEdit()->displayText(), QStringLiteral("****"));
    QCOMPARE(box->Text(), QStringLiteral("1234"));
    box->setIsPassword(false);
    QCOMPARE(box->lineEdit()->displayText(), QStringLiteral("1234"));
}

void tst_UsrText::accessibleAsEditableText()
{
    UsrText *box = m_form->box[0];
    // The accessible name has to be that of the box, set at run time, and not the inner line
    // edit's own object name, txtText1.
    box->setObjectName(QStringLiteral("UsrCardNo"));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(box->lineEdit());
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->editableTextInterface());
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("UsrCardNo"));
}

void tst_UsrText::keyAndMouseEvents()
{
    UsrText *box = m_form->box[0];
    box->SetFocus();
    QList<int> downs, ups;
    connect(box, &UsrText::KeyDown, this, [&downs](int &keyCode, int &shift) { downs << keyCode << shift; });
    connect(box, &UsrText::KeyUp, this, [&ups](int &keyCode, int &) { ups << keyCode; });
    QTest::keyClick(box->lineEdit(), Qt::Key_A, Qt::ShiftModifier);
    // Shift goes down first (virtual key 16), then the letter with Shift held.
    QCOMPARE(downs.mid(downs.size() - 2), (QList<int>{65, 1}));
    // Each KeyDown adds two numbers to the list, key code and shift state, so the first entry is
    // the code of the first key pressed.
    QCOMPARE(downs.first(), 16);
    // Releases come in the opposite order: the letter (65) first, then Shift (16).
    QCOMPARE(ups, (QList<int>{65, 16}));
    // A KeyDown handler that clears the key code keeps a non-character key from the box.
    box->setText(QStringLiteral("12"));
    box->lineEdit()->setCursorPosition(2);
    connect(box, &UsrText::KeyDown, this, [](int &keyCode, int &) {
        // 37 is the virtual key of the left arrow. If the handler did not clear it, the cursor
        // would move from 2 to 1.
        if (keyCode == 37)
            keyCode = 0;
    });
    QTest::keyClick(box->lineEdit(), Qt::Key_Left);
    QCOMPARE(box->lineEdit()->cursorPosition(), 2);

    QSignalSpy clicks(box, &UsrText::Click);
    QSignalSpy doubles(box, &UsrText::DblClick);
    QList<double> downAt;
    connect(box, &UsrText::MouseDown, this, [&downAt](int button, int, double x, double y) {
        downAt << button << x << y;
    });
    QTest::mouseClick(box->lineEdit(), Qt::LeftButton, {}, QPoint(4, 5));
    QCOMPARE(clicks.count(), 1);
    // Button 1 is the left one, and positions arrive at 15 twips per pixel: 4 * 15 = 60 and 5 * 15
    // = 75. This is checked before the double click, whose presses would add more entries.
    QCOMPARE(downAt, (QList<double>{1, 60, 75}));   // twips
    QTest::mouseDClick(box->lineEdit(), Qt::LeftButton, {}, QPoint(4, 5));
    QCOMPARE(doubles.count(), 1);
}

// The class is declared in a .cpp file, so its moc output has to be included below for the
// Q_OBJECT parts to be compiled.
QTEST_MAIN(tst_UsrText)
#include "tst_usrtext.moc"
