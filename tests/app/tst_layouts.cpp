// Every control of every window against its place in twips, read from the
// layout table the window is built from, and against the places the design
// gives (typed here on their own, so that a drift of the table shows too); and
// Tab through every window in the order of its table.

#include "common/GuiSupport.h"
#include "common/TestSupport.h"

#include "backoffice/CardPasswordWindow.h"
#include "backoffice/CounterDepositWindow.h"
#include "backoffice/OperatorAccountsWindow.h"
#include "backoffice/frmAccountDetail.h"
#include "backoffice/frmFind.h"
#include "backoffice/frmLogin.h"
#include "backoffice/frmMember.h"
#include "data/session/SessionState.h"
#include "terminal/BalancePanel.h"
#include "terminal/PinChangePanel.h"
#include "terminal/StatementsPanel.h"
#include "terminal/TransactionPanel.h"
#include "terminal/TransferPanel.h"
#include "terminal/WithdrawalPanel.h"
#include "terminal/frmLogo.h"
#include "terminal/frmMain.h"
#include "terminal/frmUserLogin.h"
#include "ui/Layout.h"
#include "ui/Twips.h"
#include "ui/frmAbout.h"
#include "ui/usrBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QPointer>
#include <QTest>

#include <functional>
#include <memory>

using namespace TestSupport;

