// The toolkit's standard dialogs speak simplified Chinese whatever the locale:
// every text of the input box, the message boxes, the print, page set-up and
// print-preview dialogs and the file dialogs (titles, labels, buttons, list
// entries, tool tips, menu entries, column headers, the kinds of the files
// listed) is checked, and a text in English fails the test with the dialog
// and the text named.

#include "ui/ToolkitTranslations.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Latin words that may stand in a toolkit text without Chinese around them:
// units of length and the "x" of a paper size ("10 x 11 in").
const QStringList kUnitWords = {QStringLiteral("x"), QStringLiteral("in"), QStringLiteral("mm"),
                                QStringLiteral("cm"), QStringLiteral("pt")};

bool hasChinese(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

// English: a text without any Chinese that holds a Latin word other than a
// code in capitals (A4, JIS B5, PDF) or a unit. Chinese texts may carry the
// English name of a paper size in brackets ("美国信纸 (Letter)").
bool isEnglish(const QString &text)
{
    if (hasChinese(text))
        return false;
    static const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QString w = it.next().captured();
        if (w != w.toUpper() && !kUnitWords.contains(w))
            return true;
    }
    return false;
}

void addMenuTexts(const QMenu *menu, QStringList &texts)
{
    for (const QAction *action : menu->actions()) {
        texts << action->text() << action->toolTip();
        if (action->menu())
            addMenuTexts(action->menu(), texts);
    }
}

void addViewTexts(const QAbstractItemView *view, QStringList &texts)
{
    const QAbstractItemModel *model = view->model();
    if (!model)
        return;
    for (int c = 0; c < model->columnCount(); ++c)
        texts << model->headerData(c, Qt::Horizontal).toString();
}

// Every text the dialog can show: window titles, labels, buttons, group and
// tab titles, list entries, placeholders, tool tips and what's-this texts,
// actions (tool bars, menus) and column headers, of hidden parts too.
QStringList dialogTexts(QWidget *dialog)
{
    QStringList texts{dialog->windowTitle(), dialog->toolTip()};
    QList<QWidget *> widgets = dialog->findChildren<QWidget *>();
    widgets.prepend(dialog);
    for (QWidget *w : std::as_const(widgets)) {
        texts << w->windowTitle() << w->toolTip() << w->whatsThis() << w->statusTip();
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            texts << b->text();
        if (auto *l = qobject_cast<QLabel *>(w))
            texts << l->text();
        if (auto *g = qobject_cast<QGroupBox *>(w))
            texts << g->title();
        if (auto *t = qobject_cast<QTabWidget *>(w)) {
            for (int i = 0; i < t->count(); ++i)
                texts << t->tabText(i) << t->tabToolTip(i);
        }
        if (auto *c = qobject_cast<QComboBox *>(w)) {
            for (int i = 0; i < c->count(); ++i) {
                // A folder in the file dialog's look-in list is a path, not a text.
                if (!c->itemText(i).startsWith(QLatin1Char('/')))
                    texts << c->itemText(i);
            }
        }
        if (auto *e = qobject_cast<QLineEdit *>(w)) {
            texts << e->placeholderText();
            const std::unique_ptr<QMenu> menu(e->createStandardContextMenu());
            addMenuTexts(menu.get(), texts);
        }
        if (auto *v = qobject_cast<QAbstractItemView *>(w))
            addViewTexts(v, texts);
        if (auto *m = qobject_cast<QMenu *>(w))
            addMenuTexts(m, texts);
        for (const QAction *a : w->actions())
            texts << a->text() << a->toolTip() << a->iconText();
    }
    // The kind column of the file dialog's list ("文件夹", "纯文本文档"); the
    // names are the files' own, sizes and dates follow the system locale.
    const auto *files = qobject_cast<QFileDialog *>(dialog) ? dialog->findChild<QFileSystemModel *>() : nullptr;
    if (files) {
        const QModelIndex folder = files->index(files->rootPath());
        for (int row = 0; row < files->rowCount(folder); ++row)
            texts << files->index(row, 2, folder).data().toString();
    }
    texts.removeAll(QString());
    texts.removeDuplicates();
    return texts;
}

// The file dialog fills its list from a thread of its own.
bool waitForFileList(QWidget *dialog, int entries)
{
    const auto *files = qobject_cast<QFileDialog *>(dialog) ? dialog->findChild<QFileSystemModel *>() : nullptr;
    if (!files)
        return true;
    for (int i = 0; i < 100; ++i) {
        if (files->rowCount(files->index(files->rootPath())) >= entries)
            return true;
        QTest::qWait(20);
    }
    return false;
}

} // namespace

class tst_ToolkitChinese final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dialogs_data();
    void dialogs();
    void englishIsFound_data();
    void englishIsFound();

private:
    QTemporaryDir m_folder;
};

