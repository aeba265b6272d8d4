// DataGrid: the record set's current row and the grid's current row follow
// each other; clicks, double clicks and the start of a cell edit are reported.

#include "common/GuiSupport.h"
#include "data/session/clsCurrentDb.h"
#include "ui/DataGrid.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

// Each test starts from the same three rows and a shown grid. Moves are made from either side,
// through mouse and keys on the grid or through m_records, and the other side is then checked.
class tst_DataGrid : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void showsTheRows();
    void clickingARowMakesItCurrent();
    void recordsetMovesTheGrid();
    void doubleClick();
    void editStartsOnlyOnEditableColumns();
    void keysStartAnEdit();
    void maskedCellEditedInAPasswordBox();

private:
    // Tests for a visible editor, not for an existing one: Qt deletes a closed cell editor later,
    // so a hidden one may still be a child of the viewport.
    bool editorOpen() const
    {
        const QList<QLineEdit *> editors = m_grid->viewport()->findChildren<QLineEdit *>();
        return std::any_of(editors.begin(), editors.end(), [](QLineEdit *e) { return e->isVisible(); });
    }
    // The result is in viewport coordinates, so clicks made with it must be sent to
    // m_grid->viewport(), not to the grid.
    QPoint cellCentre(int row, int column) const;

    TestSupport::ProgramFolder *m_folder = nullptr;
    DataGrid *m_grid = nullptr;
    RecordsetPtr m_records;
};

void tst_DataGrid::init()
{
    m_folder = new TestSupport::ProgramFolder;
    m_folder->createDatabase();
    TestSupport::AddMember(QStringLiteral("1001"), QStringLiteral("111111"), QStringLiteral("张三"));
    TestSupport::AddMember(QStringLiteral("1002"), QStringLiteral("222222"), QStringLiteral("李四"));
    TestSupport::AddMember(QStringLiteral("1003"), QStringLiteral("333333"), QStringLiteral("王五"));
    // The tests rely on this order and these columns: rows 0 to 2 are the members as added above,
    // and column 0 is "ID", 1 is "卡号" and 2 is "名字".
    m_records = CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT "ID", "卡号", "名字" FROM "tblMember" ORDER BY "ID")"));
    m_grid = new DataGrid;
    m_grid->resize(400, 300);
    m_grid->setRecordset(m_records);
    m_grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_grid));
}

// The grid goes first because it uses m_records, then the record set, and last the folder in which
// the database was made.
void tst_DataGrid::cleanup()
{
    delete m_grid;
    m_grid = nullptr;
    m_records.reset();
    delete m_folder;
    m_folder = nullptr;
}

QPoint tst_DataGrid::cellCentre(int row, int column) const
{
    return m_grid->visualRect(m_grid->model()->index(row, column)).center();
}

void tst_DataGrid::showsTheRows()
{
    QCOMPARE(m_grid->model()->rowCount(), 3);
    QCOMPARE(m_grid->recordset(), m_records);
    QCOMPARE(m_grid->recordsetModel(), m_grid->model());
    QCOMPARE(m_grid->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(m_grid->selectionMode(), QAbstractItemView::SingleSelection);
    // The record set starts on its first row, and so does the grid.
    QCOMPARE(m_records->position(), 0);
    QCOMPARE(m_grid->currentIndex().row(), 0);
    QCOMPARE(m_grid->currentText(2), QStringLiteral("张三"));
}

void tst_DataGrid::clickingARowMakesItCurrent()
{
    QSignalSpy clicks(m_grid, &DataGrid::Click);
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {}, cellCentre(2, 1));
    // One click gives one signal, and the record set has moved to the zero-based row 2, the third
    // member.
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(m_records->position(), 2);
    QCOMPARE(m_grid->currentText(1), QStringLiteral("1003"));
    QCOMPARE(m_grid->selectionModel()->selectedRows().size(), 1);
    // Keyboard moves do the same.
    QTest::keyClick(m_grid, Qt::Key_Up);
    QCOMPARE(m_records->position(), 1);
    QCOMPARE(m_grid->currentText(2), QStringLiteral("李四"));
}

// Drives the record set and watches the grid follow: row 2, back to 1, on to 2, then past the end,
// where the grid has no current index and currentText() is empty. MoveFirst() must bring both back
// from there.
void tst_DataGrid::recordsetMovesTheGrid()
{
    m_records->MoveLast();
    QCOMPARE(m_grid->currentIndex().row(), 2);
    QCOMPARE(m_grid->selectionModel()->selectedRows().constFirst().row(), 2);
    m_records->MovePrevious();
    QCOMPARE(m_grid->currentIndex().row(), 1);
    m_records->MoveNext();
    m_records->MoveNext();   // after the last row: no current row
    QVERIFY(m_records->isEOF());
    QVERIFY(!m_grid->currentIndex().isValid());
    QCOMPARE(m_grid->currentText(0), QString());
    m_records->MoveFirst();
    QCOMPARE(m_grid->currentIndex().row(), 0);
}