namespace {

// A window as a test opens it: the top-level window that takes the keyboard,
// and the widget whose controls its table lists (the same but for a panel,
// which lives in the main menu's host area).
struct OpenedWindow {
    // Both pointers turn null if their widget is deleted, so a test that verifies root also
    // notices a window that closed itself while opening.
    QPointer<QWidget> top;
    QPointer<QWidget> root;
};

// One window under test. The name is both the tag of its test rows and the key kindNamed()
// searches by; layout is the static function of the window class, so the table can be read without
// building a window; open builds and shows it.
struct WindowKind {
    const char *name;
    const LayoutTable &(*layout)();
    std::function<OpenedWindow()> open;
};

// Needs a default constructor in T. The window is created on the heap and the returned pointers do
// not own it, so it outlives this call and is left to DeleteTopLevelWindows() in cleanup().
template <class T>
OpenedWindow openAlone()
{
    auto *window = new T;
    window->show();
    return {window, window};
}

// The panel cannot be shown by itself here: the main menu creates it on request and stays the
// top-level window. The kinds run from 0 for frmUser_1 to 4 for frmUser_5.
OpenedWindow openPanel(int kind)
{
    auto *menu = new frmMain;
    menu->show();
    return {menu, menu->ShowPanel(kind)};
}

const QList<WindowKind> &windowKinds()
{
    static const QList<WindowKind> kinds = {
        {"frmLogo", &frmLogo::Layout, &openAlone<frmLogo>},
        {"frmUserLogin", &frmUserLogin::Layout, &openAlone<frmUserLogin>},
        {"frmMain", &frmMain::Layout, &openAlone<frmMain>},
        {"frmUser_1", &WithdrawalPanel::Layout, [] { return openPanel(0); }},
        {"frmUser_2", &BalancePanel::Layout, [] { return openPanel(1); }},
        {"frmUser_3", &TransferPanel::Layout, [] { return openPanel(2); }},
        {"frmUser_4", &PinChangePanel::Layout, [] { return openPanel(3); }},
        {"frmUser_5", &StatementsPanel::Layout, [] { return openPanel(4); }},
        {"frmLogin", &frmLogin::Layout, &openAlone<frmLogin>},
        {"frmUser", &OperatorAccountsWindow::Layout, &openAlone<OperatorAccountsWindow>},
        {"frmMember", &frmMember::Layout, &openAlone<frmMember>},
        {"frmFind", &frmFind::Layout, &openAlone<frmFind>},
        {"frmIntoAccount", &CounterDepositWindow::Layout, &openAlone<CounterDepositWindow>},
        {"frmUserChangeWsp", &CardPasswordWindow::Layout, &openAlone<CardPasswordWindow>},
        {"frmAccountDetail", &frmAccountDetail::Layout,
         [] {
             auto *window = new frmAccountDetail(QStringLiteral("622200000000001"));
             window->show();
             return OpenedWindow{window, window};
         }},
        {"frmAbout", &frmAbout::Layout, &openAlone<frmAbout>},
        {"usrBar", &usrBar::Layout, &openAlone<usrBar>},
    };
    return kinds;
}

// Gives nullptr for a name that is not in the list. The tests verify the result before using it,
// so a mistyped window name in kDesign fails its row and does not crash.
const WindowKind *kindNamed(const QString &name)
{
    for (const WindowKind &kind : windowKinds()) {
        if (name == QLatin1String(kind.name))
            return &kind;
    }
    return nullptr;
}

// The controls of `root` that `place` names (more than one is a fault too).
QList<QWidget *> controlsFor(QWidget *root, const ControlPlace &place)
{
    QList<QWidget *> found;
    // findChildren() never returns the widget it is called on, so the root is compared separately.
    // This is how a row such as frmUser_3 in its own table finds the panel itself. The root has no
    // index, hence the test for a negative one.
    if (root->objectName() == QLatin1String(place.name) && place.index < 0)
        found.append(root);
    for (QWidget *control : root->findChildren<QWidget *>(QString::fromUtf8(place.name))) {
        const QVariant index = control->property("Index");
        // A control without an Index property counts as -1, the value a table row uses for a
        // single control. So cmdAction with index 2 matches only the button whose Index is 2, and
        // a row with -1 does not match a member of a control array.
        if ((index.isValid() ? index.toInt() : -1) == place.index)
            found.append(control);
    }
    return found;
}

// Formats a rectangle in whatever unit it is given; the failure text uses it for pixels as well as
// twips. A place of 480, 960, 1455, 300 reads "480,960 1455x300".
QString twipsText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// One place of the design, typed from it; `size` false where only the place
// of the control is given (a label sized to its text and the like).
struct DesignPlace {
    const char *window;
    const char *control;
    int index;
    int x, y, width, height;
    // A row with seven values therefore checks the size too; only rows ending in false leave it
    // out, and their width and height are then not compared.
    bool size = true;
};

// Each entry becomes one test row. The numbers must not be taken from the Layout() tables, or a
// changed table would be compared with itself.
const DesignPlace kDesign[] = {
    {"frmLogo", "Text1", -1, 5880, 1080, 135, 180},
    {"frmLogo", "Picture2", -1, 0, 960, 8610, 5250},
    {"frmLogo", "Label4", -1, 8400, 0, 0, 0, false},
    {"frmMain", "picMain", -1, 3000, 960, 5655, 5295},
    {"frmMain", "Picture1", -1, 0, 960, 3015, 5265},
    {"frmMain", "cmdAction", 0, 240, 120, 2055, 495},
    {"frmMain", "cmdAction", 1, 240, 864, 2055, 495},
    {"frmMain", "cmdAction", 2, 240, 1608, 2055, 495},
    {"frmMain", "cmdAction", 3, 240, 2352, 2055, 495},
    {"frmMain", "cmdPrint", -1, 240, 3096, 2055, 495},
    {"frmMain", "cmdExitCard", -1, 240, 3840, 2055, 495},
    {"frmUser_1", "frmUser_1", -1, 0, 0, 5430, 5460},
    {"frmUser_1", "picBar", -1, 120, 1920, 5055, 1575},
    {"frmUser_1", "prB", -1, 120, 960, 3975, 255},
    {"frmUser_1", "skbIsLb", 0, 0, 0, 1095, 300, false},
    {"frmUser_1", "skbIsLb", 7, 0, 0, 1095, 300, false},
    {"frmUser_2", "frmUser_2", -1, 0, 0, 5430, 5460},
    {"frmUser_2", "picBar", -1, 120, 1440, 5055, 1575},
    {"frmUser_2", "prB", -1, 120, 960, 3975, 255},
    {"frmUser_2", "Label1", -1, 960, 2520, 0, 0, false},
    {"frmUser_2", "skinButton2", -1, 3720, 4440, 1455, 495},
    {"frmUser_3", "frmUser_3", -1, 0, 0, 5430, 5460},
    {"frmUser_3", "picBar", -1, 120, 2160, 5055, 1575},
    {"frmUser_3", "prB", -1, 120, 960, 3975, 255},
    {"frmUser_4", "frmUser_4", -1, 0, 0, 5430, 5460},
    {"frmUser_4", "picBar", -1, 120, 1320, 5055, 1575},
    {"frmUser_4", "prB", -1, 120, 960, 3975, 255},
    {"frmUser_5", "frmUser_5", -1, 0, 0, 5430, 5460},
    {"frmUser_5", "picBar", -1, 120, 1800, 5055, 1575},
    {"frmUser_5", "prB", -1, 120, 960, 3975, 255},
    {"frmUser_5", "skinButton2", -1, 720, 960, 1695, 495},
    {"frmUser_5", "skinButton1", -1, 720, 1920, 0, 0, false},
    {"frmUser_5", "skinButton3", -1, 720, 2880, 0, 0, false},
    {"frmUser_5", "UsrM", -1, 2640, 3000, 855, 300},
    {"frmUser_5", "skinButton4", -1, 720, 3840, 0, 0, false},
    {"frmLogin", "imgKey", -1, 120, 120, 600, 705},
    {"frmLogin", "lblUser", -1, 960, 180, 0, 0, false},
    {"frmLogin", "TxtUser", -1, 1680, 120, 2295, 300},
    {"frmLogin", "lblPws", -1, 960, 540, 0, 0, false},
    {"frmLogin", "txtPws", -1, 1680, 480, 2295, 300},
    {"frmLogin", "skbOK", -1, 1680, 840, 855, 375},
    {"frmLogin", "skbCancel", -1, 3000, 840, 975, 375},
    {"frmUser", "Label1", -1, 240, 420, 0, 0, false},
    {"frmUser", "UsrUserName", -1, 1440, 360, 1695, 300},
    {"frmUser", "Label2", -1, 240, 860, 0, 0, false},
    {"frmUser", "txtPws1", 0, 1440, 800, 1695, 300},
    {"frmUser", "Label3", -1, 240, 1300, 0, 0, false},
    {"frmUser", "txtPws1", 1, 1440, 1240, 1695, 300},
    {"frmUser", "Label4", -1, 240, 1740, 0, 0, false},
    {"frmUser", "ComUserLevel", -1, 1440, 1680, 1695, 300},
    {"frmUser", "lblLabel1", -1, 3840, 600, 4815, 1575},
    {"frmUser", "skbAddUser", -1, 240, 2160, 735, 300},
    {"frmUser", "skbDel", -1, 1215, 2160, 735, 300},
    {"frmUser", "skbCancel", -1, 2190, 2160, 735, 300},
    {"frmUser", "Label5", -1, 240, 2520, 0, 0, false},
    {"frmUser", "dgUser", -1, 240, 2880, 8535, 3375},
    {"frmMember", "frabaseInfo", -1, 120, 0, 5415, 2535},
    {"frmMember", "UsrText1", -1, 960, 240, 4335, 300},
    {"frmMember", "UsrText6", -1, 960, 600, 4335, 300},
    {"frmMember", "UsrText5", -1, 960, 960, 4335, 300},
    {"frmMember", "usrCombo4", -1, 960, 1320, 1695, 300},
    {"frmMember", "Label5", -1, 2880, 1440, 0, 0, false},   // "年  龄"
    {"frmMember", "UsrText2", -1, 3600, 1320, 1695, 300},
    {"frmMember", "UsrText3", -1, 960, 1680, 4335, 300},
    {"frmMember", "UsrText7", -1, 960, 2040, 4335, 300},
    {"frmMember", "fracomInfo", -1, 5760, 0, 5295, 1335},
    {"frmMember", "UsrText10", -1, 1080, 240, 4095, 300},
    {"frmMember", "UsrText11", -1, 1080, 600, 4095, 300},
    {"frmMember", "UsrText4", -1, 1080, 960, 4095, 300},
    {"frmMember", "Label11", -1, 5760, 1440, 0, 0, false},   // "备注信息"
    {"frmMember", "Text1", -1, 5760, 1680, 3135, 1215},
    {"frmMember", "Label12", -1, 9120, 1440, 0, 0, false},   // "账户余额:"
    {"frmMember", "lblCur", -1, 9120, 1680, 0, 0, false},
    {"frmMember", "skinButton1", -1, 9000, 2040, 2055, 375},
    {"frmMember", "skinButton2", -1, 9000, 2520, 2055, 375},
    {"frmMember", "usrBar1", -1, 120, 2640, 0, 0, false},
    {"frmFind", "Label1", -1, 120, 195, 0, 0, false},
    {"frmFind", "UsrText1", -1, 720, 75, 3495, 300},
    {"frmFind", "OptOp", 0, 4320, 120, 855, 255},
    {"frmFind", "OptOp", 1, 5280, 120, 855, 255},
    {"frmFind", "OptOp", 2, 6240, 120, 855, 255},
    {"frmFind", "cmdFind", -1, 7200, 75, 1095, 300},
    {"frmFind", "cmdAll", -1, 8520, 75, 1095, 300},
    {"frmFind", "Label2", -1, 120, 480, 0, 0, false},
    {"frmFind", "dg", -1, 120, 720, 9495, 5415},
    {"frmIntoAccount", "Text1", -1, 1560, 240, 2415, 300},
    {"frmIntoAccount", "DG", -1, 360, 720, 3135, 4455},
    {"frmUserChangeWsp", "Text1", -1, 1440, 120, 2415, 300},
    {"frmUserChangeWsp", "DG", -1, 240, 600, 3615, 1575},
    {"frmAccountDetail", "skinButton1", -1, 0, 0, 1695, 345},
    {"frmAbout", "lblVersion", -1, 3240, 360, 3885, 225},
    {"frmAbout", "lblTitle", -1, 3240, 600, 3885, 480},
    {"frmAbout", "lblUrl", -1, 360, 360, 0, 0, false},
    {"frmAbout", "lblDescription", -1, 120, 1200, 3645, 450},
    {"frmAbout", "cmdOK", -1, 3960, 1320, 1500, 345},
    {"frmAbout", "cmdSysInfo", -1, 3960, 2040, 1485, 345},
    {"frmAbout", "lblDisclaimer", -1, 120, 2040, 3855, 1305},
    {"usrBar", "skbAddNew", -1, 0, 0, 735, 300},
    {"usrBar", "skbEdit", -1, 840, 0, 735, 300},
    {"usrBar", "skbDelData", -1, 1680, 0, 735, 300},
    {"usrBar", "skbSave", -1, 2520, 0, 735, 300},
    {"usrBar", "skbCancel", -1, 3360, 0, 735, 300},
    {"usrBar", "skbClose", -1, 4200, 0, 735, 300},
};

// The table's control that holds `widget` (itself, or the nearest ancestor
// below `root` that the table names).
QString controlKeyOf(QWidget *widget, QWidget *root, const LayoutTable &layout)
{
    // The walk goes upwards from the widget, so the innermost named control wins: the edit field
    // inside an input box gives the key of the input box, not that of the frame around both. A
    // null widget skips the loop and gives "<outside: none>".
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        for (const ControlPlace &place : layout.places()) {
            if (controlsFor(root, place).contains(w))
                return place.key();
        }
        // The root is compared with the table before the walk stops, so a root with a row of its
        // own yields its key. Above the root nothing is searched, which keeps the main menu's
        // controls from being taken for a panel's.
        if (w == root)
            break;
    }
    return QStringLiteral("<outside: %1>").arg(widget ? widget->metaObject()->className() : "none");
}

