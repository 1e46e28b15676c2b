// SPDX-License-Identifier: MIT
// The table control: rows of the program's data under real column headers. Only
// the rows in view are asked for their text, when they are drawn, so a table of a
// hundred thousand rows opens and scrolls as fast as one of ten. New rows are
// shown at most once a frame, however often the program announces them.
#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <set>

#include "internal.h"

namespace toolkit::detail {
namespace {

// New rows are shown at most this often (a frame), so a program that announces
// thousands a second spends its time on them, not on drawing.
constexpr int kFrameMilliseconds = 50;

// The program's rows as Qt's model. The count is the one last announced, so a
// row the data holds already but the view has not been told of is never drawn.
class TableModel : public QAbstractTableModel {
public:
    TableModel(QStringList headers, QObject* parent) : QAbstractTableModel(parent), headers_(std::move(headers)) {}

    const TableData* data_ = nullptr;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : shownRows_;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(headers_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || data_ == nullptr) return {};
        const auto row = static_cast<std::size_t>(index.row());
        if (row >= data_->rowCount()) return {};
        return QString::fromStdString(data_->cellText(row, index.column()));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= headers_.size()) return {};
        return headers_[section];
    }

    // The data's rows afresh.
    void reset(const TableData* data)
    {
        beginResetModel();
        data_ = data;
        shownRows_ = data ? clampedCount(data->rowCount()) : 0;
        endResetModel();
    }
    // Rows the data added at its end since the last call; a data that shrank is read afresh.
    void catchUp()
    {
        const int rows = data_ ? clampedCount(data_->rowCount()) : 0;
        if (rows < shownRows_) return reset(data_);
        if (rows == shownRows_) return;
        beginInsertRows(QModelIndex(), shownRows_, rows - 1);
        shownRows_ = rows;
        endInsertRows();
    }
    // The data dropped its first `count` rows: those of them shown go.
    void dropFront(std::size_t count)
    {
        if (count == 0) return;
        if (count >= static_cast<std::size_t>(shownRows_)) return reset(data_);
        const int dropped = static_cast<int>(count);
        beginRemoveRows(QModelIndex(), 0, dropped - 1);
        shownRows_ -= dropped;
        endRemoveRows();
    }
    bool behind() const { return data_ != nullptr && clampedCount(data_->rowCount()) != shownRows_; }

private:
    static int clampedCount(std::size_t rows) { return static_cast<int>(std::min<std::size_t>(rows, INT_MAX)); }
    QStringList headers_;
    int shownRows_ = 0;
};

class TableWidget : public QTableView {
public:
    TableWidget(const QStringList& headers, QWidget* parent)
        : QTableView(parent), model_(new TableModel(headers, this))
    {
        setModel(model_);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode(QAbstractItemView::ExtendedSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setWordWrap(false);
        setShowGrid(false);
        setAlternatingRowColors(true);
        setTextElideMode(Qt::ElideRight);
        setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        QHeaderView* rows = verticalHeader();
        rows->hide();
        rows->setSectionResizeMode(QHeaderView::Fixed);
        rows->setDefaultSectionSize(fontMetrics().height() + 4);
        QHeaderView* columns = horizontalHeader();
        columns->setSectionResizeMode(QHeaderView::Interactive);
        columns->setStretchLastSection(true);  // the last column takes the free width
        columns->setHighlightSections(false);
        columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        frameTimer_.setSingleShot(true);
        QObject::connect(&frameTimer_, &QTimer::timeout, this, [this] { showNewRows(); });
        sinceFrame_.start();
    }

    TableModel* model_;
    bool quiet = false;  // the current row moved by code: no event

    void setData(const TableData* rows)
    {
        frameTimer_.stop();
        model_->reset(rows);
        scrollToBottom();
        sinceFrame_.restart();
    }
    // New rows or changed cells: shown now if a frame has passed since the last
    // time, else when it has.
    void refresh()
    {
        if (frameTimer_.isActive()) return;
        const qint64 elapsed = sinceFrame_.elapsed();
        if (elapsed >= kFrameMilliseconds) return showNewRows();
        frameTimer_.start(static_cast<int>(kFrameMilliseconds - elapsed));
    }
    // Whatever is pending, shown now (before the program asks about the rows).
    void catchUp()
    {
        if (!frameTimer_.isActive() && !model_->behind()) return;
        frameTimer_.stop();
        showNewRows();
    }
    void dropFront(std::size_t count)
    {
        executeDelayedItemsLayout();  // the scroll range as the rows shown make it
        QScrollBar* scroll = verticalScrollBar();
        const bool following = scroll->value() == scroll->maximum();
        const int top = scroll->value();  // in rows
        model_->dropFront(count);
        if (following)
            scrollToBottom();
        else
            scroll->setValue(static_cast<int>(std::max<long long>(0, top - static_cast<long long>(count))));
    }
    int currentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }
    void makeCurrent(int row)
    {
        const QModelIndex index = model_->index(row, 0);
        quiet = true;
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        quiet = false;
        scrollTo(index);
    }
    // The selected rows, in order, a line each with its cells separated by tabs.
    QString selectedText() const
    {
        std::set<int> rows;
        for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.insert(index.row());
        QString text;
        for (int row : rows) {
            QStringList cells;
            for (int column = 0; column < model_->columnCount(); ++column)
                cells << model_->data(model_->index(row, column), Qt::DisplayRole).toString();
            text += cells.join('\t') + '\n';
        }
        return text;
    }
    void copySelection() const
    {
        const QString text = selectedText();
        if (!text.isEmpty()) QApplication::clipboard()->setText(text);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Copy)) {
            copySelection();
            event->accept();
            return;
        }
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        QTableView::keyPressEvent(event);
        if (enter) event->accept();  // the table's own: not the panel's default command
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QMenu menu(this);
        QAction* copy = menu.addAction(QStringLiteral("Copy"), this, [this] { copySelection(); });
        copy->setShortcut(QKeySequence::Copy);
        copy->setEnabled(selectionModel()->hasSelection());
        menu.addAction(QStringLiteral("Select all"), this, [this] { selectAll(); });
        menu.exec(event->globalPos());
    }

