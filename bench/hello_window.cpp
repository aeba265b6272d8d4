// The yardstick of the program's start: the smallest Qt Widgets program that
// shows a window, measured the same way (bench/startup.py, first_window).
//
//   hello_window                        one label, "Hello, world"
//   hello_window --start-screen-fonts   one label in each of the five faces
//                                        the start screen draws its texts in,
//                                        the same texts: what those fonts
//                                        alone cost a first window

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace {

QFont face(const char *family, double points, bool bold)
{
    QFont font(QString::fromLatin1(family));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--start-screen-fonts") {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        const auto add = [column](const QString &text, const QFont &font) {
            auto *label = new QLabel(text);
            label->setFont(font);
            column->addWidget(label);
        };
        add(QStringLiteral("VemoraATM"), face("Noto Sans CJK SC", 17, true));
        add(QStringLiteral("银行ATM系统演示程序"), face("Noto Serif CJK SC", 9, false));
        add(QStringLiteral("欢迎使用ATM自动存款机演示程序"), face("Noto Serif CJK SC", 12, true));
        add(QStringLiteral("  请插卡"), face("AR PL UKai CN", 15.75, true));
        add(QStringLiteral("插入磁卡 管理登录"), face("Noto Sans CJK SC", 9, false));
        window.show();
        return QApplication::exec();
    }
    QLabel hello(QStringLiteral("Hello, world"));
    hello.show();
    return QApplication::exec();
}
