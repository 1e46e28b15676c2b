// SPDX-License-Identifier: MIT
// Test helpers: input through the real widgets, and what the user would see.
#include "testing.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cstdlib>

#include "internal.h"

using namespace toolkit::detail;

// The leak checker of sanitized builds asks for this: the font library keeps its
// caches until the process ends, which is not a leak of ours. Weak: a test
// program may give its own list.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace toolkit::testing {
namespace {

// Null stands both for an unknown handle and for a panel whose window pointer is empty.
QWidget* windowOf(int handle)
{
    const Panel* panel = findPanel(handle);
    return panel ? panel->window.data() : nullptr;
}

// The control takes input: hot, enabled all the way up, shown in a shown window.
bool takesInput(int handle, int id)
{
    const Control* control = findControl(handle, id);
    return control != nullptr && control->mode == VAL_HOT && !isInputBlocked(handle, id);
}

// `at` is in window coordinates, and the window needs its native handle, so callers check first
// that it is shown. Events are processed before returning: a callback of the click may have
// discarded the panel, so a Panel or Control pointer taken earlier must not be used afterwards.
void clickAt(QWidget* window, const QPoint& at)
{
    // Through the window, so Qt picks the receiver as for a real pointer: a
    // disabled or click-through control passes the click on to the panel.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    processEvents();
}

std::vector<std::string> toStrings(const QStringList& list)
{
    std::vector<std::string> strings;
    for (const QString& text : list) strings.push_back(text.toStdString());
    return strings;
}

}  // namespace

