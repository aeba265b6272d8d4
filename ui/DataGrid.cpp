#include "ui/DataGrid.h"

#include "ui/PasswordBox.h"

#include <QHeaderView>
#include <QAbstractButton>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QStyledItemDelegate>

namespace {

// A cell of a masked column is edited in a password box: what is typed over a
// password never shows either.
class MaskedCellDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The mask belongs to a field, so the visible column is first mapped to its field. An index
    // from another kind of model, or an editor that is no line edit, keeps the standard editor.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        const auto *model = qobject_cast<const RecordsetModel *>(index.model());
        if (model && model->columnMask(model->fieldForColumn(index.column())) != RecordsetModel::Mask::None) {
            if (auto *line = qobject_cast<QLineEdit *>(editor))
                MakeStarPasswordBox(line);
        }
        return editor;
    }
};

} // namespace

struct DataGrid::Private {
    RecordsetModel *model = nullptr;
    RecordsetPtr records;
    // Kept so that rebinding or destruction can cut exactly the link to the old record set.
    QMetaObject::Connection currentConnection;
    bool syncing = false;   // the grid is following the record set
    // Null until setCaption is first called, as is the spacer below.
    QLabel *caption = nullptr;
    QWidget *captionBesideScrollBar = nullptr;   // keeps the scroll bar below the caption
    bool placing = false;   // inside updateGeometries
};

DataGrid::DataGrid(QWidget *parent) : QTableView(parent), d(new Private)
{
    d->model = new RecordsetModel(this);
    // Must precede the selectionModel() connection below: setModel installs a new selection model,
    // and a connection to an earlier one would hear nothing.
    setModel(d->model);
    setItemDelegate(new MaskedCellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the grid for the next control, as in every form; the arrow
    // keys move between the cells.
    setTabKeyNavigation(false);
    // Only columns the model marks editable ever open an editor.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    // Also the height of the caption bar: a font 15 pixels high gives rows and caption of 21.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);

    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (d->syncing || !d->records || !current.isValid())
                    return;
                if (d->records->position() != current.row()) {
                    // Moving the record set can emit currentChanged, which would call
                    // showRecordsetRow in the middle of this selection change; the flag makes that
                    // call return at once.
                    d->syncing = true;
                    d->records->setPosition(current.row());
                    d->syncing = false;
                }
            });
    // Clicking the row that is already current in the view raises no currentRowChanged, so the
    // position is checked here too. Listeners to Click then find the record set on the clicked
    // row.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (d->records && index.isValid() && d->records->position() != index.row()) {
            d->syncing = true;
            d->records->setPosition(index.row());
            d->syncing = false;
        }
        Q_EMIT Click();
    });
    // After the rows were replaced the grid shows the record set's row again.
    connect(d->model, &QAbstractItemModel::modelReset, this, &DataGrid::showRecordsetRow);
    connect(d->model, &QAbstractItemModel::rowsInserted, this, &DataGrid::showRecordsetRow);
    connect(d->model, &QAbstractItemModel::rowsRemoved, this, &DataGrid::showRecordsetRow);
}

DataGrid::~DataGrid()
{
    // The connected lambda reads d, so the link must be gone before d is deleted; the record set
    // may outlive the grid.
    disconnect(d->currentConnection);
    delete d;
}

void DataGrid::setRecordset(RecordsetPtr records)
{
    // The old link goes first, so the previous record set can no longer move this grid. d->records
    // is replaced before the model is, because the model's reset runs showRecordsetRow, which
    // reads it. A null record set leaves no link and clears the selection.
    disconnect(d->currentConnection);
    d->records = records;
    d->model->setRecordset(records);
    if (d->records)
        d->currentConnection = connect(d->records.get(), &Recordset::currentChanged, this,
                                       [this](int) { showRecordsetRow(); });
    scrollToTop();
    showRecordsetRow();
}

RecordsetPtr DataGrid::recordset() const
{
    return d->records;
}

RecordsetModel *DataGrid::recordsetModel() const
{
    return d->model;
}

QString DataGrid::currentText(int column) const
{
    if (!d->records || !d->records->hasCurrentRow())
        return QString();
    const int row = d->records->position();
    // The position is checked against the model as well, since an index is built from it. With 3
    // visible columns, column 3 already gives an empty string.
    if (row < 0 || row >= d->model->rowCount() || column < 0 || column >= d->model->columnCount())
        return QString();
    return d->model->data(d->model->index(row, column), Qt::DisplayRole).toString();
}

