#pragma once
// The card picker's list: the card numbers of tblMember that meet a condition,
// fetched page by page as the list is scrolled. A table of a hundred thousand
// members thus costs one short query per keystroke instead of a complete
// snapshot; every page is a fresh query of its own, so no statement stays open
// between keystrokes (the database can still be backed up and written to).

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QVariantList>

class CardListModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardListModel)

public:
    static constexpr int kPageSize = 256;

    explicit CardListModel(QObject *parent = nullptr);
    ~CardListModel() override;

    // Lists the card numbers of the members that `page` lists (a page query of
    // DatabaseEngine::memberCardPage with the values of its text), in the
    // order of the members' ID, from the first page on. Throws DbError.
    void load(const QString &page, const QVariantList &values);
    // Forgets the rows (the picker's window closes).
    void clear();
    bool isLoaded() const;

    QString cardAt(int row) const;
    // The query of one page: rows after the ID bound last-but-one, at most the
    // count bound last.
    const QString &pageSql() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    struct Page {
        QList<qint64> ids;
        QStringList cards;
    };
    Page fetchPage(qint64 afterID) const;

    QString m_page;
    QVariantList m_values;
    QList<qint64> m_ids;
    QStringList m_cards;
    bool m_loaded = false;
    bool m_exhausted = true;
};