void ensureApplication()
{
    // Qt reads the variable when the application object is built, so it has to be set before that.
    // A platform chosen in the environment is kept, and once an application exists nothing is
    // changed.
    if (QCoreApplication::instance() == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // Qualified, because the bare name here would call this function again without end.
    toolkit::detail::ensureApplication();
}

void resetUserInterface()
{
    ensureApplication();
    // Panels without a parent go first. The handle is looked up again at each step because
    // discarding one panel may already have taken another on the list with it.
    for (int handle : panelHandles()) {
        if (findPanel(handle) && findPanel(handle)->parent == 0) DiscardPanel(handle);
    }
    for (int handle : panelHandles()) DiscardPanel(handle);
    // After the discards, so that nothing they queue outlives the reset.
    resetEventState();
    SetFileSelectSink(nullptr);
    processEvents();
}

// The click is sent even when the control would not take it, since it may then land on what lies
// beneath. After such a click false means "not taken by this control", not "nothing happened".
bool click(int handle, int id)
{
    ensureApplication();
    const Control* control = findControl(handle, id);
    QWidget* window = windowOf(handle);
    if (control == nullptr || window == nullptr || !window->isVisible()) return false;
    // Read before the click, whose callback may dim, hide or discard the control.
    const bool taken = takesInput(handle, id);
    clickAt(window, control->widget->mapTo(window, control->widget->rect().center()));
    return taken;
}

bool setValueAsUser(int handle, int id, int value)
{
    ensureApplication();
    Control* control = findControl(handle, id);
    if (control == nullptr || !takesInput(handle, id)) return false;
    switch (control->kind) {
    case Kind::Led:
    case Kind::Toggle:
    case Kind::BinarySwitch:
    case Kind::Numeric: setIntValue(*control, value); break;
    case Kind::Ring: {
        // A nonzero status means the ring did not take the value, so no commit is raised for a
        // change that did not happen.
        if (setIntValue(*control, value) != 0) return false;
        break;
    }
    default: return false;
    }
    // The commit follows the value, so a callback that reads the control finds the new one.
    raiseCommit(handle, id);
    processEvents();
    return true;
}

bool typeTextAsUser(int handle, int id, const std::string& text)
{
    ensureApplication();
    Control* control = findControl(handle, id);
    if (control == nullptr || control->kind != Kind::String || !takesInput(handle, id)) return false;
    auto* line = static_cast<QLineEdit*>(control->widget.data());
    {
        // Clearing is silent, so the signals heard come from the keys alone. The blocker's scope
        // ends before the typing; otherwise the edits would go unheard as well.
        const QSignalBlocker quiet(line);
        line->clear();
    }
    QTest::keyClicks(line, QString::fromStdString(text));
    QTest::keyClick(line, Qt::Key_Return);
    processEvents();
    return true;
}

bool pasteTextAsUser(int handle, int id, const std::string& text)
{
    ensureApplication();
    Control* control = findControl(handle, id);
    if (control == nullptr || control->kind != Kind::String || !takesInput(handle, id)) return false;
    auto* line = static_cast<QLineEdit*>(control->widget.data());
    QApplication::clipboard()->setText(QString::fromStdString(text));
    // Cursor to the end with nothing selected, so the paste appends: "ab" in the line and "cd"
    // pasted give "abcd". No Return follows, unlike typeTextAsUser.
    line->end(false);
    QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
    processEvents();
    return true;
}

bool selectRowAsUser(int handle, int id, int index)
{
    ensureApplication();
    Control* control = findControl(handle, id);
    if (control == nullptr || control->kind != Kind::ListBox || !takesInput(handle, id)) return false;
    auto* list = static_cast<QListWidget*>(control->widget.data());
    // Row -1 means "no current row" to QListWidget, so an index out of range is refused before it
    // gets there. Selecting the row that is already current emits no change, yet still returns
    // true.
    if (index < 0 || index >= list->count()) return false;
    list->setCurrentRow(index);  // not blocked: the list reports the move as the user's
    processEvents();
    return true;
}

bool activateRowAsUser(int handle, int id, int index)
{
    if (!selectRowAsUser(handle, id, index)) return false;
    Control* control = findControl(handle, id);
    if (control == nullptr) return true;  // the value-changed callback discarded it
    QTest::keyClick(control->widget.data(), Qt::Key_Return);
    processEvents();
    return true;
}

bool doubleClickRowAsUser(int handle, int id, int index)
{
    if (!selectRowAsUser(handle, id, index)) return false;
    // Looked up after the selection, not before: its callbacks have run by now and may have
    // discarded the control, which still counts as success.
    Control* control = findControl(handle, id);
    if (control == nullptr) return true;
    auto* list = static_cast<QListWidget*>(control->widget.data());
    QWidget* window = windowOf(handle);
    // visualItemRect() answers in viewport coordinates, so the mapping starts at the viewport;
    // starting at the list would be off by its frame.
    const QPoint at = list->viewport()->mapTo(window, list->visualItemRect(list->item(index)).center());
    // Through the window as a pointer would: the press that starts it, then the double click.
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    processEvents();
    return true;
}

bool pressKeyAsUser(int handle, int id, const std::string& key)
{
    ensureApplication();
    static const struct {
        const char* name;
        Qt::Key code;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier}, {"Return", Qt::Key_Return, Qt::NoModifier},
        {"Space", Qt::Key_Space, Qt::NoModifier},   {"Up", Qt::Key_Up, Qt::NoModifier},
        {"Down", Qt::Key_Down, Qt::NoModifier},     {"Tab", Qt::Key_Tab, Qt::NoModifier},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier},
    };
    // Key_unknown marks a name that is not in the table, which is refused below. Names must match
    // exactly, case included: "escape" finds nothing.
    Qt::Key code = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    for (const auto& row : keys)
        if (key == row.name) code = row.code, modifiers = row.modifiers;
    QWidget* window = windowOf(handle);
    if (code == Qt::Key_unknown || window == nullptr || !window->isVisible()) return false;
    QWidget* target = window;
    if (id != 0) {
        const Control* control = findControl(handle, id);
        // The mode is not asked for: an indicator that can have the focus gets the key too.
        if (control == nullptr || isInputBlocked(handle, id) || control->widget->focusPolicy() == Qt::NoFocus)
            return false;
        target = control->widget;
        target->setFocus(Qt::OtherFocusReason);
        // QTest sends the key straight to the widget it is given, so when a widget hands its focus
        // to a proxy, the key has to go to the proxy.
        if (QWidget* proxy = target->focusProxy()) target = proxy;
    }
    QTest::keyClick(target, code, modifiers);
    processEvents();
    return true;
}

bool closeWindowAsUser(int handle)
{
    ensureApplication();
    QWidget* window = windowOf(handle);
    if (window == nullptr) return false;
    // The result of close() is not passed on: true means that the window was asked, and it may
    // still be open if its close event was refused.
    window->close();
    processEvents();
    return true;
}

bool leftClickPanel(int handle)
{
    ensureApplication();
    const Panel* panel = findPanel(handle);
    if (panel == nullptr || !panel->window->isVisible()) return false;
    QWidget* surface = panel->surface;
    // Tries points 4 pixels apart, (1, 1), (5, 1), (9, 1) and so on, row after row, and clicks the
    // first with no child under it. A free strip narrower than the step can fall between the
    // points.
    for (int y = 1; y < surface->height(); y += 4) {
        for (int x = 1; x < surface->width(); x += 4) {
            if (surface->childAt(x, y) == nullptr) {
                const bool taken = !panel->dimmed;  // the click's callback may discard the panel
                clickAt(panel->window, surface->mapTo(panel->window, QPoint(x, y)));
                return taken;
            }
        }
    }
    return false;
}