// Whether Tab stops in `control`: it, or a part of it that is no control of
// its own in the table, takes the focus by Tab.
bool takesTab(QWidget *control, QWidget *root, const LayoutTable &layout)
{
    // Of a group of option buttons only the chosen one is a stop; the arrow
    // keys move within the group.
    if (auto *option = qobject_cast<QAbstractButton *>(control); option && option->group()
        && option->group()->exclusive() && option->group()->checkedButton() && !option->isChecked())
        return false;
    // A descendant belongs to the control only if both resolve to the same key. A child with its
    // own row, such as an input box inside a frame, is left out and judged when its own row comes
    // up; otherwise the frame would count as a stop as well.
    QList<QWidget *> parts{control};
    for (QWidget *child : control->findChildren<QWidget *>()) {
        if (controlKeyOf(child, root, layout) == controlKeyOf(control, root, layout))
            parts.append(child);
    }
    for (QWidget *part : parts) {
        // Visibility is asked relative to the window, so it depends on the part and its parents
        // below the window. A widget with a focus proxy hands the focus on and is not counted
        // itself; the proxy counts if it is among the parts.
        if ((part->focusPolicy() & Qt::TabFocus) && part->isEnabled() && part->isVisibleTo(control->window())
            && !part->focusProxy())
            return true;
    }
    return false;
}

} // namespace

