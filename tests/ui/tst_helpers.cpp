// The window helpers: messages, the required-input check, the caption suffix,
// topmost windows, fitting a child window into the back-office frame,
// drag-to-move, twips and fonts, the printable preview of a spreadsheet.

#include "common/GuiSupport.h"
#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/Money.h"
#include "data/keys/Password.h"
#include "data/modFunction.h"
#include "ui/DragMove.h"
#include "ui/Fonts.h"
#include "ui/Messages.h"
#include "ui/Navigator.h"
#include "ui/PlatformGui.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/UsrText.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

// The tests share no members. Those that expect messages create their own MessageRecorder, which
// takes the place of a user: it records each message and supplies the answer.
class tst_Helpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void messageTitle();
    void messagesGoThroughThePresenter();
    void runGuardedReportsDatabaseErrors();
    void runGuardedReportsHashingFailures();
    void databaseErrorsReadAsOneMessage();
    void runGuardedShowsOtherFailuresInTheirOwnWords();
    void requiredFieldsFirstInChildOrder();
    void requiredFieldsOrderFollowsCreation();
    void requiredTags_data();
    void requiredTags();
    void requiredFieldsOtherKinds();
    void captionsGetTheSuffixOnce();
    void captionWithSuffixInTheMiddle();
    void topmost();
    void fitChildToFrame();
    void fitChildBeforeItHasAFrame();
    void fitChildWhenShown();
    void dragMovesTheWindow();
    void dragDoesNotStartOnAChild();
    void twips_data();
    void twips();
    void fonts();
    void spreadsheetOpenerAvailability_data();
    void spreadsheetOpenerAvailability();
    void navigator();
};

// The application title starts with a hyphen itself, so the full message title has two in a row
// where the parts meet.
void tst_Helpers::messageTitle()
{
    QCOMPARE(MessageTitle(), QStringLiteral("VemoraATM演示程序-") + GetAppTitle());
    QVERIFY(GetAppTitle().startsWith(QLatin1Char('-')));
}

void tst_Helpers::messagesGoThroughThePresenter()
{
    TestSupport::MessageRecorder recorder;
    // One answer is scripted, for the first message. The later two messages get kAnswerOk, so the
    // recorder falls back to it once the script is used up.
    recorder.script({kAnswerNo});
    QCOMPARE(ShowMessage(QStringLiteral("a"), kMsgYesNoQuestion), kAnswerNo);
    QCOMPARE(ShowMessage(QStringLiteral("b")), kAnswerOk);
    QCOMPARE(ShowMessageBox(QStringLiteral("c"), kMsgOkOnly, QStringLiteral("T")), kAnswerOk);
    QCOMPARE(recorder.count(), 3);
    // 36 is the style passed in as kMsgYesNoQuestion, and 64 below is the one ShowMessage() uses
    // when none is given.
    QCOMPARE(recorder.messages().at(0).style, 36);
    QCOMPARE(recorder.messages().at(0).title, MessageTitle());
    QCOMPARE(recorder.messages().at(1).style, 64);
    QCOMPARE(recorder.messages().at(2).title, QStringLiteral("T"));
}

// RunGuarded() returns true when the function ran through, without showing anything. An exception
// is caught, shown as one message and turned into false, so callers need no try block.
void tst_Helpers::runGuardedReportsDatabaseErrors()
{
    TestSupport::MessageRecorder recorder;
    bool ran = false;
    QVERIFY(RunGuarded([&ran] { ran = true; }));
    QVERIFY(ran);
    QCOMPARE(recorder.count(), 0);
    QVERIFY(!RunGuarded([] { throw DbError(QStringLiteral("disk I/O error")); }));
    QCOMPARE(recorder.count(), 1);
    QCOMPARE(recorder.lastText(), QStringLiteral("数据库操作失败,本次操作未完成:\ndisk I/O error"));
    QCOMPARE(recorder.messages().constFirst().style, 64);
}

