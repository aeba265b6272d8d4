#include "data/DbError.h"

QString DbFailureExplanation(DbFailure failure)
{
    switch (failure) {
    case DbFailure::Unknown:
    case DbFailure::OutOfRange:
        return {};
    case DbFailure::Busy:
        return QStringLiteral("数据库正被其他终端或程序占用（忙或已锁定），等候之后仍未轮到本次操作，请稍后再试。");
    case DbFailure::LockTimeout:
        return QStringLiteral("要修改的记录正被其他终端锁定，等候超时，请稍后再试。");
    case DbFailure::DiskFull:
        return QStringLiteral("存放数据库的磁盘已满，无法写入，请腾出磁盘空间后再试。");
    case DbFailure::ReadOnly:
        return QStringLiteral("数据库文件或它所在的磁盘只允许读取，无法写入，请检查文件和文件夹的权限。");
    case DbFailure::Unreadable:
        return QStringLiteral("没有读取数据库文件的权限，请检查文件和它所在文件夹的权限。");
    case DbFailure::NotADatabase:
        return QStringLiteral("数据库文件已损坏，或者不是数据库文件。");
    case DbFailure::FileGone:
        return QStringLiteral("数据库文件已被删除、移动或无法打开。");
    case DbFailure::DiskError:
        return QStringLiteral("读写数据库文件时磁盘出错。");
    case DbFailure::ConnectionLost:
        return QStringLiteral("与数据库服务器的连接已中断，请检查网络和服务器后再试。");
    }
    return {};
}

QString DbFailureMessage(DbFailure failure, const QString &engineText)
{
    QString explanation = DbFailureExplanation(failure);
    if (explanation.isEmpty())
        explanation = QStringLiteral("数据库报告了错误。");
    // One line: a server's text may span several.
    const QString text = engineText.simplified();
    // Text of nothing but whitespace is empty by now and would leave bare brackets.
    if (text.isEmpty())
        return explanation;
    return explanation + QStringLiteral("（") + text + QStringLiteral("）");
}

DbError UnwrittenChange(const QString &what, int rows, int expected)
{
    // The kind stays Unknown, so isBusy() is false for this error.
    return DbError(QStringLiteral("%1：数据库报告改动了 %2 行，应为 %3 行。").arg(what).arg(rows).arg(expected));
}