bool isVisible(int handle)
{
    QWidget* window = windowOf(handle);
    return window != nullptr && window->isVisible();
}

bool isDimmed(int handle)
{
    const Panel* panel = findPanel(handle);
    return panel != nullptr && panel->dimmed;
}

bool isCtrlDimmed(int handle, int id)
{
    const Control* control = findControl(handle, id);
    return control != nullptr && control->dimmed;
}

bool isCtrlVisible(int handle, int id)
{
    const Control* control = findControl(handle, id);
    return control != nullptr && control->visible;
}

bool isInputBlocked(int handle, int id)
{
    const Control* control = findControl(handle, id);
    QWidget* window = windowOf(handle);
    // A missing control counts as blocked, so callers that go on after false have both the control
    // and its window.
    if (control == nullptr || window == nullptr) return true;
    // isEnabled() is already false when a parent is disabled. isVisibleTo(window) covers hidden
    // ancestors below the window but not the window, which is why that one is asked separately.
    return !control->widget->isEnabled() || !window->isVisible() || !control->widget->isVisibleTo(window);
}

int ctrlMode(int handle, int id)
{
    const Control* control = findControl(handle, id);
    return control ? control->mode : -1;
}

int ctrlColor(int handle, int id)
{
    const Control* control = findControl(handle, id);
    return control ? control->color : -1;
}

int onColor(int handle, int id)
{
    const Control* control = findControl(handle, id);
    return control ? control->onColor : -1;
}

int offColor(int handle, int id)
{
    const Control* control = findControl(handle, id);
    return control ? control->offColor : -1;
}

std::string labelText(int handle, int id)
{
    const Control* control = findControl(handle, id);
    return control ? control->labelText.toStdString() : std::string();
}

int ctrlValue(int handle, int id)
{
    int value = -1;
    // The status is dropped: value keeps its -1 when GetCtrlVal writes nothing, so a control that
    // really holds -1 looks the same as a missing one.
    GetCtrlVal(handle, id, &value);
    return value;
}

std::string ctrlText(int handle, int id)
{
    const Control* control = findControl(handle, id);
    return control ? getTextValue(*control).toStdString() : std::string();
}

std::string panelTitle(int handle)
{
    QWidget* window = windowOf(handle);
    return window ? window->windowTitle().toStdString() : std::string();
}

std::vector<std::string> listLabels(int handle, int id)
{
    const Control* control = findControl(handle, id);
    if (control == nullptr || !hasItems(*control)) return {};
    return toStrings(itemLabels(*control));
}

std::vector<std::string> textBoxLines(int handle, int id)
{
    const Control* control = findControl(handle, id);
    if (control == nullptr || control->kind != Kind::TextBox) return {};
    return toStrings(control->lines);
}

std::pair<int, int> textBoxLinesInView(int handle, int id)
{
    const Control* control = findControl(handle, id);
    if (control == nullptr || control->kind != Kind::TextBox) return {-1, -1};
    const auto* box = static_cast<const QPlainTextEdit*>(control->widget.data());
    const QRect view = box->viewport()->rect();
    // cursorForPosition() picks the nearest text position, so 3 short lines with room for 10 give
    // (0, 2). An empty box gives (0, 0), since a document has at least one block.
    return {box->cursorForPosition(view.topLeft()).blockNumber(),
            box->cursorForPosition(view.bottomLeft()).blockNumber()};
}

std::pair<int, int> listRowsInView(int handle, int id)
{
    const Control* control = findControl(handle, id);
    if (control == nullptr || control->kind != Kind::ListBox) return {-1, -1};
    auto* list = static_cast<QListWidget*>(control->widget.data());
    if (list->count() == 0) return {-1, -1};
    // Row positions come from the layout, which Qt may still have pending after items were added.
    list->doItemsLayout();
    const QRect view = list->viewport()->rect();
    const int first = list->row(list->itemAt(view.topLeft() + QPoint(1, 1)));
    // One pixel inside the corner. When the rows end above it there is no item, and the last row
    // is the answer: 3 rows with room for 10 give (0, 2).
    const QListWidgetItem* lastItem = list->itemAt(view.bottomLeft() + QPoint(1, -1));
    return {first, lastItem ? list->row(lastItem) : list->count() - 1};
}

