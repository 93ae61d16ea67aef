/*
 * Implements the generic table behind the trading grids. TGridModel turns each cell's TCellView
 * from Cell into the Qt roles TCellDelegate reads, and TDataGrid is a QTableView set up with
 * fixed-height rows, single-row selection and the widths and hidden flags of the model's columns.
 * New data lands in two steps: the rows are prepared as pending, then Refresh swaps them in while
 * telling the view how many rows were added or removed. The grid keeps the width of each hidden
 * column in hiddenWidths_, since Qt reports a hidden section's size as 0, so ColumnWidths and
 * SetColumnWidth can still read and set it.
 */
#include "ui/data_grid.h"

#include <algorithm>
#include <cmath>

#include <QHeaderView>
#include <QMouseEvent>

#include "chart/chart_style.h"
#include "ui/cell_delegate.h"

namespace cl::ui {

TGridModel::TGridModel(std::vector<TGridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

int TGridModel::rowCount(const QModelIndex& parent) const {
    // The rows are the listed rows plus extra_ padding rows set by the last Refresh.
    return parent.isValid() ? 0 : ListRows() + extra_;
}

int TGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

// Returns a default-constructed cell view, whatever the column.
TCellView TGridModel::EmptyRowCell(int) const {
    return {};
}

QVariant TGridModel::data(const QModelIndex& index, int role) const {
    // Past the last column, every role answers with an empty value.
    if (!index.isValid() || index.column() >= int(columns_.size())) return {};
    switch (role) {
        case Qt::DisplayRole:
            return Cell(index.row(), index.column()).text;
        case Qt::ForegroundRole:
            // The cell's colour is held as an ARGB integer.
            return QColor::fromRgba(Cell(index.row(), index.column()).colour);
        case Qt::TextAlignmentRole:
            // Vertical centring is always added to the cell's horizontal alignment.
            return int(Cell(index.row(), index.column()).align | Qt::AlignVCenter);
        case kGlyphRole:
            return Cell(index.row(), index.column()).glyph;
        case Qt::ToolTipRole: {
            // A text cut by its column (a long refusal message) reads in full.
            const QString text = Cell(index.row(), index.column()).text;
            return text.isEmpty() ? QVariant() : QVariant(text);
        }
        default:
            return {};
    }
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= int(columns_.size())) return {};
    if (role == Qt::DisplayRole) return columns_[size_t(section)].header;
    return {};
}

// The begin call runs before Swap and the end call after it, so the view sees the old count until
// the signal and the new count once it is sent. Example: with 3 listed rows and 2 padding rows
// (old 5), then 4 pending rows and no padding (now 4), row 4 is removed.
void TGridModel::Refresh(int extraRows) {
    // A negative number of padding rows counts as none.
    extraRows = std::max(0, extraRows);
    const int old = rowCount();
    const int now = PendingRows() + extraRows;
    if (now > old) {
        beginInsertRows({}, old, now - 1);
        Swap();
        extra_ = extraRows;
        endInsertRows();
    } else if (now < old) {
        beginRemoveRows({}, now, old - 1);
        Swap();
        extra_ = extraRows;
        endRemoveRows();
    } else {
        Swap();
        extra_ = extraRows;
    }
}

int TGridModel::ColumnOf(const QString& name) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name == name) return int(i);
    // -1 for an unknown name, which SetHeader and the grid's column checks then ignore.
    return -1;
}