// Three data-driven tests: real windows against their tables, the tables against the typed design,
// and the Tab order in real windows. Each _data function supplies the rows of the test it is named
// after, and each row runs with its own init() and cleanup().
class tst_Layouts final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void controlsStandWhereTheTableSays_data();
    void controlsStandWhereTheTableSays();
    void tableHoldsThePlacesOfTheDesign_data();
    void tableHoldsThePlacesOfTheDesign();
    void tabFollowsTheTable_data();
    void tabFollowsTheTable();

private:
    // Not a slot, so Qt Test does not run it as a test.
    OpenedWindow open(const WindowKind &kind);

    // Both stay null in the design test, where init() returns early; the resets in cleanup() then
    // do nothing.
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<MessageRecorder> m_messages;
};

void tst_Layouts::init()
{
    // The design's places are compared with the tables alone.
    if (qstrcmp(QTest::currentTestFunction(), "tableHoldsThePlacesOfTheDesign") == 0)
        return;
    // The program folder and its database come first, because the calls below write into that
    // database.
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    AddMember(QStringLiteral("622200000000001"), QStringLiteral("123456"));
    AddMember(QStringLiteral("622200000000002"), QStringLiteral("654321"), QStringLiteral("李四"));
    AddLedgerRow(QStringLiteral("622200000000001"), Money::fromYuan(100), 0);
    AddOperator(QStringLiteral("admin"), QStringLiteral("Secret1"), 1);
    AddOperator(QStringLiteral("clerk"), QStringLiteral("pw2"), 2);
    // The windows are built directly, without a login step, so the session values are set by hand.
    // They agree with the rows above: the card is the first member, and the operator is admin with
    // level 1.
    CurrentCardID = QStringLiteral("622200000000001");
    CurrentLogInCount = QStringLiteral("1");
    OperatorName = QStringLiteral("admin");
    OperatorLevel = QStringLiteral("1");
    m_messages = std::make_unique<MessageRecorder>();
}