void tst_DataGrid::doubleClick()
{
    QSignalSpy doubles(m_grid, &DataGrid::DblClick);
    QSignalSpy edits(m_grid, &DataGrid::BeforeColEdit);
    // A single click comes first, as with a real mouse. It must not add to the DblClick count
    // checked below.
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {}, cellCentre(1, 2));
    QTest::mouseDClick(m_grid->viewport(), Qt::LeftButton, {}, cellCentre(1, 2));
    QCOMPARE(doubles.count(), 1);
    QCOMPARE(edits.count(), 0);   // no column is editable
    QCOMPARE(m_records->position(), 1);
    QVERIFY(!editorOpen());
}

void tst_DataGrid::editStartsOnlyOnEditableColumns()
{
    m_grid->recordsetModel()->setEditableColumns({2});
    QSignalSpy edits(m_grid, &DataGrid::BeforeColEdit);
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {}, cellCentre(0, 1));
    QTest::mouseDClick(m_grid->viewport(), Qt::LeftButton, {}, cellCentre(0, 1));
    // Column 1 is not in the editable set, so even a double click must not announce an edit.
    QCOMPARE(edits.count(), 0);
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {}, cellCentre(0, 2));
    QTest::mouseDClick(m_grid->viewport(), Qt::LeftButton, {}, cellCentre(0, 2));
    QCOMPARE(edits.count(), 1);
    // The first argument of the first recorded signal is the column about to be edited.
    QCOMPARE(edits.constFirst().constFirst().toInt(), 2);
    QVERIFY(editorOpen());
}

void tst_DataGrid::keysStartAnEdit()
{
    m_grid->recordsetModel()->setEditableColumns({2});
    QSignalSpy edits(m_grid, &DataGrid::BeforeColEdit);
    m_grid->setFocus();
    // Column 1 is not editable, so typing there starts nothing. In the same row, F2 on column 2
    // does.
    m_grid->setCurrentIndex(m_grid->model()->index(1, 1));
    QTest::keyClick(m_grid, Qt::Key_X);
    QCOMPARE(edits.count(), 0);
    m_grid->setCurrentIndex(m_grid->model()->index(1, 2));
    QTest::keyClick(m_grid, Qt::Key_F2);
    QCOMPARE(edits.count(), 1);
}

void tst_DataGrid::maskedCellEditedInAPasswordBox()
{
    RecordsetModel *model = m_grid->recordsetModel();
    model->setEditableColumns({1, 2});
    model->setColumnMask(2, RecordsetModel::Mask::Fixed);
    m_grid->setFocus();

    // A plain column is edited in the clear.
    m_grid->setCurrentIndex(model->index(0, 1));
    QTest::keyClick(m_grid, Qt::Key_F2);
    QLineEdit *plain = m_grid->viewport()->findChild<QLineEdit *>();
    QVERIFY(plain);
    QCOMPARE(plain->echoMode(), QLineEdit::Normal);
    QTest::keyClick(plain, Qt::Key_Escape);
    // Waits until the first editor is closed, so that the search for a visible editor further down
    // cannot pick it up.
    QTRY_VERIFY(!editorOpen());

    // Typing over the cell opens its editor with the first key.
    m_grid->setCurrentIndex(model->index(1, 2));
    QTest::keyClick(m_grid, Qt::Key_S);
    QLineEdit *editor = nullptr;
    // Takes the visible line edit, since findChild() could return the closed editor of the plain
    // column while it awaits deletion.
    for (QLineEdit *e : m_grid->viewport()->findChildren<QLineEdit *>()) {
        if (e->isVisible())
            editor = e;
    }
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("ecret"));
    QCOMPARE(editor->echoMode(), QLineEdit::Password);
    // The "s" that opened the editor plus the typed "ecret" gives "secret": the opening key is
    // neither lost nor entered twice.
    QCOMPARE(editor->text(), QStringLiteral("secret"));
    // The editor holds the real text and shows one asterisk for each of its six characters.
    QCOMPARE(editor->displayText(), QStringLiteral("******"));
}

QTEST_MAIN(tst_DataGrid)
#include "tst_datagrid.moc"