void tst_Helpers::runGuardedReportsHashingFailures()
{
    TestSupport::MessageRecorder recorder;
    QVERIFY(!RunGuarded([] { throw PasswordError(QStringLiteral("密码无法加密保存(内存不足)")); }));
    // The prefix differs from the one for a DbError: it does not speak of a database operation.
    QCOMPARE(recorder.texts(), QStringList{QStringLiteral("本次操作未完成:\n密码无法加密保存(内存不足)")});
    QCOMPARE(recorder.messages().constFirst().style, 64);
    // A hashing failure is no database error, and a database error no hashing failure.
    try {
        throw PasswordError(QStringLiteral("x"));
    } catch (const DbError &) {
        QFAIL("a PasswordError was caught as a DbError");
    } catch (const PasswordError &error) {
        QCOMPARE(error.message(), QStringLiteral("x"));
    }
}

// An engine's error reaches the user with the one prefix, the cause explained
// in Chinese and the engine's English after it in brackets; a ledger sum
// beyond the money range is a message of its own, no database failure.
void tst_Helpers::databaseErrorsReadAsOneMessage()
{
    TestSupport::MessageRecorder recorder;
    const QString prefix = QString::fromUtf16(kDatabaseFailurePrefix);
    // failure() builds the exception from the engine's code and text, and the lambda throws it.
    // Code "5" has to be sorted as DbFailure::Busy, whose explanation is expected below.
    QVERIFY(!RunGuarded([] { throw SqliteEngine().failure(QStringLiteral("5"), QStringLiteral("database is locked")); }));
    const QString busy = recorder.lastText();
    QCOMPARE(busy, prefix + QStringLiteral("\n") + DbFailureExplanation(DbFailure::Busy)
                       + QStringLiteral("（database is locked）"));
    // Guards against the prefix being added twice, once while the error is built and again when it
    // is shown.
    QCOMPARE(busy.count(QStringLiteral("数据库操作失败")), 1);

    QVERIFY(!RunGuarded([] { throw SqliteEngine().failure(QStringLiteral("13"), QStringLiteral("database or disk is full")); }));
    QVERIFY2(recorder.lastText().contains(QStringLiteral("磁盘已满")), qPrintable(recorder.lastText()));

    const QString range = QStringLiteral("卡 622200000000001 的账目合计超出了可记账的范围，无法计算余额，本次操作未完成。");
    // The kind OutOfRange decides here: the same exception type with this kind is shown word for
    // word, without prefix or brackets.
    QVERIFY(!RunGuarded([&range] { throw DbError(range, DbFailure::OutOfRange); }));
    QCOMPARE(recorder.lastText(), range);
    QCOMPARE(DatabaseErrorText(DbError(range, DbFailure::OutOfRange)), range);
    QCOMPARE(recorder.count(), 3);
    for (const auto &message : recorder.messages())
        QCOMPARE(message.style, 64);
}

// A MessageError carries a text already meant for the user, so it is shown unchanged, with no
// prefix.
void tst_Helpers::runGuardedShowsOtherFailuresInTheirOwnWords()
{
    TestSupport::MessageRecorder recorder;
    const QString text = QStringLiteral("无法写入文件 /tmp/x.xlsx：磁盘已满");
    QVERIFY(!RunGuarded([&text] { throw MessageError(text); }));
    QCOMPARE(recorder.texts(), QStringList{text});
}

