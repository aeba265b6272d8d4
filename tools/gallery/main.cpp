// corvan-gallery: shows every SkinButton style (0..10) in each of its four
// states, input boxes with and without the focus, and a record toolbar.
//
//   corvan-gallery [--grab FILE] [--quit-after MS]
//
// Every Click of a button prints "Click <caption>" on standard output, so a
// script can check that an assistive tool's press action reached the button.

#include "data/session/SessionState.h"
#include "ui/Fonts.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/UsrText.h"
#include "ui/usrBar.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

// The button is sender and context object at once, so the connection ends with it. The caption is
// read at the time of the click, not when connecting.
void announceClicks(SkinButton *button)
{
    QObject::connect(button, &SkinButton::Click, button, [button] {
        std::printf("Click %s\n", qPrintable(button->Caption()));
        // Standard output is buffered in blocks when it goes to a pipe; without the flush a
        // waiting script would see the line only at exit.
        std::fflush(stdout);
    });
}

// Row 0 and column 0 hold the headings, so a style sits in row style + 1 and a state in the column
// of its own number: style 3, state 2 is at row 4, column 2, under the name "skbStyle3_2".
QWidget *buildStyles(QWidget *parent)
{
    auto *box = new QGroupBox(QStringLiteral("SkinButton Style 0..10 × ButtonState 1..4"), parent);
    auto *grid = new QGridLayout(box);
    const char *states[] = {"1 normal", "2 hover", "3 pressed", "4 disabled"};
    for (int s = 0; s < 4; ++s)
        grid->addWidget(new QLabel(QString::fromLatin1(states[s]), box), 0, s + 1, Qt::AlignCenter);
    for (int style = 0; style <= 10; ++style) {
        grid->addWidget(new QLabel(QStringLiteral("Style %1").arg(style), box), style + 1, 0);
        for (int state = 1; state <= 4; ++state) {
            auto *button = new SkinButton(box);
            button->setObjectName(QStringLiteral("skbStyle%1_%2").arg(style).arg(state));
            button->setStyle(style);
            button->setNonThemeStyle(0);
            button->setCaption(QStringLiteral("确定 %1").arg(style));
            button->setFont(MakeFont(QStringLiteral("Verdana"), 8.25));
            button->setFixedSize(TwipsSize(1410, 450));
            // Keeps the Tab key away from these 44 samples, so that it reaches the live buttons
            // and the inputs.
            button->setFocusPolicy(Qt::NoFocus);
            button->setForcedButtonState(state);
            grid->addWidget(button, style + 1, state);
        }
    }
    return box;
}

QWidget *buildLive(QWidget *parent)
{
    auto *box = new QGroupBox(QStringLiteral("Live buttons"), parent);
    auto *row = new QHBoxLayout(box);
    const struct {
        const char *name;
        const char16_t *caption;
        int style;
        int type;
    } buttons[] = {
        {"cmdGalleryPress", u"按我", 9, 0},
        {"cmdGalleryAmount", u"500", 4, 0},
        {"cmdGalleryToggle", u"开关", 9, 1},
    };
    for (const auto &spec : buttons) {
        auto *button = new SkinButton(box);
        button->setObjectName(QString::fromLatin1(spec.name));
        button->setStyle(spec.style);
        button->setButtonType(spec.type);
        button->setCaption(QString::fromUtf16(spec.caption));
        button->setFont(MakeFont(QStringLiteral("Verdana"), 8.25));
        button->setFixedSize(TwipsSize(1410, 495));
        announceClicks(button);
        row->addWidget(button);
    }
    // Left at its default style and font. It is announced like the others, so a press that got
    // through although the button is disabled would show in the output.
    auto *disabled = new SkinButton(box);
    disabled->setObjectName(QStringLiteral("cmdGalleryDisabled"));
    disabled->setCaption(QStringLiteral("禁用"));
    disabled->setFixedSize(TwipsSize(1410, 495));
    disabled->setEnabled(false);
    announceClicks(disabled);
    row->addWidget(disabled);
    // The stretch takes up the spare width and keeps the fixed-size buttons together at the left.
    row->addStretch();
    return box;
}

