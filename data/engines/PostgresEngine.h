#pragma once
// The server engine: a PostgreSQL database shared by the terminals and counters
// of several machines. A check-then-post locks the cards it touches (advisory
// locks, in one fixed order), so postings on different cards run in parallel;
// every date comes from the server's clock, in the time zone the database was
// made with, so terminals whose clocks or zones differ agree on a card's day.

#include "data/engines/DatabaseEngine.h"

class PostgresDatabaseEngine final : public DatabaseEngine
{
public:
    QString name() const override;
    bool keepsDatabaseInFile() const override;
    QString displayLocation(const QString &location) const override;
    QString absoluteLocation(const QString &location) const override;
    QString shownInPrompt(const QString &location) const override;
    bool sameDatabase(const QString &a, const QString &b) const override;
    bool reopensLostSession() const override;

    LocationCheck checkLocation(const QString &location) const override;
    QString open(const QString &connectionName, const QString &location, bool create,
                 DbFailure *failure = nullptr) const override;
    QString openForReading(const QString &connectionName, const QString &location,
                           DbFailure *failure = nullptr) const override;
    QStringList beforeClose() const override;
    bool isConnectionLost(const QSqlDatabase &db) const override;
    ServerSessionId sessionIdentity(const QSqlDatabase &db) const override;
    SessionFence fenceSession(const QSqlDatabase &db, const ServerSessionId &who, int boundMs) const override;
    QString confirmDurable(const QSqlDatabase &db, int boundMs) const override;
    DbFailure classify(const QString &nativeCode, const QString &text) const override;

    QString beginWrite() const override;
    QList<QPair<QString, QVariantList>> lockCards(const QStringList &cards) const override;
    QList<QPair<QString, QVariantList>> lockOperators() const override;
    QString beginSnapshot() const override;

    QString sameDayAsNow(const QString &column) const override;
    QString sameMonthAsNow(const QString &column) const override;
    SqlCondition inMonthOfThisYear(const QString &column, int month) const override;
    QString textEqualsIgnoringCase(const QString &column) const override;
    QString containsCondition(const QString &column) const override;
    SqlCondition memberCardPage(const QString &text) const override;
    QString currentTimestampQuery() const override;
    QString ledgerRowOrder() const override;
    QString momentText(const QString &column) const override;
    QString calendarDay(const QString &column) const override;

    QString statementText(const QString &sql) const override;
    std::optional<FetchedRows> fetchAll(const QSqlDatabase &db, const QString &sql,
                                        const QVariantList &values) const override;
    std::optional<FetchedIntegers> fetchIntegers(const QSqlDatabase &db, const QString &sql,
                                                 const QVariantList &values) const override;
    std::optional<ExecutedStatement> execute(const QSqlDatabase &db, const QString &sql,
                                             const QVariantList &values) const override;
    std::optional<QList<ExecutedStatement>> executeBatch(
        const QSqlDatabase &db, const QList<QPair<QString, QVariantList>> &statements) const override;
    bool takesBatches() const override { return true; }
    QPair<QString, QVariantList> guardStatement(const QString &condition, const QVariantList &values,
                                                const QString &message) const override;
    QString newLedgerKeysQuery() const override;
    std::optional<StreamedQuery> forEachRow(const QSqlDatabase &db, const QString &sql, const QVariantList &values,
                                            const RowVisitor &visit) const override;
    QString returningKey(const QString &keyColumn) const override;

    bool hasCorvanTables(QSqlDatabase db) const override;
    QList<QPair<QString, QVariantList>> schemaStatements() const override;
    QString columnDefinition(const Schema::Column &column) const override;
    QStringList versionFeaturesBefore(int version) const override;
    QStringList versionFeatures(int version) const override;
    bool keepsServerOnlyTables() const override;
    void afterSchemaCreated(QSqlDatabase db) const override;
    void prepareSchema(QSqlDatabase db) const override;
    void afterBulkLoad(QSqlDatabase db) const override;
    void updateStatistics(QSqlDatabase db, bool everyTable = false) const override;
    QList<SchemaObject> foreignObjects(QSqlDatabase db) const override;
    QStringList integrityProblems(QSqlDatabase db) const override;
    void writeSnapshotFile(QSqlDatabase db, const QString &filePath) const override;

private:
    QString openSession(const QString &connectionName, const QString &location, bool reading,
                        DbFailure *failure) const;
};
