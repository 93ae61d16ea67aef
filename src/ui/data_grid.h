// The five trading grids' common parts: a table model that shows one
// immutable snapshot of a store list (so its row count and its rows always
// agree and painting takes no lock) and the view that draws it, with the
// column names the layout file "GridWidths.cfg" keys its widths by.
//
// A model keeps the snapshot it shows. Reload* swaps in the store's newest
// one; the row count follows it (plus any extra empty rows), and only what
// the call names is repainted: everything, one row, or some columns.
//
// Threads: UI thread only. The snapshots are immutable; the store publishes
// new ones from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QAbstractTableModel>
#include <QTableView>

#include "state/row_snapshot.h"

namespace cl::ui {

// One column: its component name (the key in "GridWidths.cfg"), header
// (empty for a glyph column) and default width.
struct TGridColumn {
    QString name;
    QString header;
    int width = 80;
    bool hidden = false;
};

// What one cell shows.
struct TCellView {
    QString text;
    uint32_t colour = 0xFF000000;  // ARGB
    Qt::Alignment align = Qt::AlignLeft;
    int glyph = 0;  // a TGlyph of cell_delegate.h
};

class TGridModel : public QAbstractTableModel {
  public:
    explicit TGridModel(std::vector<TGridColumn> columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Swaps in the store's newest snapshot; the row count becomes its length
    // plus extraRows (empty rows below the list). Rows that appear or go are
    // announced as inserted or removed, so a view never sees a count that
    // its rows do not have.
    void Refresh(int extraRows);
    void Refresh() { Refresh(extra_); }
    // Rows of the snapshot shown (without the extra rows).
    virtual int ListRows() const = 0;
    int ExtraRows() const { return extra_; }
    // The cell at (row, column); rows at or beyond ListRows() show only what
    // EmptyRowCell gives.
    virtual TCellView Cell(int row, int column) const = 0;
    virtual TCellView EmptyRowCell(int column) const;

    const std::vector<TGridColumn>& Columns() const { return columns_; }
    int ColumnOf(const QString& name) const;
    void SetHeader(int column, const QString& header);

  protected:
    // Replaces the snapshot; called by Refresh between the notifications.
    virtual void Swap() = 0;
    // Rows the newest snapshot holds, before it is swapped in.
    virtual int PendingRows() = 0;

  private:
    std::vector<TGridColumn> columns_;
    int extra_ = 0;
};

// A model over TRowSnapshot<Row>: fetch returns the store's newest snapshot
// (never null) and cell draws one row.
template <class Row>
class TSnapshotModel : public TGridModel {
  public:
    using Fetch = std::function<state::TRowSnapshot<Row>()>;
    using CellOf = std::function<TCellView(const Row&, int column)>;

    TSnapshotModel(std::vector<TGridColumn> columns, Fetch fetch, CellOf cell,
                   QObject* parent = nullptr)
        : TGridModel(std::move(columns), parent),
          fetch_(std::move(fetch)),
          cell_(std::move(cell)),
          rows_(std::make_shared<const state::TGridRows<Row>>()) {}

    int ListRows() const override { return int(rows_->size()); }
    TCellView Cell(int row, int column) const override {
        if (row < 0 || row >= ListRows()) return EmptyRowCell(column);
        return cell_((*rows_)[size_t(row)], column);
    }
    // The snapshot shown.
    const state::TRowSnapshot<Row>& Rows() const { return rows_; }

  protected:
    int PendingRows() override {
        next_ = fetch_();
        if (!next_) next_ = std::make_shared<const state::TGridRows<Row>>();
        return int(next_->size());
    }
    void Swap() override { rows_ = std::move(next_); }

  private:
    Fetch fetch_;
    CellOf cell_;
    state::TRowSnapshot<Row> rows_;
    state::TRowSnapshot<Row> next_;
};

// The view of one grid, named by its component name (GridPosition, ...).
class TDataGrid : public QTableView {
    Q_OBJECT
  public:
    // Takes ownership of the model.
    TDataGrid(const QString& name, TGridModel* model, QWidget* parent = nullptr);

    TGridModel& Model() const { return *model_; }

    // Swaps in the newest rows, sets the row count to them plus extraRows
    // and repaints the grid.
    void Reload(int extraRows = 0);
    // Swaps in the newest rows (the row count follows) and repaints one row;
    // nothing is painted when it is scrolled out of view (RepaintGridRow).
    void ReloadRow(int row);
    // Swaps in the newest rows and repaints the named columns only.
    void ReloadColumns(std::initializer_list<const char*> names);
    // Repaints the visible cells of one row, without swapping.
    void RepaintGridRow(int row);

    // Columns by component name; -1 for an unknown name.
    int ColumnOf(const QString& name) const { return model_->ColumnOf(name); }
    void SetColumnHidden(const QString& name, bool hidden);
    void SetColumnHeader(const QString& name, const QString& header);
    // (component name, width) of every column, in column order.
    std::vector<std::pair<QString, double>> ColumnWidths() const;
    // Sets a column's width; unknown names and widths no one could have
    // dragged to (not finite, below 8 or above 2000) are ignored.
    void SetColumnWidth(const QString& name, double width);

  Q_SIGNALS:
    // A cell was clicked; row -1 and column -1 for a click below the rows.
    void CellClicked(int row, int column);

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    TGridModel* model_;
    std::unordered_map<int, int> hiddenWidths_;  // column -> width it had when hidden
};

}  // namespace cl::ui