void tst_Layouts::cleanup()
{
    // Windows go before the message recorder and the folder, so that none of them outlives the
    // database it was opened on.
    DeleteTopLevelWindows();
    // An object given to deleteLater() is destroyed only when its DeferredDelete event is
    // delivered. No event loop is running at this point, so the events are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_messages.reset();
    m_folder.reset();
    ResetOperatorSession();
}

OpenedWindow tst_Layouts::open(const WindowKind &kind)
{
    OpenedWindow opened = kind.open();
    // A window that is not exposed in time yields an empty result, so the caller's check of root
    // fails. Without the wait, geometry and focus could be read before the window system has shown
    // the window.
    if (opened.top && !QTest::qWaitForWindowExposed(opened.top))
        return {};
    return opened;
}

void tst_Layouts::controlsStandWhereTheTableSays_data()
{
    QTest::addColumn<QString>("window");
    // The row carries the name and not the WindowKind, which has not been registered as a test
    // data type; the test finds the kind again by name.
    for (const WindowKind &kind : windowKinds())
        QTest::newRow(kind.name) << QString::fromLatin1(kind.name);
}

// Checks in both directions: first that each row of the table has exactly one control at its
// place, then that the window holds no control without a row. The first pass collects the controls
// that the second one compares with.
void tst_Layouts::controlsStandWhereTheTableSays()
{
    QFETCH(QString, window);
    const WindowKind *kind = kindNamed(window);
    QVERIFY(kind);
    const LayoutTable &layout = kind->layout();
    const OpenedWindow opened = open(*kind);
    QVERIFY(opened.root);

    QList<QWidget *> placed;
    for (const ControlPlace &place : layout.places()) {
        const QList<QWidget *> found = controlsFor(opened.root, place);
        // No match means a row whose control was not built or is named differently; two matches
        // mean a name and index used twice. Either way the geometry below would have nothing
        // definite to compare.
        QVERIFY2(found.size() == 1, qPrintable(QStringLiteral("%1: %2 found %3 times")
                                                   .arg(window, place.key()).arg(found.size())));
        QWidget *control = found.first();
        placed.append(control);
        const QRect actual = control->geometry();
        // The expected place goes through the twips conversion of TwipsRect(), so the comparison
        // below is exact to the pixel, with no tolerance for rounding.
        const QRect expected = TwipsRect(place.x, place.y, place.width, place.height);
        const QString what = QStringLiteral("%1: %2 stands at %3 px, its row says %4 twips (%5 px)")
                                 .arg(window, place.key(), twipsText(actual), twipsText(place.twips()),
                                      twipsText(expected));
        switch (place.sizing) {
        case ControlPlace::Sizing::Fixed:
            QVERIFY2(actual == expected, qPrintable(what));
            break;
        case ControlPlace::Sizing::OwnSize:
            // The size of such a control comes from the control itself, for instance from its text
            // and font, so only the corner is fixed by the table.
            QVERIFY2(actual.topLeft() == expected.topLeft(), qPrintable(what));
            break;
        case ControlPlace::Sizing::ByWindow:
            break;   // the window's resizing rule has its own tests
        }
    }

    // Nothing stands in the window that its table does not name: every child
    // of the window, and of every control that holds controls of the table,
    // is in the table.
    QList<QWidget *> holders{opened.root};
    // A parent with several placed children is added once for each of them, which only repeats its
    // check. Controls that hold no placed control are not searched, so the inner parts of an input
    // box or a grid need no rows.
    for (QWidget *control : placed) {
        if (control->parentWidget() && placed.contains(control->parentWidget()))
            holders.append(control->parentWidget());
    }
    for (QWidget *holder : std::as_const(holders)) {
        for (QWidget *child : holder->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            // A dialog or popup can have a holder as its parent and still be a window of its own;
            // it has no place inside the holder.
            if (child->isWindow())
                continue;
            QVERIFY2(placed.contains(child),
                     qPrintable(QStringLiteral("%1: %2 \"%3\" in %4 has no row in the table")
                                    .arg(window, QLatin1String(child->metaObject()->className()), child->objectName(),
                                         holder->objectName())));
        }
    }
}

