#include "ui/PlatformGui.h"

#include "ui/modFunction.h"

#include "data/Money.h"
#include "data/Platform.h"
#include "data/StoredDate.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTextTableFormat>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace {

const char *const kXlsxMime = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

QWidget *dialogParent()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

std::optional<QString> askLocation(const QString &prompt, const QString &title, const QString &prefill)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(dialogParent(), title, prompt, QLineEdit::Normal, prefill, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

bool showPrintablePreview(const QString &xlsxPath, const QList<QVariantList> &rows)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    QTextDocument *document = BuildRecordsDocument(rows);
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QFileInfo(xlsxPath).completeBaseName());
    QPrintPreviewDialog preview(&printer, dialogParent());
    preview.setWindowTitle(QFileInfo(xlsxPath).fileName());
    document->setParent(&preview);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, document,
                     [document](QPrinter *target) { document->print(target); });
    preview.exec();
    return true;
}

bool openSpreadsheet(const QString &xlsxPath, const QList<QVariantList> &rows)
{
    if (DesktopCanOpenSpreadsheets() && QDesktopServices::openUrl(QUrl::fromLocalFile(xlsxPath)))
        return true;
    return showPrintablePreview(xlsxPath, rows);
}

bool startProgram(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

void endProgramNow(int exitCode)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
}

} // namespace

void InstallGuiPlatform()
{
    Platform::SetLocationPrompt(askLocation);
    Platform::SetLocationNotice([](const QString &text) { ShowMessage(text, kMsgInfo); });
    Platform::SetSpreadsheetOpener(openSpreadsheet);
    Platform::SetProgramStarter(startProgram);
    Platform::SetEndProgramHandler(endProgramNow);
}

bool DesktopCanOpenSpreadsheets()
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        return false;
    QProcess query;
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QString::fromLatin1(kXlsxMime)});
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return false;
    return !QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed().isEmpty();
}

QString RecordCellText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    if (value.metaType() == QMetaType::fromType<Money>())
        return value.value<Money>().toString();
    if (value.metaType() == QMetaType::fromType<QDateTime>())
        return value.toDateTime().toString(kStoredDateFormat);
    if (value.metaType() == QMetaType::fromType<QDate>())
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (value.metaType() == QMetaType::fromType<double>())
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

QTextDocument *BuildRecordsDocument(const QList<QVariantList> &rows)
{
    auto *document = new QTextDocument;
    qsizetype columns = 0;
    for (const QVariantList &row : rows)
        columns = std::max(columns, row.size());
    if (rows.isEmpty() || columns == 0)
        return document;

    QTextTableFormat format;
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorder(0.5);
    format.setCellPadding(2);
    format.setCellSpacing(0);
    format.setHeaderRowCount(0);
    QTextCursor cursor(document);
    QTextTable *table = cursor.insertTable(int(rows.size()), int(columns), format);
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantList &row = rows.at(r);
        for (int c = 0; c < row.size(); ++c)
            table->cellAt(r, c).firstCursorPosition().insertText(RecordCellText(row.at(c)));
    }
    return document;
}