private:
    // The newest row stays in view while the view is at the end; a user who
    // scrolled back keeps his place.
    void showNewRows()
    {
        executeDelayedItemsLayout();
        const QScrollBar* scroll = verticalScrollBar();
        const bool following = scroll->value() == scroll->maximum();
        model_->catchUp();
        viewport()->update();
        if (following) scrollToBottom();
        sinceFrame_.restart();
    }

    QTimer frameTimer_;
    QElapsedTimer sinceFrame_;
};

TableWidget* tableOf(int panel, int control, int* status)
{
    Control* found = findControl(panel, control);
    if (found == nullptr) {
        *status = findPanel(panel) ? TOOLKIT_ERR_CONTROL : TOOLKIT_ERR_PANEL;
        return nullptr;
    }
    if (found->kind != Kind::Table) {
        *status = TOOLKIT_ERR_CONTROL;
        return nullptr;
    }
    *status = 0;
    auto* table = static_cast<TableWidget*>(found->widget.data());
    table->catchUp();
    return table;
}

bool containsIgnoringCase(const std::string& text, const std::string& pattern)
{
    const auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    return std::search(text.begin(), text.end(), pattern.begin(), pattern.end(), same) != text.end();
}

}  // namespace

QWidget* createTableWidget(Panel& panel, Control& control, const QJsonObject& resource)
{
    QStringList headers;
    std::vector<int> widths;
    for (const QJsonValue column : resource.value("columns").toArray()) {
        headers << column.toObject().value("label").toString();
        widths.push_back(column.toObject().value("width").toInt(0));
    }
    auto* table = new TableWidget(headers, panel.surface);
    for (std::size_t column = 0; column < widths.size(); ++column)
        if (widths[column] > 0) table->horizontalHeader()->resizeSection(static_cast<int>(column), widths[column]);
    const int handle = panel.handle;
    const int id = control.id;
    QObject::connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, table, [handle, id, table] {
        if (!table->quiet) raiseValueChanged(handle, id);
    });
    QObject::connect(table, &QAbstractItemView::activated, table, [handle, id] { raiseCommit(handle, id); });
    return table;
}

int tableCurrentRow(const Control& control)
{
    auto* table = static_cast<TableWidget*>(control.widget.data());
    table->catchUp();
    return table->currentRow();
}

int setTableCurrentRow(Control& control, int row)
{
    auto* table = static_cast<TableWidget*>(control.widget.data());
    table->catchUp();
    if (row < 0 || row >= table->model_->rowCount()) return TOOLKIT_ERR_INDEX;
    table->makeCurrent(row);
    return 0;
}

QString tableSelectedText(const Control& control)
{
    auto* table = static_cast<TableWidget*>(control.widget.data());
    table->catchUp();
    return table->selectedText();
}

}  // namespace toolkit::detail

using toolkit::detail::tableOf;

int SetTableData(int panel, int control, const TableData* data)
{
    int status = 0;
    auto* table = tableOf(panel, control, &status);
    if (table == nullptr) return status;
    table->setData(data);
    return 0;
}

int RefreshTable(int panel, int control)
{
    toolkit::detail::Control* found = toolkit::detail::findControl(panel, control);
    if (found == nullptr || found->kind != toolkit::detail::Kind::Table)
        return toolkit::detail::findPanel(panel) ? TOOLKIT_ERR_CONTROL : TOOLKIT_ERR_PANEL;
    static_cast<toolkit::detail::TableWidget*>(found->widget.data())->refresh();
    return 0;
}

int DropTableRows(int panel, int control, std::size_t count)
{
    toolkit::detail::Control* found = toolkit::detail::findControl(panel, control);
    if (found == nullptr || found->kind != toolkit::detail::Kind::Table)
        return toolkit::detail::findPanel(panel) ? TOOLKIT_ERR_CONTROL : TOOLKIT_ERR_PANEL;
    static_cast<toolkit::detail::TableWidget*>(found->widget.data())->dropFront(count);
    return 0;
}

int FindTableRow(int panel, int control, const char* text, int startRow, int reverse)
{
    if (text == nullptr) return TOOLKIT_ERR_ARGUMENT;
    int status = 0;
    auto* table = tableOf(panel, control, &status);
    if (table == nullptr) return status;
    const TableData* data = table->model_->data_;
    const int rows = table->model_->rowCount();
    const int columns = table->model_->columnCount();
    const std::string pattern(text);
    if (data == nullptr || rows == 0 || pattern.empty()) return -1;
    int row = std::clamp(startRow, 0, rows - 1);
    for (int looked = 0; looked < rows; ++looked) {
        for (int column = 0; column < columns; ++column)
            if (toolkit::detail::containsIgnoringCase(data->cellText(static_cast<std::size_t>(row), column), pattern))
                return row;
        row = reverse ? (row + rows - 1) % rows : (row + 1) % rows;
    }
    return -1;
}