void TGridModel::SetHeader(int column, const QString& header) {
    if (column < 0 || column >= int(columns_.size())) return;
    columns_[size_t(column)].header = header;
    // Tells the view that this one header's text changed, so it repaints it.
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

TDataGrid::TDataGrid(const QString& name, TGridModel* model, QWidget* parent)
    : QTableView(parent), model_(model) {
    setObjectName(name);
    // Reparenting makes the grid own the model, which is destroyed with it.
    model_->setParent(this);
    setModel(model_);
    setItemDelegate(new TCellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setAlternatingRowColors(true);
    setFont(chart::ChartFont(13));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row is 28 pixels high; the user cannot resize rows.
    verticalHeader()->setDefaultSectionSize(28);
    QHeaderView* h = horizontalHeader();
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    h->setHighlightSections(false);
    h->setMinimumSectionSize(24);
    h->setFont(chart::ChartFont(13, true));
    h->setStretchLastSection(false);
    setStyleSheet(QStringLiteral(
        "QTableView { background: white; alternate-background-color: #f4f6f9; gridline-color: "
        "#e0e3e8; selection-background-color: #cfe0f7; border: none; }"
        "QHeaderView::section { background: #eceef2; color: #303030; border: none;"
        " border-right: 1px solid #d4d7dd; border-bottom: 1px solid #d4d7dd; padding-left: 4px;"
        " height: 26px; }"));
    const auto& cols = model_->Columns();
    for (size_t i = 0; i < cols.size(); ++i) {
        h->resizeSection(int(i), cols[i].width);
        if (cols[i].hidden) {
            // The width is stored before hiding, since a hidden section's size reads 0.
            hiddenWidths_[int(i)] = cols[i].width;
            setColumnHidden(int(i), true);
        }
    }
}

void TDataGrid::Reload(int extraRows) {
    model_->Refresh(extraRows);
    // The whole viewport is repainted, because Refresh sends no signal for rows whose content
    // changed but whose count did not.
    viewport()->update();
}

void TDataGrid::ReloadRow(int row) {
    model_->Refresh();
    RepaintGridRow(row);
}

void TDataGrid::RepaintGridRow(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    const int y = rowViewportPosition(row);
    const int h = rowHeight(row);
    // A row wholly above (y + h at most 0) or below the viewport needs no repaint.
    if (y + h <= 0 || y >= viewport()->height()) return;  // scrolled out of view
    viewport()->update(QRect(0, y, viewport()->width(), h));
}

void TDataGrid::ReloadColumns(std::initializer_list<const char*> names) {
    model_->Refresh();
    for (const char* name : names) {
        const int c = ColumnOf(QString::fromLatin1(name));
        // Unknown or hidden columns have no visible strip to repaint.
        if (c < 0 || isColumnHidden(c)) continue;
        const int x = columnViewportPosition(c);
        viewport()->update(QRect(x, 0, columnWidth(c), viewport()->height()));
    }
}

void TDataGrid::SetColumnHidden(const QString& name, bool hidden) {
    const int c = ColumnOf(name);
    // Nothing happens when the column is unknown or already in the asked state, so a second hide
    // cannot store 0 over the remembered width.
    if (c < 0 || isColumnHidden(c) == hidden) return;
    if (hidden) hiddenWidths_[c] = horizontalHeader()->sectionSize(c);
    setColumnHidden(c, hidden);
}

void TDataGrid::SetColumnHeader(const QString& name, const QString& header) {
    model_->SetHeader(ColumnOf(name), header);
}

std::vector<std::pair<QString, double>> TDataGrid::ColumnWidths() const {
    std::vector<std::pair<QString, double>> v;
    const auto& cols = model_->Columns();
    for (size_t i = 0; i < cols.size(); ++i) {
        // A hidden column has no size of its own; it keeps the one it had.
        const auto kept = hiddenWidths_.find(int(i));
        const int w = isColumnHidden(int(i)) && kept != hiddenWidths_.end()
                          ? kept->second
                          : horizontalHeader()->sectionSize(int(i));
        v.emplace_back(cols[i].name, double(w));
    }
    return v;
}

void TDataGrid::SetColumnWidth(const QString& name, double width) {
    const int c = ColumnOf(name);
    // NaN, infinite, below 8 or above 2000 are ignored; a valid width is rounded: 95.6 becomes 96.
    if (c < 0 || !std::isfinite(width) || width < 8 || width > 2000) return;
    const int w = int(std::lround(width));
    if (isColumnHidden(c)) {
        // Shown again with this width.
        hiddenWidths_[c] = w;
        setColumnHidden(c, false);
        // The section is resized while shown, then hidden again, so the header holds the new size
        // for when the column is shown.
        horizontalHeader()->resizeSection(c, w);
        setColumnHidden(c, true);
        return;
    }
    horizontalHeader()->resizeSection(c, w);
}

void TDataGrid::mousePressEvent(QMouseEvent* event) {
    // The cell is found at the press position; empty space gives an invalid index, posted as -1,
    // -1.
    const QModelIndex index = indexAt(event->position().toPoint());
    QTableView::mousePressEvent(event);
    // Only a left press is signalled, after the base handler has handled the press.
    if (event->button() == Qt::LeftButton)
        Q_EMIT CellClicked(index.isValid() ? index.row() : -1,
                           index.isValid() ? index.column() : -1);
}

}  // namespace cl::ui