// The frame is created before the plain line edit, so the box inside it comes first although it
// lies one level deeper. Each failed check reports one field and moves the focus there. Filling
// the box makes the next call stop at the line edit.
void tst_Helpers::requiredFieldsFirstInChildOrder()
{
    TestSupport::MessageRecorder recorder;
    QWidget window;
    auto *frame = new QFrame(&window);
    auto *box = new UsrText(frame);       // inside a frame, first in the window's order
    box->setText(QString());
    box->setProperty("Tag", QStringLiteral("1"));
    auto *plain = new QLineEdit(&window);
    plain->setProperty("Tag", QStringLiteral("1"));
    window.show();
    window.activateWindow();
    // QApplication::focusWidget() gives a widget only while one of the program's windows is
    // active, so the focus checks need this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(!CheckRequiredFields(&window));
    QCOMPARE(recorder.texts(), QStringList{QStringLiteral("必填项,不允许为空!")});
    QCOMPARE(recorder.messages().constFirst().style, 64);
    // The focus ends up in the line edit inside the input box, not on the UsrText itself.
    QCOMPARE(QApplication::focusWidget(), box->lineEdit());
    // Filled: the next one is reported.
    box->setText(QStringLiteral("x"));
    QVERIFY(!CheckRequiredFields(&window));
    QCOMPARE(QApplication::focusWidget(), plain);
    plain->setText(QStringLiteral("y"));
    recorder.clear();
    QVERIFY(CheckRequiredFields(&window));
    QCOMPARE(recorder.count(), 0);
}

void tst_Helpers::requiredFieldsOrderFollowsCreation()
{
    TestSupport::MessageRecorder recorder;
    QWidget window;
    auto *plain = new QLineEdit(&window);
    plain->setProperty("Tag", QStringLiteral("1"));
    auto *box = new UsrText(&window);
    box->setText(QString());
    box->setProperty("Tag", QStringLiteral("1"));
    // Placement on screen does not matter, only the order of the children.
    box->move(0, 0);
    plain->move(0, 100);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(!CheckRequiredFields(&window));
    QCOMPARE(recorder.count(), 1);
    QCOMPARE(QApplication::focusWidget(), plain);
}

// The tag is compared as exact text: "1 " and "01" do not mark a field as required. The content is
// not trimmed, so three blanks count as filled.
void tst_Helpers::requiredTags_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("passes");
    QTest::newRow("required, empty") << "1" << "" << false;
    QTest::newRow("required, blanks") << "1" << "   " << true;
    QTest::newRow("required, filled") << "1" << "张三" << true;
    QTest::newRow("tag with a blank") << "1 " << "" << true;
    QTest::newRow("tag 01") << "01" << "" << true;
    QTest::newRow("no tag") << "" << "" << true;
}

// Runs each data row against four kinds of input: UsrText, QLineEdit, QPlainTextEdit and, as the
// default case, QTextEdit.
void tst_Helpers::requiredTags()
{
    QFETCH(QString, tag);
    QFETCH(QString, text);
    QFETCH(bool, passes);
    TestSupport::MessageRecorder recorder;
    for (int kind = 0; kind < 4; ++kind) {
        // A new window for each kind, so that an empty input of the previous round cannot fail
        // this one.
        QWidget window;
        QWidget *input = nullptr;
        switch (kind) {
        case 0: {
            auto *box = new UsrText(&window);
            box->setText(text);
            input = box;
            break;
        }
        case 1:
            input = new QLineEdit(text, &window);
            break;
        case 2:
            input = new QPlainTextEdit(text, &window);
            break;
        default: {
            auto *edit = new QTextEdit(&window);
            edit->setPlainText(text);
            input = edit;
            break;
        }
        }
        // For the "no tag" row the property is not set at all, which tests a missing tag and not
        // an empty one.
        if (!tag.isEmpty())
            input->setProperty("Tag", tag);
        recorder.clear();
        QCOMPARE(CheckRequiredFields(&window), passes);
        // A failed check shows exactly one message, a passed one shows none.
        QCOMPARE(recorder.count(), passes ? 0 : 1);
    }
}