void DataGrid::showRecordsetRow()
{
    if (d->syncing)
        return;
    d->syncing = true;
    const int row = d->records ? d->records->position() : -1;
    if (d->records && row >= 0 && row < d->model->rowCount() && d->model->columnCount() > 0) {
        // Keeps the user's column while the row changes, within the columns there are: column 4 of
        // a grid now 3 wide becomes 2, and -1 (no current cell) becomes 0.
        const int column = std::max(currentIndex().column(), 0);
        const QModelIndex index = d->model->index(row, std::min(column, d->model->columnCount() - 1));
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(index);
    } else {
        selectionModel()->clearSelection();
        // clearSelection leaves the current index alone, so it is reset separately.
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    d->syncing = false;
}

void DataGrid::setCaption(const QString &caption)
{
    if (!d->caption) {
        d->caption = new QLabel(this);
        d->caption->setObjectName(QStringLiteral("caption"));
        d->caption->setAlignment(Qt::AlignCenter);
        d->caption->setFrameStyle(QFrame::Panel | QFrame::Raised);
        d->caption->setAutoFillBackground(true);
        d->captionBesideScrollBar = new QWidget;
        // The scroll area takes ownership of the spacer, which was made without a parent.
        addScrollBarWidget(d->captionBesideScrollBar, Qt::AlignTop);
    }
    d->caption->setText(caption);
    d->caption->setVisible(!caption.isEmpty());
    // Showing or hiding the caption changes the viewport's top margin, so the layout is redone
    // now.
    updateGeometries();
}

QString DataGrid::caption() const
{
    return d->caption ? d->caption->text() : QString();
}

void DataGrid::updateGeometries()
{
    // Changing the viewport margins resizes the viewport, which can call this method again before
    // it has finished.
    if (d->placing)
        return;
    d->placing = true;
    // The base class sets the margins for the headers alone each time, so the caption height added
    // below doesn't pile up over repeated calls.
    QTableView::updateGeometries();
    // isVisibleTo also holds before the grid itself is on screen, so the first layout already
    // leaves room.
    const int height = d->caption && d->caption->isVisibleTo(this) ? verticalHeader()->defaultSectionSize() : 0;
    if (d->captionBesideScrollBar)
        d->captionBesideScrollBar->setFixedHeight(height);
    if (height > 0) {
        // The table view has placed its headers around the viewport; move the
        // viewport down by the caption and the headers with it.
        const QMargins margins = viewportMargins();
        // With a 24 pixel header and a 21 pixel caption, and no frame, the top margin becomes 45:
        // the caption takes 0 to 21, the header starts at 45 - 24 = 21 and the rows at 45.
        setViewportMargins(margins.left(), margins.top() + height, margins.right(), margins.bottom());
        const QRect area = viewport()->geometry();
        horizontalHeader()->setGeometry(area.left(), area.top() - margins.top(), area.width(), margins.top());
        verticalHeader()->setGeometry(area.left() - margins.left(), area.top(), margins.left(), area.height());
        // QTableView has no accessor for its corner button, so it is looked up as the direct child
        // that is a button.
        if (auto *corner = findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly))
            corner->setGeometry(area.left() - margins.left(), area.top() - margins.top(), margins.left(), margins.top());
        const QRect inside = contentsRect();
        d->caption->setGeometry(inside.left(), inside.top(), inside.width(), height);
        d->caption->raise();
    }
    d->placing = false;
}

void DataGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Taken before the base class handles the event, because handlers of its doubleClicked signal
    // may replace the rows or delete the grid; the guard covers the latter.
    const QModelIndex index = indexAt(event->position().toPoint());
    QPointer<DataGrid> guard(this);
    QTableView::mouseDoubleClickEvent(event);
    if (guard && index.isValid() && event->button() == Qt::LeftButton)
        Q_EMIT DblClick();
}

void DataGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab and Shift+Tab in a cell's editor take the edit, as Enter does, and
    // then leave the grid as they do when no cell is edited (the view would
    // open the next cell's editor instead, and so on through every cell).
    if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem) {
        QTableView::closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
        focusNextPrevChild(hint == QAbstractItemDelegate::EditNextItem);
        return;
    }
    QTableView::closeEditor(editor, hint);
}

bool DataGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // Repeats the conditions for opening an editor, because the view calls edit() for many events
    // that open none. AllEditTriggers is what a call of edit(index) from code passes, so it counts
    // whatever triggers are set.
    const bool starts = index.isValid() && state() != QAbstractItemView::EditingState
                     && (d->model->flags(index) & Qt::ItemIsEditable)
                     && (trigger == QAbstractItemView::AllEditTriggers || (editTriggers() & trigger));
    if (starts) {
        QPointer<DataGrid> guard(this);
        Q_EMIT BeforeColEdit(index.column());
        // A handler of BeforeColEdit may have deleted the grid; no member may be touched then.
        if (!guard)
            return false;
    }
    return QTableView::edit(index, trigger, event);
}