void tst_ToolkitChinese::initTestCase()
{
    // The user's locale plays no part.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY2(InstallToolkitTranslations(), qPrintable(ToolkitTranslationFile() + QStringLiteral(" is missing")));
    QVERIFY(m_folder.isValid());
    // What the file dialogs list: a folder and a text file.
    QVERIFY(QDir(m_folder.path()).mkdir(QStringLiteral("sub")));
    QFile text(m_folder.filePath(QStringLiteral("a.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("text\n");
}

using DialogMaker = std::function<QWidget *()>;
Q_DECLARE_METATYPE(DialogMaker)

// A dialog on a printer of its own, which goes with the dialog.
template <typename Dialog>
QWidget *printerDialog()
{
    auto *printer = new QPrinter;
    auto *dialog = new Dialog(printer);
    QObject::connect(dialog, &QObject::destroyed, [printer] { delete printer; });
    return dialog;
}

void tst_ToolkitChinese::dialogs_data()
{
    QTest::addColumn<DialogMaker>("make");
    QTest::addColumn<QString>("mustShow");  // a text the translated dialog holds

    QTest::newRow("input box") << DialogMaker([] {
        auto *d = new QInputDialog;
        d->setLabelText(QStringLiteral("位置"));
        return d;
    }) << QStringLiteral("取消");
    QTest::newRow("message box, every standard button") << DialogMaker([] {
        auto *m = new QMessageBox(QMessageBox::Question, QStringLiteral("标题"), QStringLiteral("内容"),
                                  QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No
                                      | QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore
                                      | QMessageBox::Close | QMessageBox::Save | QMessageBox::Discard
                                      | QMessageBox::Apply | QMessageBox::Reset | QMessageBox::Help);
        m->setDetailedText(QStringLiteral("详情"));
        return m;
    }) << QStringLiteral("显示详情...");
    QTest::newRow("print dialog") << DialogMaker(&printerDialog<QPrintDialog>) << QStringLiteral("打印");
    QTest::newRow("page set-up dialog") << DialogMaker(&printerDialog<QPageSetupDialog>) << QStringLiteral("页面设置");
    QTest::newRow("print preview") << DialogMaker(&printerDialog<QPrintPreviewDialog>) << QStringLiteral("下一页");
    const QString folder = m_folder.path();
    QTest::newRow("file dialog, open") << DialogMaker([folder] {
        auto *d = new QFileDialog(nullptr, QString(), folder);
        d->setOption(QFileDialog::DontUseNativeDialog);
        d->setFileMode(QFileDialog::ExistingFile);
        return d;
    }) << QStringLiteral("打开(&O)");
    QTest::newRow("file dialog, save") << DialogMaker([folder] {
        auto *d = new QFileDialog(nullptr, QString(), folder);
        d->setOption(QFileDialog::DontUseNativeDialog);
        d->setAcceptMode(QFileDialog::AcceptSave);
        return d;
    }) << QStringLiteral("新建文件夹");
}

void tst_ToolkitChinese::dialogs()
{
    QFETCH(DialogMaker, make);
    QFETCH(QString, mustShow);

    const std::unique_ptr<QWidget> dialog(make());
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    dialog->show();   // some dialogs fill their parts when first shown
    QCoreApplication::processEvents();
    QVERIFY(waitForFileList(dialog.get(), 2));
    const QStringList texts = dialogTexts(dialog.get());
    dialog->hide();

    QStringList english;
    for (const QString &text : texts) {
        if (isEnglish(text))
            english << text;
    }
    QVERIFY2(english.isEmpty(), qPrintable(QStringLiteral("English text: ") + english.join(QLatin1String(" | "))));
    QVERIFY2(texts.size() >= 3, qPrintable(texts.join(QLatin1String(" | "))));
    QVERIFY2(texts.contains(mustShow), qPrintable(texts.join(QLatin1String(" | "))));
}

// The check itself: English texts are found, codes, units and Chinese are not.
void tst_ToolkitChinese::englishIsFound_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("english");
    QTest::newRow("button") << "Cancel" << true;
    QTest::newRow("mnemonic") << "&Open" << true;
    QTest::newRow("tool tip") << "Next page" << true;
    QTest::newRow("capital word") << "OK then" << true;
    QTest::newRow("paper code") << "JIS B5" << false;
    QTest::newRow("paper size") << "10 x 11 in" << false;
    QTest::newRow("acronym") << "PDF" << false;
    QTest::newRow("percent") << "125%" << false;
    QTest::newRow("Chinese") << "打开(&O)" << false;
    QTest::newRow("Chinese with a gloss") << "美国信纸 (Letter)" << false;
}

void tst_ToolkitChinese::englishIsFound()
{
    QFETCH(QString, text);
    QFETCH(bool, english);
    QCOMPARE(isEnglish(text), english);
}

QTEST_MAIN(tst_ToolkitChinese)
#include "tst_toolkit_chinese.moc"