// Everything here is tagged "1" or has a tagged inner box, and nothing holds text, yet the check
// must pass: combo boxes, labels and buttons are not judged.
void tst_Helpers::requiredFieldsOtherKinds()
{
    TestSupport::MessageRecorder recorder;
    QWidget window;
    auto *combo = new QComboBox(&window);
    combo->setEditable(true);
    combo->setProperty("Tag", QStringLiteral("1"));
    // The inner box of an editable combo is a QLineEdit too, so a plain search by type would find
    // it and report it as empty.
    combo->lineEdit()->setProperty("Tag", QStringLiteral("1"));
    auto *label = new QLabel(&window);
    label->setProperty("Tag", QStringLiteral("1"));
    auto *button = new SkinButton(QString(), &window);
    button->setProperty("Tag", QStringLiteral("1"));
    // The inner box of an input box is judged through the input box only.
    auto *box = new UsrText(&window);
    box->setText(QString());
    // The tag sits on the inner line edit and not on the UsrText, so the empty box does not count
    // as required.
    box->lineEdit()->setProperty("Tag", QStringLiteral("1"));
    QVERIFY(CheckRequiredFields(&window));
    QCOMPARE(recorder.count(), 0);
}

void tst_Helpers::captionsGetTheSuffixOnce()
{
    const QString suffix = GetAppTitle();
    QWidget first;
    first.setWindowTitle(QStringLiteral("frmLogin"));
    QWidget hidden;   // loaded but not shown
    hidden.setWindowTitle(QStringLiteral("hidden"));
    QMainWindow frame;
    frame.setWindowTitle(QStringLiteral("mdiFrm"));
    auto *area = new QMdiArea(&frame);
    frame.setCentralWidget(area);
    auto *child = new QWidget;
    child->setWindowTitle(QStringLiteral("会员管理"));
    QMdiSubWindow *sub = area->addSubWindow(child);
    first.show();
    frame.show();

    AppendTitleToCaptions();
    // The second call is deliberate: it must find the suffix already there and leave each caption
    // alone.
    AppendTitleToCaptions();
    QCOMPARE(first.windowTitle(), QStringLiteral("frmLogin-") + suffix);
    // A window that was created but never shown gets the suffix too.
    QCOMPARE(hidden.windowTitle(), QStringLiteral("hidden-") + suffix);
    QCOMPARE(frame.windowTitle(), QStringLiteral("mdiFrm-") + suffix);
    QCOMPARE(child->windowTitle(), QStringLiteral("会员管理-") + suffix);
    // The MDI sub-window and the widget inside it carry the same caption, and neither may end up
    // with the suffix twice.
    QCOMPARE(sub->windowTitle(), QStringLiteral("会员管理-") + suffix);
    QCOMPARE(first.windowTitle().count(suffix), 1);
}

// A caption that contains the suffix anywhere, not just at its end, is left as it is.
void tst_Helpers::captionWithSuffixInTheMiddle()
{
    const QString suffix = GetAppTitle();
    QWidget window;
    const QString caption = QStringLiteral("A") + suffix + QStringLiteral("B");
    window.setWindowTitle(caption);
    QWidget other;
    other.setWindowTitle(QStringLiteral("A") + suffix.toUpper() + QStringLiteral("x"));   // a different text
    AppendTitleToCaptions();
    QCOMPARE(window.windowTitle(), caption);
    // The search respects letter case, so the upper-case form does not count and the suffix is
    // added. If the suffix has no letters that change, both forms are equal, and the second half
    // of the condition lets the check pass.
    QVERIFY(other.windowTitle().endsWith(QLatin1Char('-') + suffix) || suffix.toUpper() == suffix);
}