void tst_Layouts::tableHoldsThePlacesOfTheDesign_data()
{
    QTest::addColumn<int>("row");
    for (int i = 0; i < int(std::size(kDesign)); ++i) {
        const DesignPlace &d = kDesign[i];
        // The index is added to the tag for control arrays only, giving "frmMain cmdAction(2)" but
        // "frmMain cmdPrint", so the members of an array can be told apart in the results.
        const QString name = d.index < 0 ? QString::fromUtf8(d.control)
                                         : QStringLiteral("%1(%2)").arg(QString::fromUtf8(d.control)).arg(d.index);
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(d.window), name))) << i;
    }
}

// Opens no window: it only reads the table, which is why init() can skip the database for it.
void tst_Layouts::tableHoldsThePlacesOfTheDesign()
{
    QFETCH(int, row);
    const DesignPlace &design = kDesign[row];
    const WindowKind *kind = kindNamed(QLatin1String(design.window));
    QVERIFY(kind);
    const ControlPlace &place = kind->layout()(design.control, design.index);
    // A row with place 0,0 and no size states no position at all. For frmUser_1's skbIsLb only the
    // lookup above is done. The toolbar's skbAddNew is also at 0,0 but has a size, so its zeros
    // are compared.
    if (design.x != 0 || design.y != 0 || design.size) {
        QCOMPARE(place.x, design.x);
        QCOMPARE(place.y, design.y);
    }
    if (design.size) {
        QCOMPARE(place.width, design.width);
        QCOMPARE(place.height, design.height);
        // A size in the design makes sense only if the control really keeps it, so such a row must
        // not be sized by its content or by the window.
        QCOMPARE(place.sizing, ControlPlace::Sizing::Fixed);
    }
}

void tst_Layouts::tabFollowsTheTable_data()
{
    QTest::addColumn<QString>("window");
    for (const WindowKind &kind : windowKinds()) {
        if (qstrcmp(kind.name, "usrBar") != 0)   // a part of the member window
            QTest::newRow(kind.name) << QString::fromLatin1(kind.name);
    }
}