// `*focused` is read as well as written: the caller must set it to null, and the first input made
// is then stored there. The pointer stays owned by the box and lives only as long as that does.
QWidget *buildInputs(QWidget *parent, UsrText **focused)
{
    auto *box = new QGroupBox(QStringLiteral("UsrText"), parent);
    auto *grid = new QGridLayout(box);
    const struct {
        const char *name;
        const char16_t *label;
        const char16_t *text;
        bool number;
        bool password;
        int appearance;
        int alignment;
    } inputs[] = {
        {"UsrCard", u"卡号", u"6222020200112233", true, false, 1, 0},
        {"UsrPassword", u"密码", u"123456", true, true, 1, 0},
        {"UsrMoney", u"金额", u"1250.5", true, false, 0, 1},
        {"UsrName", u"姓名", u"张三", false, false, 1, 0},
    };
    int row = 0;
    for (const auto &spec : inputs) {
        auto *label = new QLabel(QString::fromUtf16(spec.label), box);
        auto *input = new UsrText(box);
        input->setObjectName(QString::fromLatin1(spec.name));
        input->setFont(SongFont(9));
        input->setText(QString::fromUtf16(spec.text));
        input->setIsNumber(spec.number);
        input->setIsPassword(spec.password);
        input->setAppearance(spec.appearance);
        input->setAlignment(spec.alignment);
        input->setFixedSize(TwipsSize(2415, 300));
        // A buddy is also what Qt tells assistive tools is the input's label.
        label->setBuddy(input);
        grid->addWidget(label, row, 0);
        grid->addWidget(input, row, 1);
        if (!*focused)
            *focused = input;
        ++row;
    }
    return box;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvan-gallery"));
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption grab(QStringLiteral("grab"), QStringLiteral("Save a picture of the window and quit."),
                            QStringLiteral("file"));
    QCommandLineOption quitAfter(QStringLiteral("quit-after"), QStringLiteral("Quit after this many milliseconds."),
                                 QStringLiteral("ms"));
    parser.addOption(grab);
    parser.addOption(quitAfter);
    // process() ends the program itself for --help and for options it cannot parse, so the code
    // below runs only with accepted ones.
    parser.process(app);

    // The toolbar's delete button asks for level 1.
    OperatorLevel = QStringLiteral("1");

    // Declared after `app`, so it is destroyed before it, as Qt requires of widgets. The boxes are
    // its children and go with it.
    QWidget window;
    window.setObjectName(QStringLiteral("frmGallery"));
    window.setWindowTitle(QStringLiteral("corvan-gallery"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(buildStyles(&window));
    layout->addWidget(buildLive(&window));
    UsrText *focused = nullptr;
    layout->addWidget(buildInputs(&window, &focused));
    auto *barBox = new QGroupBox(QStringLiteral("usrBar"), &window);
    auto *barLayout = new QHBoxLayout(barBox);
    auto *bar = new usrBar(barBox);
    bar->setObjectName(QStringLiteral("usrBar1"));
    barLayout->addWidget(bar);
    barLayout->addStretch();
    // findChildren() searches all levels below the bar, so buttons nested in inner widgets are
    // announced too.
    for (SkinButton *button : bar->findChildren<SkinButton *>())
        announceClicks(button);
    layout->addWidget(barBox);

    window.show();
    window.activateWindow();
    // Comes after show() and activateWindow(), since keyboard focus takes effect only in a
    // visible, active window.
    if (focused)
        focused->SetFocus();

    if (parser.isSet(grab)) {
        const QString file = parser.value(grab);
        // The delay lets the event loop lay out and paint the window first. Capturing `window` by
        // reference works because it outlives app.exec(), and as the timer's context object it
        // would cancel the call if destroyed.
        QTimer::singleShot(300, &window, [&window, file] {
            const bool saved = window.grab().save(file);
            std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(file));
            std::fflush(stdout);
            QApplication::exit(saved ? 0 : 1);
        });
    }
    // Independent of the picture's timer: whichever fires first ends the program, so with
    // --quit-after 100 the picture due at 300 ms is not taken. Text that is no number counts as 0.
    if (parser.isSet(quitAfter))
        QTimer::singleShot(parser.value(quitAfter).toInt(), &app, &QApplication::quit);
    return app.exec();
}
