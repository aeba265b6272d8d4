#pragma once
// The embedded engine: one SQLite file shared by the processes of one machine
// (WAL, synchronous=FULL, a busy timeout; write transactions begin immediate,
// so one writer at a time). Private file modes; the session refuses schema
// objects planted by others.

#include "data/engines/DatabaseEngine.h"

class SqliteDatabaseEngine final : public DatabaseEngine
{
public:
    QString name() const override;
    bool keepsDatabaseInFile() const override;
    QStringList databaseFiles(const QString &location) const override;
    QString besideDatabase(const QString &location) const override;
    QString displayLocation(const QString &location) const override;
    QString absoluteLocation(const QString &location) const override;
    bool sameDatabase(const QString &a, const QString &b) const override;
    bool reopensLostSession() const override;

    LocationCheck checkLocation(const QString &location) const override;
    QString open(const QString &connectionName, const QString &location, bool create,
                 DbFailure *failure = nullptr) const override;
    QString openForReading(const QString &connectionName, const QString &location,
                           DbFailure *failure = nullptr) const override;
    QStringList beforeClose() const override;
    void keepStatements(const QSqlDatabase &db) const override;
    void dropStatements(const QSqlDatabase &db) const override;
    bool isConnectionLost(const QSqlDatabase &db) const override;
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
    std::optional<ExecutedStatement> execute(const QSqlDatabase &db, const QString &sql,
                                             const QVariantList &values) const override;
    std::optional<FetchedIntegers> fetchIntegers(const QSqlDatabase &db, const QString &sql,
                                                 const QVariantList &values) const override;
    std::optional<StreamedQuery> forEachRow(const QSqlDatabase &db, const QString &sql, const QVariantList &values,
                                            const RowVisitor &visit) const override;
    QString returningKey(const QString &keyColumn) const override;
    QString newLedgerKeysQuery() const override;

    bool hasCorvanTables(QSqlDatabase db) const override;
    QList<QPair<QString, QVariantList>> schemaStatements() const override;
    QString columnDefinition(const Schema::Column &column) const override;
    QStringList versionFeatures(int version) const override;
    bool keepsServerOnlyTables() const override;
    QString newDatabaseProblem(QSqlDatabase db) const override;
    void afterSchemaCreated(QSqlDatabase db) const override;
    void prepareSchema(QSqlDatabase db) const override;
    void checkSchemaForReading(QSqlDatabase db) const override;
    void afterBulkLoad(QSqlDatabase db) const override;
    void updateStatistics(QSqlDatabase db, bool everyTable = false) const override;
    QList<SchemaObject> foreignObjects(QSqlDatabase db) const override;
    QStringList integrityProblems(QSqlDatabase db) const override;
    void writeSnapshotFile(QSqlDatabase db, const QString &filePath) const override;

    // The MATCH text of the card-number index that every card number
    // containing `text` meets (before the folding of lower()); "" when the
    // index cannot serve the text.
    static QString CardIndexMatch(const QString &text);

private:
    QString openFile(const QString &connectionName, const QString &location, int openMode,
                     DbFailure *failure) const;
};