// Works out the expected list of stops, puts the focus on the first, then presses Tab and records
// which control of the table holds the focus each time. The two lists must be equal.
void tst_Layouts::tabFollowsTheTable()
{
    QFETCH(QString, window);
    const WindowKind *kind = kindNamed(window);
    QVERIFY(kind);
    const LayoutTable &layout = kind->layout();
    const OpenedWindow opened = open(*kind);
    QVERIFY(opened.root);
    opened.top->activateWindow();
    // QApplication::focusWidget() gives a widget only while a window of the program is active, so
    // the focus checks below depend on this wait.
    QVERIFY(QTest::qWaitForWindowActive(opened.top));

    // The stops in the order the table names them, or in its rows.
    QStringList expected = layout.tabOrder();
    // An order stated by the table is taken as it is. Without one, the rows are followed from top
    // to bottom and those that do not accept Tab, such as labels, are dropped. The root is dropped
    // too, since it is the surface and not a stop.
    if (expected.isEmpty()) {
        for (const ControlPlace &place : layout.places()) {
            const QList<QWidget *> found = controlsFor(opened.root, place);
            if (found.size() == 1 && found.first() != opened.root && takesTab(found.first(), opened.root, layout))
                expected.append(place.key());
        }
    }
    // Also protects expected.first() below, which must not be called on an empty list.
    QVERIFY2(!expected.isEmpty(), qPrintable(window));

    // The expected list holds keys only, so the place behind the first key is looked up again to
    // reach its widget.
    const ControlPlace *first = nullptr;
    for (const ControlPlace &place : layout.places()) {
        if (place.key() == expected.first())
            first = &place;
    }
    QVERIFY(first);
    QWidget *start = controlsFor(opened.root, *first).first();
    QWidget *target = start;
    // A control made of several widgets may not take the focus itself. Then its first enabled and
    // visible part that accepts Tab is used. If there is none, the target stays the control and
    // the focus check below decides.
    if (!((target->focusPolicy() & Qt::TabFocus) && target->isEnabled())) {
        for (QWidget *part : start->findChildren<QWidget *>()) {
            if ((part->focusPolicy() & Qt::TabFocus) && part->isEnabled() && part->isVisibleTo(opened.top)) {
                target = part;
                break;
            }
        }
    }
    target->setFocus(Qt::TabFocusReason);
    // The focus may arrive a little later, so the check is retried. It may rest on the control or
    // on a part inside it.
    QTRY_VERIFY(start == QApplication::focusWidget() || start->isAncestorOf(QApplication::focusWidget()));

    // Tab from stop to stop; a control with several stops of its own (the
    // record toolbar) counts once. A panel is left for the main menu's keys
    // after its last stop; a window comes round to its first one again.
    const bool panel = opened.root != opened.top;
    QStringList visited{expected.first()};
    bool through = false;   // came round, or left the panel
    // The limit ends a walk that never comes round, for example one that circles between two later
    // stops. The flag then stays false and the last check fails.
    for (int press = 0; press < 60 && !through; ++press) {
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        // The key goes to whichever widget has the focus, as it does from a keyboard. A widget
        // that uses Tab for itself therefore keeps the focus and is noticed.
        QTest::keyClick(focused, Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        QVERIFY2(now, qPrintable(QStringLiteral("%1: no focus after Tab from %2").arg(window, visited.last())));
        const QString key = controlKeyOf(now, opened.root, layout);
        // With stops A, B, C where B has two inner stops, the keys after A are B, B, C and visited
        // becomes A, B, C. In a window the next key is A again, which ends the walk and is not
        // added; in a panel the walk ends as soon as the focus is outside the root.
        if (panel ? !opened.root->isAncestorOf(now) : key == expected.first())
            through = true;
        else if (key != visited.last())
            visited.append(key);
    }
    // Shows a stop that was left out, added or reached in the wrong order. A widget without a row
    // appears as "<outside: ...>" with its class name.
    QCOMPARE(visited, expected);
    // Not held anywhere on the way (Tab walking the cells of a grid or typed
    // into a text box as a character).
    QVERIFY2(through, qPrintable(QStringLiteral("%1: Tab stays in %2").arg(window, visited.last())));
}

QTEST_MAIN(tst_Layouts)
#include "tst_layouts.moc"
