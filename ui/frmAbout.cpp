#include "ui/frmAbout.h"

#include "data/Platform.h"
#include "data/files/modFrmConfig.h"
#include "ui/Fonts.h"
#include "ui/Layout.h"
#include "ui/Messages.h"
#include "ui/TightLabel.h"
#include "ui/Twips.h"

#include <QCursor>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPixmap>
#include <QPushButton>
#include <QStandardPaths>

namespace {

QLabel *addLabel(QWidget *parent, const ControlPlace &place, const QString &text, bool tight = false)
{
    QLabel *label = tight ? new TightLabel(text, parent) : new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place(label, place);
    return label;
}

void makeBlack(QLabel *label)
{
    // palette() is read-only, so a copy is changed and set back; the other colour roles stay as
    // they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
}

// The author label's own pointer: a small hand with a pen nib.
QCursor authorCursor()
{
    QPixmap pixmap(24, 24);
    // A new pixmap's pixels are undefined until filled, so without this the area around the nib
    // could show anything.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF nib;
    nib << QPointF(2, 2) << QPointF(9, 5) << QPointF(20, 16) << QPointF(16, 20) << QPointF(5, 9);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(40, 90, 170));
    p.drawPolygon(nib);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(7, 7), 1.5, 1.5);
    p.end();
    // The hot spot (2, 2) is the nib's first corner, so a click lands at the tip.
    return QCursor(pixmap, 2, 2);
}

} // namespace

QString AboutVersionText()
{
    return QStringLiteral("版本 %1.%2.%3").arg(CORVAN_VERSION_MAJOR).arg(CORVAN_VERSION_MINOR).arg(CORVAN_VERSION_PATCH);
}

const LayoutTable &frmAbout::Layout()
{
    static const LayoutTable table{
        {"lblVersion", -1, 3240, 360, 3885, 225},
        {"lblTitle", -1, 3240, 600, 3885, 480},
        {"lblUrl", -1, 360, 360, 990, 180, ControlPlace::Sizing::OwnSize},   // sized to its text
        {"lblDescription", -1, 120, 1200, 3645, 450},
        {"cmdOK", -1, 3960, 1320, 1500, 345},
        {"cmdSysInfo", -1, 3960, 2040, 1485, 345},
        {"lblDisclaimer", -1, 120, 2040, 3855, 1305},
    };
    return table;
}

frmAbout::frmAbout(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("关于我的应用程序"));
    // CustomizeWindowHint drops the default title-bar buttons, which leaves just the hints listed
    // here: no minimize or maximize button on a window that cannot be resized.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(TwipsSize(5460, 3420));

    const LayoutTable &at = Layout();
    m_lblVersion = addLabel(this, at("lblVersion"), QStringLiteral("版本"));
    m_lblTitle = addLabel(this, at("lblTitle"), QStringLiteral("应用程序标题"));
    m_lblTitle->setFont(MakeFont(QStringLiteral("宋体"), 15, true));
    makeBlack(m_lblTitle);

    QLabel *url = addLabel(this, at("lblUrl"), QStringLiteral("Corvan 开发组"));
    url->setCursor(authorCursor());

    QLabel *description =
        addLabel(this, at("lblDescription"), QStringLiteral("应用程序描述:\n\t基于 Qt 6 与 C++20 开发"), true);
    makeBlack(description);

    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    Place(ok, at("cmdOK"));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *sysInfo = new QPushButton(QStringLiteral("系统信息(&S)..."), this);
    Place(sysInfo, at("cmdSysInfo"));
    // With auto-default off, this button does not become the dialog's default when it gets the
    // focus, so OK keeps that role.
    sysInfo->setAutoDefault(false);
    // The result is dropped because StartSysInfo reports a failure to the user itself.
    connect(sysInfo, &QPushButton::clicked, this, [] { StartSysInfo(); });

    QLabel *disclaimer = addLabel(
        this, at("lblDisclaimer"),
        QStringLiteral("警告: ...\n"
                       "\t系统出问题,请联系作者,请定期做好数据的备份工作,防止意外发生,由于误操作导致的数据丢失等一切后果,作者概不负责!\n"
                       "系统将继续完善升级,根据用户需要达到最方便的使用功能!\n"
                       "系统的详细操作请查看 帮助演示"),
        true);
    disclaimer->setWordWrap(true);
    makeBlack(disclaimer);

    // Loading: the title and the version of this build.
    setWindowTitle(QStringLiteral("关于 ") + QLatin1String(kApplicationTitle));
    m_lblVersion->setText(AboutVersionText());
    m_lblTitle->setText(QLatin1String(kApplicationTitle));
    ok->setFocus();
}

frmAbout::~frmAbout() = default;

void frmAbout::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    // The etched rule: a grey line over a two-pixel white one.
    QPainter p(this);
    // 1920 twips falls between the bottom of cmdOK (1320 + 345 = 1665) and the top of the lower
    // controls (2040). The right end, 5680, lies beyond the dialog's width of 5460, so the rule is
    // clipped at the edge.
    const int y = TwipsToPixels(1920);
    const int x1 = TwipsToPixels(120);
    const int x2 = TwipsToPixels(5680);
    p.setPen(QPen(QColor(128, 128, 128), 1));
    p.drawLine(x1, y, x2, y);
    // A QRect made from two points includes both corners, so y + 1 to y + 2 is two rows: with y =
    // 128, rows 129 and 130.
    p.fillRect(QRect(QPoint(x1, y + 1), QPoint(x2, y + 2)), Qt::white);
}

QStringList SysInfoCandidates()
{
    return {QStringLiteral("hardinfo"), QStringLiteral("gnome-system-monitor"), QStringLiteral("ksysguard"),
            QStringLiteral("xfce4-taskmanager"), QStringLiteral("lxtask")};
}

QString FindSysInfoProgram()
{
    // A configured program wins without a check that it exists. If it cannot be started, the
    // candidates are not tried and StartSysInfo shows its message. A value of blanks alone counts
    // as unset.
    const QString configured = ReadSetting(QStringLiteral("SysInfoPath")).trimmed();
    if (!configured.isEmpty())
        return configured;
    for (const QString &name : SysInfoCandidates()) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

bool StartSysInfo()
{
    const QString program = FindSysInfoProgram();
    // The empty test comes first, so StartProgram is not called without a program; both failures
    // end in the same message box.
    if (!program.isEmpty() && Platform::StartProgram(program))
        return true;
    ShowMessageBox(QStringLiteral("此时系统信息不可用"), kMsgOkOnly, QLatin1String(kApplicationTitle));
    return false;
}