bool scrollListAsUser(int handle, int id, int topRow)
{
    Control* control = findControl(handle, id);
    // Only blocked input is refused here, not the mode: an indicator list can still be scrolled.
    if (control == nullptr || control->kind != Kind::ListBox || isInputBlocked(handle, id)) return false;
    auto* list = static_cast<QListWidget*>(control->widget.data());
    if (topRow < 0 || topRow >= list->count()) return false;
    list->scrollToItem(list->item(topRow), QAbstractItemView::PositionAtTop);
    return true;
}

namespace {

// The table widget of a table control, its pending rows shown; null for anything else.
QTableView* tableView(int handle, int id)
{
    Control* control = findControl(handle, id);
    if (control == nullptr || control->kind != Kind::Table) return nullptr;
    tableCurrentRow(*control);  // shows what waits for the next frame
    return static_cast<QTableView*>(control->widget.data());
}

}  // namespace

std::vector<std::string> tableHeaders(int handle, int id)
{
    std::vector<std::string> labels;
    const QTableView* table = tableView(handle, id);
    for (int column = 0; table != nullptr && column < table->model()->columnCount(); ++column)
        labels.push_back(table->model()->headerData(column, Qt::Horizontal).toString().toStdString());
    return labels;
}

int tableRowCount(int handle, int id)
{
    const QTableView* table = tableView(handle, id);
    return table ? table->model()->rowCount() : -1;
}

std::string tableCell(int handle, int id, int row, int column)
{
    const QTableView* table = tableView(handle, id);
    if (table == nullptr) return {};
    return table->model()->index(row, column).data().toString().toStdString();
}

std::pair<int, int> tableRowsInView(int handle, int id)
{
    QTableView* table = tableView(handle, id);
    if (table == nullptr || table->model()->rowCount() == 0) return {-1, -1};
    table->doItemsLayout();
    const int first = table->rowAt(1);
    // rowAt() gives -1 below the last row; the last row then counts as the bottom one, so 5 rows
    // with room for 20 give (0, 4).
    const int last = table->rowAt(table->viewport()->height() - 2);
    return {first, last < 0 ? table->model()->rowCount() - 1 : last};
}

std::vector<int> tableColumnWidths(int handle, int id)
{
    std::vector<int> widths;
    const QTableView* table = tableView(handle, id);
    for (int column = 0; table != nullptr && column < table->model()->columnCount(); ++column)
        widths.push_back(table->columnWidth(column));
    return widths;
}

bool scrollTableAsUser(int handle, int id, int topRow)
{
    QTableView* table = tableView(handle, id);
    if (table == nullptr || isInputBlocked(handle, id) || topRow < 0 || topRow >= table->model()->rowCount())
        return false;
    // The layout sets the scroll bar's range, and setValue() limits its argument to that range;
    // with an outdated one the table could stop short of topRow.
    table->doItemsLayout();
    table->verticalScrollBar()->setValue(topRow);  // scrolled by rows
    processEvents();
    return true;
}

bool selectTableRowsAsUser(int handle, int id, int first, int last)
{
    QTableView* table = tableView(handle, id);
    if (table == nullptr || !takesInput(handle, id)) return false;
    const int rows = table->model()->rowCount();
    if (first < 0 || last < 0 || first >= rows || last >= rows) return false;
    const auto clickRow = [&](int row, Qt::KeyboardModifiers modifiers) {
        const QModelIndex index = table->model()->index(row, 0);
        // A row out of view has its rectangle outside the viewport, where the click would miss it.
        table->scrollTo(index);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, table->visualRect(index).center());
    };
    clickRow(first, Qt::NoModifier);
    // The Shift-click extends from the row clicked just before, so the order matters. `last` may
    // lie above `first`, as in 5 then 2.
    if (last != first) clickRow(last, Qt::ShiftModifier);
    processEvents();
    return true;
}

bool resizeTableColumnAsUser(int handle, int id, int column, int width)
{
    QTableView* table = tableView(handle, id);
    if (table == nullptr || isInputBlocked(handle, id) || column < 0 || column >= table->model()->columnCount())
        return false;
    QHeaderView* header = table->horizontalHeader();
    QWidget* surface = header->viewport();
    // The last pixel of the column, where the header takes a press as the grip for resizing. For a
    // column at 100, 80 wide, dragged to 120: press at 179, move and release at 219.
    const int edge = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
    const int y = header->height() / 2;
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, QPoint(edge, y));
    // Built by hand so that it carries the left button as held; a move with no button down is no
    // drag to the header.
    QMouseEvent move(QEvent::MouseMove, QPointF(edge + width - header->sectionSize(column), y),
                     surface->mapToGlobal(QPointF(edge + width - header->sectionSize(column), y)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &move);
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier,
                        QPoint(header->sectionViewportPosition(column) + width - 1, y));
    processEvents();
    return true;
}