void tst_Helpers::topmost()
{
    QWidget window;
    window.setGeometry(100, 120, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect before = window.geometry();
    const Qt::WindowFlags flags = window.windowFlags();

    // Values other than kTopmostOn and kTopmostOff, here 0 and 5, leave the window flags
    // unchanged.
    SetTopmost(&window, 0);
    QCOMPARE(window.windowFlags(), flags);
    SetTopmost(&window, 5);
    QCOMPARE(window.windowFlags(), flags);

    SetTopmost(&window, kTopmostOn);
    QVERIFY(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt hides a window when its flags are changed. SetTopmost() therefore has to show it again,
    // and at the same place and size.
    QVERIFY(window.isVisible());
    QCOMPARE(window.geometry(), before);

    SetTopmost(&window, kTopmostOff);
    QVERIFY(!window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(window.isVisible());
    QCOMPARE(window.geometry(), before);

    // A hidden window stays hidden.
    QWidget hidden;
    SetTopmost(&hidden, kTopmostOn);
    QVERIFY(hidden.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!hidden.isVisible());
}

void tst_Helpers::fitChildToFrame()
{
    QMainWindow frame;
    frame.resize(800, 600);
    auto *area = new QMdiArea(&frame);
    frame.setCentralWidget(area);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    auto *child = new QWidget;
    child->setWindowTitle(QStringLiteral("frmFind"));
    QMdiSubWindow *sub = area->addSubWindow(child);
    sub->setGeometry(50, 40, 200, 100);
    sub->show();
    FitChildToFrame(child);
    // The sub-window fills the area's viewport from its top left corner, whatever geometry it had
    // before.
    QCOMPARE(sub->geometry(), QRect(0, 0, area->viewport()->width(), area->viewport()->height()));
    // Makes sure the viewport really has the width that an 800 pixel frame gives it. Otherwise the
    // comparison above could pass with a tiny area that was never laid out.
    QVERIFY(area->viewport()->width() > 600);
    // Fitting also brings the caption suffix with it.
    QVERIFY(child->windowTitle().endsWith(GetAppTitle()));
    // The sub-window itself may be given as well.
    sub->setGeometry(10, 10, 100, 100);
    FitChildToFrame(sub);
    QCOMPARE(sub->pos(), QPoint(0, 0));
    QCOMPARE(sub->size(), area->viewport()->size());
}

void tst_Helpers::fitChildBeforeItHasAFrame()
{
    QMainWindow frame;
    frame.resize(700, 500);
    auto *area = new QMdiArea(&frame);
    frame.setCentralWidget(area);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // A child window that fits itself while it is being built.
    auto *child = new QLabel(QStringLiteral("frmUser"));
    // The child has no sub-window yet, so there is nothing to resize at this moment. The request
    // has to take effect later, once addSubWindow() has wrapped the child, which is why the result
    // is polled for.
    FitChildToFrame(child);
    QMdiSubWindow *sub = area->addSubWindow(child);
    sub->show();
    QTRY_COMPARE(sub->geometry(), QRect(QPoint(0, 0), area->viewport()->size()));
}

namespace {
// The back office's child windows fit themselves when they are first shown.
class SelfFittingChild final : public QLabel
{
public:
    SelfFittingChild() : QLabel(QStringLiteral("frmIntoAccount")) {}

protected:
    // The fit is asked for in the middle of showing, when the MDI area may still set a size of its
    // own afterwards.
    void showEvent(QShowEvent *event) override
    {
        QLabel::showEvent(event);
        FitChildToFrame(this);
    }
};
} // namespace

void tst_Helpers::fitChildWhenShown()
{
    QMainWindow frame;
    frame.resize(640, 480);
    auto *area = new QMdiArea(&frame);
    frame.setCentralWidget(area);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    auto *child = new SelfFittingChild;
    QMdiSubWindow *sub = area->addSubWindow(child);
    sub->show();
    area->setActiveSubWindow(sub);
    QTRY_COMPARE(sub->geometry(), QRect(QPoint(0, 0), area->viewport()->size()));
    // Handles what is still queued and compares again, so that a late resize by the MDI area
    // cannot undo the fit unnoticed.
    QCoreApplication::processEvents();
    QCOMPARE(sub->geometry(), QRect(QPoint(0, 0), area->viewport()->size()));
}

void tst_Helpers::dragMovesTheWindow()
{
    // Without a frame, pos() and the top left corner of geometry() are the same point, which keeps
    // the sums below simple.
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(200, 150, 300, 200);
    auto *button = new SkinButton(QStringLiteral("x"), &window);
    button->setGeometry(100, 100, 80, 30);
    EnableDragToMove(&window);
    EnableDragToMove(&window);   // once is enough however often it is asked
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint start = window.pos();

    // Press on the banner (no child there), move, release far outside.
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(10, 10));
    // The window grabs the mouse on the press, so moves keep arriving when the pointer leaves it.
    QCOMPARE(QWidget::mouseGrabber(), &window);
    // Built by hand because the left button must count as held during the move. From the press at
    // (10, 10) to (110, 60) the window has to travel (100, 50).
    QMouseEvent move(QEvent::MouseMove, QPointF(110, 60), window.mapToGlobal(QPointF(110, 60)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &move);
    QCOMPARE(window.pos(), start + QPoint(100, 50));
    // The window moved with the pointer: the press point is under it again.
    QMouseEvent again(QEvent::MouseMove, QPointF(10, 10), window.mapToGlobal(QPointF(10, 10)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &again);
    QCOMPARE(window.pos(), start + QPoint(100, 50));
    // From (10, 10) to (-490, 810) is (-500, 800). Added to the earlier (100, 50), this gives the
    // total of (-400, 850) from the start.
    QMouseEvent far(QEvent::MouseMove, QPointF(-490, 810), window.mapToGlobal(QPointF(-490, 810)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &far);
    QCOMPARE(window.pos(), start + QPoint(-400, 850));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(2000, 1500));
    // A grab left behind after the release would keep mouse input from other widgets.
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    // The drag is over: movement no longer moves the window.
    const QPoint end = window.pos();
    QMouseEvent after(QEvent::MouseMove, QPointF(60, 60), window.mapToGlobal(QPointF(60, 60)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &after);
    QCOMPARE(window.pos(), end);
}

// The press lands on a label at the window's corner. The move that follows, with the button held,
// must not drag the window, since a drag begins only with a press on its bare surface.
void tst_Helpers::dragDoesNotStartOnAChild()
{
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(200, 150, 300, 200);
    auto *label = new QLabel(QStringLiteral("label"), &window);
    label->setGeometry(0, 0, 100, 40);
    EnableDragToMove(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint start = window.pos();
    // The label passes the press on to the window, but it is not the window's surface.
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(10, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 150), window.mapToGlobal(QPointF(150, 150)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &move);
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(window.pos(), start);
}

// One pixel is 15 twips, and halves go to the even neighbour: 112.5 / 15 = 7.5 becomes 8, 97.5 /
// 15 = 6.5 becomes 6 and -37.5 / 15 = -2.5 becomes -2. 305 / 15 is about 20.33 and becomes 20.
void tst_Helpers::twips_data()
{
    QTest::addColumn<double>("twips");
    QTest::addColumn<int>("pixels");
    QTest::newRow("735") << 735.0 << 49;
    QTest::newRow("300") << 300.0 << 20;
    QTest::newRow("305") << 305.0 << 20;
    QTest::newRow("4935") << 4935.0 << 329;
    QTest::newRow("7.5 px up to even") << 112.5 << 8;
    QTest::newRow("6.5 px down to even") << 97.5 << 6;
    QTest::newRow("negative -2.5 px") << -37.5 << -2;
    QTest::newRow("zero") << 0.0 << 0;
}

void tst_Helpers::twips()
{
    QFETCH(double, twips);
    QFETCH(int, pixels);
    QCOMPARE(TwipsToPixels(twips), pixels);
    QCOMPARE(PixelsToTwips(49), 735.0);
    // All four values are converted: 840 / 15 = 56, 735 / 15 = 49 and 300 / 15 = 20.
    QCOMPARE(TwipsRect(840, 0, 735, 300), QRect(56, 0, 49, 20));
    // Ties go to the even number on both sides of zero. 2.4999 is no tie and is simply rounded to
    // the nearest.
    QCOMPARE(RoundHalfEven(0.5), 0);
    QCOMPARE(RoundHalfEven(1.5), 2);
    QCOMPARE(RoundHalfEven(-1.5), -2);
    QCOMPARE(RoundHalfEven(2.4999), 2);
}

void tst_Helpers::fonts()
{
    const QStringList installed = QFontDatabase::families();
    for (const char16_t *name : {u"宋体", u"楷体", u"Verdana", u"Tahoma"}) {
        const QString mapped = MapFontFamily(QString::fromUtf16(name));
        // Each mapped name must be a family installed on this machine, or Qt would quietly
        // substitute another font.
        QVERIFY2(installed.contains(mapped, Qt::CaseInsensitive), qPrintable(mapped));
    }
    QCOMPARE(MapFontFamily(QStringLiteral("楷体")), QStringLiteral("AR PL UKai CN"));
    // A name without a mapping comes back unchanged.
    QCOMPARE(MapFontFamily(QStringLiteral("Some Font")), QStringLiteral("Some Font"));
    const QFont song = SongFont(9, true);
    QCOMPARE(song.family(), MapFontFamily(QStringLiteral("宋体")));
    QCOMPARE(song.pointSizeF(), 9.0);
    QVERIFY(song.bold());
    // Fractions of a point are kept: 8.25 must not be rounded to 8.
    QCOMPARE(MakeFont(QStringLiteral("Verdana"), 8.25).pointSizeF(), 8.25);
}

// Both helper programs have to be present and xdg-mime has to name a program. "answer" is what the
// fake xdg-mime prints; in the last row there is no fake to print it.
void tst_Helpers::spreadsheetOpenerAvailability_data()
{
    QTest::addColumn<bool>("withMime");
    QTest::addColumn<bool>("withOpen");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("available");
    QTest::newRow("a program is registered") << true << true << "libreoffice-calc.desktop" << true;
    QTest::newRow("nothing registered") << true << true << "" << false;
    QTest::newRow("no xdg-open") << true << false << "libreoffice-calc.desktop" << false;
    QTest::newRow("no xdg-mime") << false << true << "" << false;
}

void tst_Helpers::spreadsheetOpenerAvailability()
{
    QFETCH(bool, withMime);
    QFETCH(bool, withOpen);
    QFETCH(QString, answer);
    QFETCH(bool, available);
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    // Writes an executable script into the temporary folder. The QVERIFY returns from the lambda,
    // not from the test, though the failure is still recorded.
    auto script = [&bin](const QString &name, const QString &body) {
        QFile file(bin.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    // The fake answers only when called with "query default", so asking in another way yields no
    // output and counts as nothing registered.
    if (withMime)
        script(QStringLiteral("xdg-mime"), QStringLiteral("[ \"$1 $2\" = \"query default\" ] && echo '%1'").arg(answer));
    if (withOpen)
        script(QStringLiteral("xdg-open"), QStringLiteral("exit 0"));
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()));   // only the fakes
    const bool result = DesktopCanOpenSpreadsheets();
    // Restored before the comparison, because a failing QCOMPARE leaves the function at once and
    // later tests would run with the fake PATH.
    qputenv("PATH", savedPath);
    QCOMPARE(result, available);
}

void tst_Helpers::navigator()
{
    int starts = 0, logins = 0;
    ShowStartScreen();   // nothing registered yet: nothing happens
    RegisterStartScreen([&starts] { ++starts; });
    RegisterOperatorLogin([&logins] { ++logins; });
    ShowStartScreen();
    ShowOperatorLogin();
    ShowOperatorLogin();
    QCOMPARE(starts, 1);
    QCOMPARE(logins, 2);
    // Registering an empty function takes the callback away, and showing the screen then does
    // nothing. It is also needed because the lambdas refer to local counters that are gone when
    // this test returns.
    RegisterStartScreen({});
    RegisterOperatorLogin({});
    ShowStartScreen();
    QCOMPARE(starts, 1);
}

QTEST_MAIN(tst_Helpers)
#include "tst_helpers.moc"
