#include "data/session/FencedQuery.h"

#include "data/session/DatabaseWait.h"
#include "data/session/SideConnection.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThreadPool>

#include <chrono>
#include <future>

FencedAnswer AskAfterFence(const QString &location, const ServerSessionId &who, const QString &sql,
                           const QVariantList &values, int boundMs)
{
    FencedAnswer answer;
    const SideConnection connection(location, SideConnection::Access::Write, QStringLiteral("fenced"));
    answer.reason = connection.error();
    if (!connection.isOpen())
        return answer;
    const DatabaseEngine &engine = connection.engine();
    {
        QSqlDatabase db = connection.db();
        const SessionFence fence = engine.fenceSession(db, who, boundMs);
        const QString text = engine.statementText(sql);
        bool asked = false;
        if (const std::optional<ExecutedStatement> done = engine.execute(db, text, values)) {
            if (done->rows.error.isEmpty()) {
                asked = true;
                if (!done->rows.rows.isEmpty()) {
                    const PackedRow &first = done->rows.rows.constFirst();
                    QVariantList row;
                    for (int i = 0; i < first.size(); ++i)
                        row.append(first.value(i));
                    answer.row = row;
                }
            } else {
                answer.reason = done->rows.error;
            }
        } else {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (query.prepare(text)) {
                for (const QVariant &value : values)
                    query.addBindValue(value);
                if (query.exec()) {
                    asked = true;
                    if (query.next()) {
                        QVariantList row;
                        for (int i = 0; i < query.record().count(); ++i)
                            row.append(query.value(i));
                        answer.row = row;
                    }
                }
            }
            if (!asked)
                answer.reason = query.lastError().text();
            query = QSqlQuery();
        }
        // A row found stands only once it will outlive this server.
        if (asked && answer.row) {
            const QString notDurable = engine.confirmDurable(db, boundMs);
            if (!notDurable.isEmpty()) {
                asked = false;
                answer.row.reset();
                answer.reason = notDurable;
            }
        }
        if (asked) {
            switch (fence.state) {
            case SessionFence::State::Fenced:
                answer.state = FencedAnswer::State::Definitive;
                answer.reason.clear();
                break;
            case SessionFence::State::ReadOnly:
            case SessionFence::State::Unfenced:
                answer.state = FencedAnswer::State::PresentOnly;
                answer.reason = fence.reason;
                break;
            }
        }
    }
    return answer;
}

FencedAnswer AskAfterFenceWaiting(const QString &location, const ServerSessionId &who, const QString &sql,
                                  const QVariantList &values, int boundMs)
{
    auto promise = std::make_shared<std::promise<FencedAnswer>>();
    std::future<FencedAnswer> future = promise->get_future();
    QThreadPool::globalInstance()->start([promise, location, who, sql, values, boundMs] {
        promise->set_value(AskAfterFence(location, who, sql, values, boundMs));
    });
    const DatabaseWait::Scope wait;
    while (future.wait_for(std::chrono::milliseconds(25)) != std::future_status::ready)
        DatabaseWait::Waiting();
    return future.get();
}