std::string clipboardText() { return QApplication::clipboard()->text().toStdString(); }

std::pair<int, int> windowCentre(int handle)
{
    QWidget* window = windowOf(handle);
    if (window == nullptr) return {-1, -1};
    const QPoint centre = window->geometry().center();
    return {centre.x(), centre.y()};
}

bool inTabOrder(int handle, int id)
{
    const Control* control = findControl(handle, id);
    return control != nullptr && (control->widget->focusPolicy() & Qt::TabFocus) != 0;
}

int focusedControl(int handle)
{
    QWidget* window = windowOf(handle);
    const Panel* panel = findPanel(handle);
    if (window == nullptr || panel == nullptr) return 0;
    const QWidget* focus = window->focusWidget();
    // The focus may sit on an inner widget, such as the line edit of a spin box, so an ancestor
    // counts as well as the widget itself.
    for (const auto& [id, control] : panel->controls)
        if (focus != nullptr && (focus == control.widget || control.widget->isAncestorOf(focus))) return id;
    return 0;
}

int pixelAt(int handle, int id)
{
    const Control* control = findControl(handle, id);
    QWidget* window = windowOf(handle);
    if (control == nullptr || window == nullptr) return -1;
    // From the whole window, so the control is drawn over what lies under it.
    const QImage image = window->grab().toImage();
    const QPoint at = control->widget->mapTo(window, control->widget->rect().center());
    // The image is in device pixels: (119, 59) becomes (238, 118) at a ratio of 2. The mask drops
    // the alpha byte, so a colour is never negative and cannot be taken for -1.
    return static_cast<int>(image.pixel(at * image.devicePixelRatio()) & 0xFFFFFF);
}

bool busyPointerShown()
{
    const QCursor* pointer = QApplication::overrideCursor();
    return pointer != nullptr && pointer->shape() == Qt::WaitCursor;
}

unsigned long long nativeWindowId(int handle)
{
    QWidget* window = windowOf(handle);
    return window == nullptr ? 0 : static_cast<unsigned long long>(window->winId());
}

std::vector<int> loadedPanels() { return panelHandles(); }

int panelIdOf(int handle)
{
    const Panel* panel = findPanel(handle);
    return panel ? panel->id : -1;
}

std::vector<int> handlesOfPanelId(int id)
{
    std::vector<int> handles;
    for (int handle : panelHandles()) {
        if (findPanel(handle)->id == id) handles.push_back(handle);
    }
    return handles;
}

int pendingUserEvents() { return queuedCommitCount(); }

void processEvents()
{
    ensureApplication();
    QCoreApplication::processEvents();
    // QCoreApplication::processEvents() leaves deferred deletions waiting, so they are carried out
    // here. A widget pointer kept across this call may be dangling afterwards.
    flushDeferredDeletes();
}

bool runUntil(const std::function<bool()>& predicate, int maxMs)
{
    ensureApplication();
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the first turn, so one that holds already costs no event
    // processing. Each turn is given 10 ms at most, to keep close to the time limit.
    while (!predicate() && timer.elapsed() < maxMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        flushDeferredDeletes();
    }
    return predicate();
}

void scheduleAsUser(std::function<void()> action)
{
    ensureApplication();
    // The timer fires from the event loop, not from this call. The action is moved into it, so
    // what it captures by reference has to live until then.
    QTimer::singleShot(0, qApp, std::move(action));
}

PopupRecorder::PopupRecorder()
{
    // The sinks hold `this`, so the recorder must stay where it is. Keep one alive at a time: the
    // destructor clears both sinks, even those another recorder has set.
    SetPopupSink([this](const std::string& title, const std::string& text) {
        recorded_.push_back(Popup{title, text});
    });
    SetConfirmSink([this](const std::string& title, const std::string& text) {
        recorded_.push_back(Popup{title, text});
        return answer_ ? 1 : 0;
    });
}

PopupRecorder::~PopupRecorder()
{
    // Without this the sinks would go on writing to a recorder that is gone.
    SetPopupSink(nullptr);
    SetConfirmSink(nullptr);
}

}  // namespace toolkit::testing
