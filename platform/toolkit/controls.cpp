// SPDX-License-Identifier: MIT
// The control kinds: their widgets, how the user's input on them becomes an event,
// and how code reads and writes their values (never raising an event).
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextCursor>
#include <QValidator>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <functional>
#include <iterator>

#include "internal.h"
#include "list_columns.h"

namespace toolkit::detail {
namespace {

// Reads only the low 24 bits, red highest: 0xFF8000 gives red 255, green 128, blue 0. Higher bits
// are masked off.
QColor colorOf(int rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// A number goes through saturatedInt and a boolean counts as 1 or 0. A missing key, null or text
// gives the fallback, so a quoted "12" is not read as 12.
int jsonInt(const QJsonObject& object, const char* key, int fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isDouble()) return saturatedInt(value.toDouble());
    if (value.isBool()) return value.toBool() ? 1 : 0;
    return fallback;
}

// Colours are 0xRRGGBB numbers, or text "0xRRGGBB" / "#RRGGBB".
int jsonColor(const QJsonObject& object, const char* key, int fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // The mask drops whatever lies above 24 bits, so the result fits what colorOf reads.
    if (value.isDouble()) return saturatedInt(value.toDouble()) & 0xFFFFFF;
    if (!value.isString()) return fallback;
    QString text = value.toString().trimmed();
    if (text.startsWith('#'))
        text.remove(0, 1);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text.remove(0, 2);
    // The text left after the prefix must be hexadecimal as a whole: "#FF8000" gives 0xFF8000,
    // while "red" or a lone "#" fails and gives the fallback.
    bool ok = false;
    const uint rgb = text.toUInt(&ok, 16);
    return ok ? static_cast<int>(rgb & 0xFFFFFF) : fallback;
}

// A round lamp that holds its own state. LedAdapter writes the public fields and calls update(),
// as changing them does not repaint by itself; clicks and the space bar leave through onClick.
class LedWidget : public QWidget {
public:
    explicit LedWidget(QWidget* parent) : QWidget(parent) {}
    // Kept at 0 or 1 by LedAdapter, whose setInt compares it directly with a bool.
    int value = 0;
    QColor on, off;
    bool hot = false;
    // The widget does not flip its value on a click; the callback does that before it reports the
    // event.
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A dimmed LED is faded towards the panel, as dimmed text is.
        if (!isEnabled()) painter.setOpacity(0.35);
        painter.setBrush(value ? on : off);
        painter.setPen(QPen(palette().color(QPalette::Dark), 1));
        // The disc is the largest circle that fits with a pixel to spare for its outline, centred
        // on both axes: a 20 x 30 widget gets a disc of 18 at (1, 6).
        const int side = qMin(width(), height()) - 2;
        const QRect disc((width() - side) / 2, (height() - side) / 2, side, side);
        // With the focus, the lamp itself is drawn 3 pixels smaller on each side, then brush and
        // pen are switched so that the common drawEllipse below draws only an empty ring in the
        // highlight colour around it.
        if (hasFocus()) {
            painter.drawEllipse(disc.adjusted(3, 3, -3, -3));
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        }
        painter.drawEllipse(disc);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // An LED in indicator mode hands the space bar to QWidget, which ignores it, so the key
        // goes on to the parent.
        if (event->key() == Qt::Key_Space && hot && onClick) {
            onClick();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    // The press is taken even in indicator mode: the click is the LED's, not its parent's.
    void mousePressEvent(QMouseEvent* event) override
    {
        // Another button pressed clears the flag, so its release cannot complete a left click.
        pressed_ = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A click counts only if the left button went down here and comes up inside the widget;
        // dragging off before the release cancels it.
        const bool clicked = pressed_ && rect().contains(event->position().toPoint());
        pressed_ = false;
        if (clicked && hot && onClick) onClick();
    }

private:
    // Set by a left press and cleared by the next release, before onClick runs.
    bool pressed_ = false;
};

// Qt reports the main key as Key_Return and the one on the keypad as Key_Enter; both must count.
bool isEnterKey(const QKeyEvent* event) { return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter; }

// A control that acts on Enter itself keeps the key: Qt would pass it on to the panel,
// where it would also run the panel's default command.
template <class Widget>
class KeepsEnter : public Widget {
public:
    using Widget::Widget;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The widget handles the key first, then the event is accepted over whatever the base
        // class decided. Accepting before the call would not do, as the base may ignore the event
        // again.
        Widget::keyPressEvent(event);
        if (isEnterKey(event)) event->accept();
    }
};

// A command runs on Enter as on Space, when it has the focus.
class CommandButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!isEnterKey(event)) return QPushButton::keyPressEvent(event);
        // click() emits the same clicked signal as the mouse, so the commit connected in
        // CommandAdapter runs for Enter without a path of its own.
        click();
        event->accept();
    }
};

// A text field that recalls its control's earlier entries with Up and Down; past the
// newest entry it gives back what was being typed.
class HistoryLineEdit : public QLineEdit {
public:
    // Keeps the handle and id instead of a Control pointer, and looks the control up at each key
    // press.
    HistoryLineEdit(int handle, int id, QWidget* parent) : QLineEdit(parent), handle_(handle), id_(id) {}
    // Leaves the history, so that the next Up starts again from the newest entry. addHistoryEntry
    // calls it after each entry.
    void restart() { position_ = -1; }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const Control* control = findControl(handle_, id_);
        const int key = event->key();
        // With no control found, in a read-only field, or for a key other than Up and Down, this
        // is a plain line edit.
        if (control == nullptr || isReadOnly() || (key != Qt::Key_Up && key != Qt::Key_Down)) {
            QLineEdit::keyPressEvent(event);
            if (isEnterKey(event)) event->accept();  // as KeepsEnter
            return;
        }
        const QStringList& history = control->history;
        // The line being typed counts as the place just after the last entry. With three entries,
        // the first Up goes from 3 to 2 and shows the newest; Down from there reaches 3 again,
        // which is the draft.
        int position = position_ < 0 ? static_cast<int>(history.size()) : position_;
        // The draft is saved only when leaving the typed line. Edits made to a recalled entry are
        // not kept once Up or Down moves on.
        if (position_ < 0) draft_ = text();
        position += key == Qt::Key_Up ? -1 : 1;
        // Stops at both ends without touching the text: Up on the oldest entry gives -1, Down on
        // the typed line gives size + 1. With an empty history both keys end here.
        if (position < 0 || position > history.size()) return;
        // The place past the newest entry is stored as -1, not as the size, so it stays right when
        // the history grows.
        position_ = position == history.size() ? -1 : position;
        setText(position_ < 0 ? draft_ : history[position]);
    }

private:
    int handle_;
    int id_;
    int position_ = -1;  // entry shown; -1: the line being typed
    QString draft_;
};

// A field of hexadecimal digits, at most `limit` of them: a key or a paste that would
// make it anything else is refused whole, never cut to fit.
class HexDigits : public QValidator {
public:
    HexDigits(int digits, QObject* parent) : QValidator(parent), limit(digits) {}
    // Public because setMaxEntryLength changes it after the field was built; maxEntryLength reads
    // it back.
    int limit;
    State validate(QString& input, int&) const override
    {
        // The answer is Invalid or Acceptable, with no Intermediate, so the line edit drops a bad
        // change at once. An empty field is Acceptable, which lets the user clear it and press
        // Enter on it.
        if (input.size() > limit) return Invalid;
        // The test for code units below 128 comes first, so isxdigit sees only ASCII and accented
        // letters or digits of other scripts are refused whatever the locale.
        for (const QChar c : input)
            if (c.unicode() >= 128 || !std::isxdigit(static_cast<unsigned char>(c.toLatin1()))) return Invalid;
        return Acceptable;
    }
};

// Null for a field without this validator. That is how the length functions tell a hexadecimal
// field from a plain one.
const HexDigits* hexDigitsOf(const QLineEdit* line) { return dynamic_cast<const HexDigits*>(line->validator()); }

// A filled rectangle with a dark border. Its owner sets fill and then calls update().
class ColorBox : public QWidget {
public:
    explicit ColorBox(QWidget* parent) : QWidget(parent) {}
    QColor fill;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), fill);
        painter.setPen(palette().color(QPalette::Dark));
        // drawRect with a one-pixel pen reaches one pixel past the rectangle's right and bottom,
        // so without the adjustment those two borders would fall outside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// Draws a list row's columns at exactly their codes' x (from the row's left edge),
// each clipped at the start of the next one to its right, else at the row's end.
class ColumnDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The row is painted in two passes: the style draws a copy of the item with its text
        // emptied, which gives the background and the selection, then the columns are drawn on
        // top. With the text left in, the style would draw the raw label underneath.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        const QString label = background.text;
        background.text.clear();
        const QWidget* view = option.widget;
        // An option without a view falls back to the application's style.
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, view);

        const auto columns = splitLabelColumns(label.toStdString());
        const QRect row = option.rect;
        // The pen is changed below, and the view goes on using the same painter for other rows, so
        // its state is saved and given back.
        painter->save();
        painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                   : QPalette::Text));
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const int left = row.left() + columns[i].x;
            // Only the column that follows in the label is looked at. With columns at x 0, 80 and
            // 40, the first is cut at 80, while the second and third run to the row's end.
            const bool nextToTheRight = i + 1 < columns.size() && columns[i + 1].x > columns[i].x;
            // QRect::right() is the last pixel inside the row, hence the + 1 for the edge just
            // past it.
            const int right = nextToTheRight ? row.left() + columns[i + 1].x : row.right() + 1;
            if (right <= left) continue;  // starts beyond the row
            const QRect cell(left, row.top(), right - left, row.height());
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(columns[i].text));
        }
        painter->restore();
    }
};

// A named integer range. buildControl starts from it and lets the file's "min" and "max" only
// narrow it.
struct DataTypeRow {
    const char* name;
    int minimum;
    int maximum;
};
const DataTypeRow kDataTypes[] = {
    {"int", INT_MIN, INT_MAX},
    {"int16", -32768, 32767},
    {"uint16", 0, 65535},
};

// The cast is not checked: W must be the class that the kind's create() made, or a base of it.
// Each adapter keeps to this by asking only for its own widget type.
template <class W>
W* widgetOf(const Control& control)
{
    return static_cast<W*>(control.widget.data());
}

// An empty text for the present state falls back to the label. With onText "Running", no offText
// and the label "Motor", the button reads "Running" when on and "Motor" when off.
void showTwoStateCaption(Control& control)
{
    auto* button = widgetOf<QPushButton>(control);
    const QString& text = button->isChecked() ? control.onText : control.offText;
    button->setText(text.isEmpty() ? control.labelText : text);
}

// The first row with the value wins when several share it; -1 when none has it.
int findItemByValue(const QComboBox* ring, int value)
{
    for (int i = 0; i < ring->count(); ++i) {
        if (ring->itemData(i).toInt() == value) return i;
    }
    return -1;
}

// The same search for a list box, whose rows keep their value under Qt::UserRole.
int findRowByValue(const QListWidget* list, int value)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole).toInt() == value) return i;
    }
    return -1;
}

// Undoes the split at '\n' by which the text box makes its lines; no lines give an empty text.
QString readItemsText(const QStringList& lines) { return lines.join('\n'); }

}  // namespace

// Replaces the box's whole content with control.lines, which is the master copy. A lineInView of 0
// or more names the line to scroll to, counted from 0; a negative one leaves the box at its top.
void showTextBoxLines(Control& control, int lineInView)
{
    auto* box = widgetOf<QPlainTextEdit>(control);
    box->setPlainText(readItemsText(control.lines));  // scrolls back to the top
    if (lineInView < 0) return;
    // Each line is one text block, so the block number is the line's index. The cursor has to be
    // set after setPlainText, which replaces the document's text and resets the cursor.
    box->setTextCursor(QTextCursor(box->document()->findBlockByNumber(lineInView)));
    box->ensureCursorVisible();
}

namespace {

// An indicator shows its value on the panel's own background, without a field's frame,
// and the Tab key passes it by (a click still selects its text for copying).
void showAsIndicator(QWidget& widget, bool indicator)
{
    // Starts from the application's palette each time, not from the widget's own, so that going
    // back to hot drops the indicator's background again.
    QPalette colours = QApplication::palette(&widget);
    if (indicator) colours.setColor(QPalette::Base, colours.color(QPalette::Window));
    widget.setPalette(colours);
    widget.setFocusPolicy(indicator ? Qt::ClickFocus : Qt::StrongFocus);
}

// A button, ring or list in indicator mode lets clicks through to the panel and takes no keys.
void applyClickableMode(Control& control, bool hot)
{
    // The enabled state is left alone, as it belongs to setDimmed: an indicator ignores the user
    // but is not drawn as dimmed.
    control.widget->setAttribute(Qt::WA_TransparentForMouseEvents, !hot);
    control.widget->setFocusPolicy(hot ? Qt::StrongFocus : Qt::NoFocus);
}

// The rows of a ring or a list box. Indexes are checked by the caller, and the
// widget's signals are blocked around every change.
class ItemList {
public:
    // Gives each kind with rows the same operations, so that the item functions at the end need
    // not know which widget holds them. An insert index may equal the count, which appends; the
    // other operations need an existing row.
    virtual int count(const Control& control) const = 0;
    virtual void insert(Control& control, int index, const QString& label, int value) const = 0;
    virtual void replace(Control& control, int index, const QString& label, int value) const = 0;
    virtual void clear(Control& control) const = 0;
    // Gives -1 when no row is current.
    virtual int current(const Control& control) const = 0;
    virtual void setCurrent(Control& control, int index) const = 0;
    virtual QString label(const Control& control, int index) const = 0;

protected:
    ~ItemList() = default;  // only the static lists below
};

class RingItems final : public ItemList {
public:
    int count(const Control& control) const override { return widgetOf<QComboBox>(control)->count(); }
    void insert(Control& control, int index, const QString& label, int value) const override
    {
        widgetOf<QComboBox>(control)->insertItem(index, label, value);
    }
    void replace(Control& control, int index, const QString& label, int value) const override
    {
        auto* ring = widgetOf<QComboBox>(control);
        // Label and value are stored apart, so both are written; otherwise a search by value would
        // still find the old number.
        ring->setItemText(index, label);
        ring->setItemData(index, value);
    }
    void clear(Control& control) const override { widgetOf<QComboBox>(control)->clear(); }
    int current(const Control& control) const override { return widgetOf<QComboBox>(control)->currentIndex(); }
    void setCurrent(Control& control, int index) const override
    {
        widgetOf<QComboBox>(control)->setCurrentIndex(index);
    }
    QString label(const Control& control, int index) const override
    {
        return widgetOf<QComboBox>(control)->itemText(index);
    }
};

class ListBoxItems final : public ItemList {
public:
    int count(const Control& control) const override { return widgetOf<QListWidget>(control)->count(); }
    void insert(Control& control, int index, const QString& label, int value) const override
    {
        // The scroll position must be read before the row goes in. Insertion can raise the scroll
        // bar's maximum, after which a list that stood at its end would no longer look so.
        auto* list = widgetOf<QListWidget>(control);
        // A list shown to its end stays so as rows are added there: the newest in
        // view, unless the user scrolled back.
        const QScrollBar* scroll = list->verticalScrollBar();
        // True only for an append to a list scrolled to its end; with no scroll bar range, value
        // and maximum are equal and it counts as such.
        const bool followsEnd = index == list->count() && scroll->value() == scroll->maximum();
        auto* item = new QListWidgetItem(label);
        item->setData(Qt::UserRole, value);
        list->insertItem(index, item);
        if (list->currentRow() < 0) list->setCurrentRow(0);  // a filled list always has a highlighted row
        if (followsEnd) list->scrollToBottom();
    }
    void replace(Control& control, int index, const QString& label, int value) const override
    {
        // item() gives null for a row that does not exist and is used unchecked here, so the index
        // must have been tested, as replaceItem does.
        QListWidgetItem* item = widgetOf<QListWidget>(control)->item(index);
        item->setText(label);
        item->setData(Qt::UserRole, value);
    }
    // Leaves the list without a current row, so its value reads as TOOLKIT_ERR_INDEX until the
    // next insert highlights row 0.
    void clear(Control& control) const override { widgetOf<QListWidget>(control)->clear(); }
    int current(const Control& control) const override { return widgetOf<QListWidget>(control)->currentRow(); }
    void setCurrent(Control& control, int index) const override
    {
        widgetOf<QListWidget>(control)->setCurrentRow(index);
    }
    QString label(const Control& control, int index) const override
    {
        return widgetOf<QListWidget>(control)->item(index)->text();
    }
};

// The lists hold no state, so one constant object serves every control of the kind, and the
// pointers handed out by items() are not owned by anyone.
constexpr RingItems kRingItems;
constexpr ListBoxItems kListBoxItems;

// What one kind of control does for each operation. A kind overrides what it has;
// the defaults are what a kind without it answers. Value setters are called with the
// widget's signals blocked.
class KindAdapter {
public:
    // Makes the widget on the panel's surface and connects its signals. buildControl has by then
    // read the labels, range and defaults, so an adapter may use them, but control.widget is set
    // only from the result.
    virtual QWidget* create(Panel& panel, Control& control, const QJsonObject& resource) const = 0;
    virtual void applyMode(Control&, bool /*hot*/) const {}
    virtual void applyColors(Control&) const {}
    // The setters and getters return 0 on success or a TOOLKIT_ERR_ code; a kind that does not
    // override one refuses the operation with TOOLKIT_ERR_VALUE.
    virtual int setInt(Control&, int) const { return TOOLKIT_ERR_VALUE; }
    virtual int getInt(const Control&, int&) const { return TOOLKIT_ERR_VALUE; }
    virtual int setText(Control&, const QString&) const { return TOOLKIT_ERR_VALUE; }
    // A kind with a number for its value shows it as text; one without shows "0".
    virtual QString getText(const Control& control) const
    {
        int value = 0;
        getInt(control, value);
        return QString::number(value);
    }
    // Goes through setIntValue rather than setInt, so the widget's signals are blocked and
    // restoring raises no event. The LED, the two-state kinds and the numeric rely on this
    // version.
    virtual void restoreDefault(Control& control) const { setIntValue(control, control.defaultInt); }
    virtual void showCaption(Control&) const {}  // a kind that shows its label text on itself
    virtual bool showsOwnCaption(const Control&) const { return false; }  // and then has no label beside it
    virtual bool labelOnTheRight() const { return false; }                // else above the control
    // What a control starts from when its file gives no default.
    virtual int fallbackDefaultInt(const Control&) const { return 0; }
    virtual QString fallbackDefaultText(const Control&) const { return QString(); }
    // Null means that the kind has no rows; hasItems tests exactly this.
    virtual const ItemList* items() const { return nullptr; }

protected:
    ~KindAdapter() = default;  // the adapters are the static ones below, never deleted
};

// The text kinds take a number as its text, and start from their default text.
int setIntAsText(Control& control, int value) { return setTextValue(control, QString::number(value)); }
// Uses setTextValue, not the adapter directly, to have the signals blocked.
void restoreDefaultText(Control& control) { setTextValue(control, control.defaultText); }

class LedAdapter final : public KindAdapter {
public:
    QWidget* create(Panel& panel, Control& control, const QJsonObject&) const override
    {
        // The callback captures copies of the handle and id, not references to panel or control,
        // so it does not depend on where those objects live. The led pointer is good because the
        // widget itself holds the callback.
        const int handle = panel.handle;
        const int id = control.id;
        auto* led = new LedWidget(panel.surface);
        led->onClick = [handle, id, led] {
            // The state flips before raiseCommit, so code that handles the event reads the new
            // value.
            led->value = !led->value;
            led->update();
            raiseCommit(handle, id);
        };
        return led;
    }
    void applyMode(Control& control, bool hot) const override
    {
        // Unlike the buttons, an LED in indicator mode still receives the mouse, because its press
        // handler takes the click on purpose; the hot flag keeps it without effect.
        widgetOf<LedWidget>(control)->hot = hot;
        control.widget->setFocusPolicy(hot ? Qt::StrongFocus : Qt::NoFocus);
    }
    void applyColors(Control& control) const override
    {
        auto* led = widgetOf<LedWidget>(control);
        // The widget holds converted copies of the colours, so this must run again whenever the
        // control's colours change.
        led->on = colorOf(control.onColor);
        led->off = colorOf(control.offColor);
        led->update();
    }
    int setInt(Control& control, int value) const override
    {
        auto* led = widgetOf<LedWidget>(control);
        // Any non-zero number means on, so setting 5 on a lit LED changes nothing.
        if (led->value == (value != 0)) return 0;  // no repaint for an unchanged LED
        led->value = value != 0;
        led->update();
        return 0;
    }
    int getInt(const Control& control, int& value) const override
    {
        value = widgetOf<LedWidget>(control)->value;
        return 0;
    }
    bool labelOnTheRight() const override { return true; }
};

// A button without a value: setting or reading a number is refused, and its text is its label.
class CommandAdapter final : public KindAdapter {
public:
    QWidget* create(Panel& panel, Control& control, const QJsonObject&) const override
    {
        const int handle = panel.handle;
        const int id = control.id;
        auto* button = new CommandButton(control.labelText, panel.surface);
        // clicked covers the mouse, the space bar and the click() that CommandButton makes of
        // Enter.
        QObject::connect(button, &QPushButton::clicked, [handle, id] { raiseCommit(handle, id); });
        return button;
    }
    void applyMode(Control& control, bool hot) const override { applyClickableMode(control, hot); }
    QString getText(const Control& control) const override { return control.labelText; }
    void restoreDefault(Control&) const override {}
    void showCaption(Control& control) const override { widgetOf<QPushButton>(control)->setText(control.labelText); }
    bool showsOwnCaption(const Control&) const override { return true; }
};

// Toggles and binary switches. A toggle without an on text shows its label on the
// button; a binary switch always has its label beside it.
class TwoStateAdapter final : public KindAdapter {
public:
    // True for the toggle, false for the binary switch; it decides only who shows the label, the
    // rest is shared.
    constexpr explicit TwoStateAdapter(bool labelOnButton) : labelOnButton_(labelOnButton) {}
    QWidget* create(Panel& panel, Control& control, const QJsonObject&) const override
    {
        const int handle = panel.handle;
        const int id = control.id;
        auto* button = new QPushButton(panel.surface);
        button->setCheckable(true);
        // clicked comes from a user's click but not from setChecked, so code that sets the value
        // raises no commit. The button has already changed state by then, and the caption is
        // brought up to date before the event goes out.
        QObject::connect(button, &QPushButton::clicked, [handle, id] {
            if (Control* self = findControl(handle, id)) showTwoStateCaption(*self);
            raiseCommit(handle, id);
        });
        return button;
    }
    void applyMode(Control& control, bool hot) const override { applyClickableMode(control, hot); }
    int setInt(Control& control, int value) const override
    {
        widgetOf<QPushButton>(control)->setChecked(value != 0);
        // setChecked emits no clicked, so the caption must be refreshed here as well.
        showTwoStateCaption(control);
        return 0;
    }
    int getInt(const Control& control, int& value) const override
    {
        value = widgetOf<QPushButton>(control)->isChecked() ? 1 : 0;
        return 0;
    }
    void showCaption(Control& control) const override { showTwoStateCaption(control); }
    bool showsOwnCaption(const Control& control) const override
    {
        // When true, placeLabel makes no label beside the button. A toggle with an on text would
        // otherwise not show its label anywhere while it is on.
        return labelOnButton_ && control.onText.isEmpty();
    }

private:
    bool labelOnButton_;
};

class RingAdapter final : public KindAdapter {
public:
    QWidget* create(Panel& panel, Control& control, const QJsonObject& resource) const override
    {
        const int handle = panel.handle;
        const int id = control.id;
        auto* ring = new QComboBox(panel.surface);
        for (const QJsonValue item : resource.value("items").toArray()) {
            const QJsonObject row = item.toObject();
            // A row without a value gets its own index, as count() is read before the row is
            // added. A first row with value 10 and a second without one give 10 and 1.
            ring->addItem(row.value("label").toString(), jsonInt(row, "value", ring->count()));
        }
        // activated is sent only for the user's choice, also when the same row is chosen again;
        // currentIndexChanged would miss that and would also report changes made by code.
        QObject::connect(ring, &QComboBox::activated, [handle, id] { raiseCommit(handle, id); });
        return ring;
    }
    void applyMode(Control& control, bool hot) const override { applyClickableMode(control, hot); }
    int setInt(Control& control, int value) const override
    {
        auto* ring = widgetOf<QComboBox>(control);
        const int index = findItemByValue(ring, value);
        // An unknown value is refused and the ring keeps its present row.
        if (index < 0) return TOOLKIT_ERR_VALUE;
        ring->setCurrentIndex(index);
        return 0;
    }
    int getInt(const Control& control, int& value) const override
    {
        const auto* ring = widgetOf<QComboBox>(control);
        // An empty ring, or one without a choice, is an index error, which the caller can tell
        // from a kind that has no number at all.
        if (ring->currentIndex() < 0) return TOOLKIT_ERR_INDEX;
        value = ring->currentData().toInt();
        return 0;
    }
    int setText(Control& control, const QString& text) const override
    {
        auto* ring = widgetOf<QComboBox>(control);
        // The label must match as a whole.
        const int index = ring->findText(text, Qt::MatchExactly);
        if (index < 0) return TOOLKIT_ERR_VALUE;
        ring->setCurrentIndex(index);
        return 0;
    }
    QString getText(const Control& control) const override { return widgetOf<QComboBox>(control)->currentText(); }
    void restoreDefault(Control& control) const override
    {
        auto* ring = widgetOf<QComboBox>(control);
        // This works on the widget directly instead of through setIntValue, so it needs a blocker
        // of its own.
        const QSignalBlocker quiet(ring);
        const int index = findItemByValue(ring, control.defaultInt);
        // If no row has the default value, the first row is shown; an empty ring gets -1, no
        // choice.
        ring->setCurrentIndex(index >= 0 ? index : (ring->count() > 0 ? 0 : -1));
    }
    const ItemList* items() const override { return &kRingItems; }
};

class NumericAdapter final : public KindAdapter {
public:
    QWidget* create(Panel& panel, Control& control, const QJsonObject&) const override
    {
        const int handle = panel.handle;
        const int id = control.id;
        auto* spin = new KeepsEnter<QSpinBox>(panel.surface);
        spin->setRange(control.minimum, control.maximum);
        spin->setKeyboardTracking(false);  // typing commits on Enter or leaving, not per key
        // valueChanged also fires when code sets the value. Events stay limited to the user's
        // changes only because setIntValue blocks the signals, so a direct setValue elsewhere
        // would raise a commit.
        QObject::connect(spin, &QSpinBox::valueChanged, [handle, id] { raiseCommit(handle, id); });
        return spin;
    }
    void applyMode(Control& control, bool hot) const override
    {
        auto* spin = widgetOf<QSpinBox>(control);
        // An indicator stays enabled but cannot be edited, and loses its arrows and frame so that
        // it reads as plain text.
        spin->setReadOnly(!hot);
        spin->setButtonSymbols(hot ? QAbstractSpinBox::UpDownArrows : QAbstractSpinBox::NoButtons);
        spin->setFrame(hot);
        showAsIndicator(*spin, !hot);
    }
    int setInt(Control& control, int value) const override
    {
        auto* spin = widgetOf<QSpinBox>(control);
        // A value outside the range is moved to the nearest bound without an error: with a range
        // of 0 to 10, setting 12 shows 10 and returns 0.
        const int bounded = qBound(control.minimum, value, control.maximum);
        // Setting the value it shows would still repaint it: a poll that sets every
        // numeric on every pass would spend most of its time painting.
        if (spin->value() == bounded && spin->cleanText() == spin->locale().toString(bounded)) return 0;
        // Also reached when the number is the same but the shown text is not, as with a half-typed
        // entry, which setValue then overwrites.
        spin->setValue(bounded);
        return 0;
    }
    int getInt(const Control& control, int& value) const override
    {
        value = widgetOf<QSpinBox>(control)->value();
        return 0;
    }
    int setText(Control& control, const QString& text) const override
    {
        bool ok = false;
        // Spaces around the number are allowed, but the rest must be a whole decimal number: " 12
        // " is taken, while "12.5" and an empty text are refused. The range is then applied by
        // setInt.
        const int value = text.trimmed().toInt(&ok);
        return ok ? setIntValue(control, value) : TOOLKIT_ERR_VALUE;
    }
    int fallbackDefaultInt(const Control& control) const override
    {
        // Zero if the range holds it, else the bound nearest to it: a range of 5 to 20 starts at
        // 5.
        return qBound(control.minimum, 0, control.maximum);
    }
};

// The value of a one-line field is its text, whether the user may edit it or not.
class LineTextAdapter : public KindAdapter {
public:
    int setInt(Control& control, int value) const override { return setIntAsText(control, value); }
    // A field that holds a number gives it as one.
    int getInt(const Control& control, int& value) const override
    {
        bool ok = false;
        // Empty text, or text with anything but one whole number that fits an int, is an error and
        // leaves the caller's value as it was.
        const int number = widgetOf<QLineEdit>(control)->text().trimmed().toInt(&ok);
        if (!ok) return TOOLKIT_ERR_VALUE;
        value = number;
        return 0;
    }
    int setText(Control& control, const QString& text) const override
    {
        auto* line = widgetOf<QLineEdit>(control);
        if (line->text() == text) return 0;  // the same text: no repaint
        line->setText(text);
        line->setCursorPosition(0);  // a text longer than the field shows its start, not its end
        return 0;
    }
    QString getText(const Control& control) const override { return widgetOf<QLineEdit>(control)->text(); }
    void restoreDefault(Control& control) const override { restoreDefaultText(control); }

protected:
    ~LineTextAdapter() = default;
};

class StringAdapter final : public LineTextAdapter {
public:
    QWidget* create(Panel& panel, Control& control, const QJsonObject& resource) const override
    {
        const int handle = panel.handle;
        const int id = control.id;
        auto* line = new HistoryLineEdit(handle, id, panel.surface);
        // A missing length means 255, and zero or a negative one is raised to 1 so that the field
        // can hold something.
        const int maxLength = qMax(1, jsonInt(resource, "maxLength", 255));
        line->setMaxLength(maxLength);
        if (resource.value("characters").toString() == QLatin1String("hex")) {
            // The validator is the limit: a longer paste is refused, where the field's
            // own limit would cut it.
            line->setValidator(new HexDigits(maxLength, line));
            // This is QLineEdit's own default limit, put back so that the widget does not shorten
            // a paste before the validator has seen its full length.
            line->setMaxLength(32767);
        }
        // Typing commits on Enter only; leaving the field raises nothing here. Qt withholds
        // returnPressed while a validator finds the text unacceptable, which cannot happen with
        // HexDigits, as it lets no such text in.
        QObject::connect(line, &QLineEdit::returnPressed, [handle, id] { raiseCommit(handle, id); });
        return line;
    }
    void applyMode(Control& control, bool hot) const override
    {
        auto* line = widgetOf<QLineEdit>(control);
        // Read-only also turns off the recall by Up and Down, which HistoryLineEdit tests for.
        line->setReadOnly(!hot);
        line->setFrame(hot);
        showAsIndicator(*line, !hot);
    }
};

// A text box takes text as it comes: SetCtrlVal appends to its last line.
class TextBoxAdapter final : public KindAdapter {
public:
    QWidget* create(Panel& panel, Control&, const QJsonObject&) const override
    {
        auto* box = new KeepsEnter<QPlainTextEdit>(panel.surface);
        box->setReadOnly(true);
        box->setLineWrapMode(QPlainTextEdit::NoWrap);
        return box;
    }
    void applyMode(Control& control, bool) const override
    {
        control.widget->setFocusPolicy(Qt::ClickFocus);  // text can be selected and copied, but Tab passes it by
    }
    // A number is appended like any other text, since it goes through setText.
    int setInt(Control& control, int value) const override { return setIntAsText(control, value); }
    int setText(Control& control, const QString& text) const override
    {
        // The new text continues the last line, and each '\n' in it starts another: lines "a", "b"
        // plus "c\nd" become "a", "bc", "d". A text that ends in '\n' leaves an empty last line
        // for the next call to fill.
        QString all = readItemsText(control.lines) + text;
        // Splitting an empty text would give one empty line, so no text is stored as no lines.
        control.lines = all.isEmpty() ? QStringList() : all.split('\n');
        showTextBoxLines(control);
        return 0;
    }
    QString getText(const Control& control) const override { return readItemsText(control.lines); }
    void restoreDefault(Control& control) const override
    {
        // Replaces the lines directly. restoreDefaultText would not do, because setText on this
        // kind appends.
        control.lines = control.defaultText.isEmpty() ? QStringList() : control.defaultText.split('\n');
        showTextBoxLines(control);
    }
};

class ListBoxAdapter final : public KindAdapter {
public:
    QWidget* create(Panel& panel, Control& control, const QJsonObject& resource) const override
    {
        const int handle = panel.handle;
        const int id = control.id;
        auto* list = new KeepsEnter<QListWidget>(panel.surface);
        // The delegate belongs to the list and goes with it; it is what turns the column codes in
        // a label into positions.
        list->setItemDelegate(new ColumnDelegate(list));
        for (const QJsonValue item : resource.value("items").toArray()) {
            const QJsonObject row = item.toObject();
            auto* entry = new QListWidgetItem(row.value("label").toString(), list);
            // The entry joined the list when it was constructed, so its own index is count() - 1,
            // where the ring, which counts before adding, uses count().
            entry->setData(Qt::UserRole, jsonInt(row, "value", list->count() - 1));
        }
        // Moving the highlight reports a value change, and activating a row below reports a
        // commit. Both are connected after the rows are filled, so filling raises nothing.
        QObject::connect(list, &QListWidget::currentRowChanged, [handle, id] { raiseValueChanged(handle, id); });
        // A panel's list box always shows its highlighted row: a control-click must
        // not take the highlight away while the row stays the one GetCtrlIndex gives.
        QObject::connect(list, &QListWidget::itemSelectionChanged, list, [list] {
            // Selecting the item again emits this signal once more, but the selection is then not
            // empty, so it ends there.
            if (list->selectedItems().isEmpty() && list->currentItem()) list->currentItem()->setSelected(true);
        });
        // activated comes from Enter or from the mouse click the platform uses to open an item,
        // usually a double one.
        QObject::connect(list, &QListWidget::activated, [handle, id] { raiseCommit(handle, id); });
        return list;
    }
    void applyMode(Control& control, bool hot) const override { applyClickableMode(control, hot); }
    int setInt(Control& control, int value) const override
    {
        auto* list = widgetOf<QListWidget>(control);
        const int row = findRowByValue(list, value);
        // A value that no row has is refused and the highlight stays where it is.
        if (row < 0) return TOOLKIT_ERR_VALUE;
        list->setCurrentRow(row);
        return 0;
    }
    int getInt(const Control& control, int& value) const override
    {
        const auto* list = widgetOf<QListWidget>(control);
        if (list->currentRow() < 0) return TOOLKIT_ERR_INDEX;
        value = list->currentItem()->data(Qt::UserRole).toInt();
        return 0;
    }
    // The text can be read but not set: setText keeps the base class's refusal, where a ring would
    // look the label up. Without a current row the text is empty.
    QString getText(const Control& control) const override
    {
        const QListWidgetItem* item = widgetOf<QListWidget>(control)->currentItem();
        return item ? item->text() : QString();
    }
    void restoreDefault(Control&) const override {}  // its rows are the program's; nothing to restore
    const ItemList* items() const override { return &kListBoxItems; }
};

// A patch of colour with no value. The colour reaches it through applyColors, not through a
// setter.
class ColorIndicatorAdapter final : public KindAdapter {
public:
    QWidget* create(Panel& panel, Control&, const QJsonObject&) const override
    {
        return new ColorBox(panel.surface);
    }
    void applyColors(Control& control) const override
    {
        auto* box = widgetOf<ColorBox>(control);
        box->fill = colorOf(control.color);
        box->update();
    }
    // Overridden because the base version would answer "0".
    QString getText(const Control&) const override { return QString(); }
    void restoreDefault(Control&) const override {}
};

class TextMessageAdapter final : public KindAdapter {
public:
    QWidget* create(Panel& panel, Control&, const QJsonObject&) const override { return new QLabel(panel.surface); }
    int setInt(Control& control, int value) const override { return setIntAsText(control, value); }
    int setText(Control& control, const QString& text) const override
    {
        widgetOf<QLabel>(control)->setText(text);
        return 0;
    }
    QString getText(const Control& control) const override { return widgetOf<QLabel>(control)->text(); }
    void restoreDefault(Control& control) const override { restoreDefaultText(control); }
    bool showsOwnCaption(const Control&) const override { return true; }
    // A message whose file gives no default text starts with its label text. Together with
    // showsOwnCaption, which stops placeLabel, the text appears once, on the widget itself.
    QString fallbackDefaultText(const Control& control) const override { return control.labelText; }
};

class TextDisplayAdapter final : public LineTextAdapter {
public:
    QWidget* create(Panel& panel, Control&, const QJsonObject&) const override
    {
        auto* display = new QLineEdit(panel.surface);
        display->setReadOnly(true);
        return display;
    }
    void applyMode(Control& control, bool) const override
    {
        // The mode is not looked at: this kind looks and behaves as an indicator even if the file
        // says otherwise.
        widgetOf<QLineEdit>(control)->setFrame(false);
        showAsIndicator(*control.widget, true);
    }
};

// Its samples are set through the timeline's own calls, not as a value.
class TimelineAdapter final : public KindAdapter {
public:
    QWidget* create(Panel& panel, Control&, const QJsonObject&) const override
    {
        return createTimelineWidget(panel.surface);
    }
    void restoreDefault(Control&) const override {}
};

// The value of a table is its current row; its rows are the program's data.
class TableAdapter final : public KindAdapter {
public:
    QWidget* create(Panel& panel, Control& control, const QJsonObject& resource) const override
    {
        return createTableWidget(panel, control, resource);
    }
    void applyMode(Control& control, bool hot) const override { applyClickableMode(control, hot); }
    int setInt(Control& control, int row) const override { return setTableCurrentRow(control, row); }
    int getInt(const Control& control, int& row) const override
    {
        // The row is written even when the call fails, so on TOOLKIT_ERR_INDEX the caller's
        // variable holds the negative row number.
        row = tableCurrentRow(control);
        return row < 0 ? TOOLKIT_ERR_INDEX : 0;
    }
    void restoreDefault(Control&) const override {}
};

// One constant adapter serves all controls of its kind, so anything that differs between two
// controls must live in the Control or in its widget.
constexpr LedAdapter kLed;
constexpr CommandAdapter kCommand;
constexpr TwoStateAdapter kToggle(true);
constexpr TwoStateAdapter kBinarySwitch(false);
constexpr RingAdapter kRing;
constexpr NumericAdapter kNumeric;
constexpr StringAdapter kString;
constexpr TextBoxAdapter kTextBox;
constexpr ListBoxAdapter kListBox;
constexpr ColorIndicatorAdapter kColorIndicator;
constexpr TextMessageAdapter kTextMessage;
constexpr TextDisplayAdapter kTextDisplay;
constexpr TimelineAdapter kTimeline;
constexpr TableAdapter kTable;

// One row per kind: its name in panel files, its KIND_* bit, the mode it has when the
// file names none, whether its value is text, and what it does.
// A new kind is its enum value, its adapter and its row here.
struct KindRow {
    const char* name;
    Kind kind;
    int bit;
    int defaultMode;
    // Given out by isTextKind.
    bool holdsText;
    const KindAdapter& adapter;
};
constexpr KindRow kKinds[] = {
    {"led", Kind::Led, KIND_LED, VAL_INDICATOR, false, kLed},
    {"command", Kind::Command, KIND_COMMAND, VAL_HOT, false, kCommand},
    {"toggle", Kind::Toggle, KIND_TOGGLE, VAL_HOT, false, kToggle},
    {"binarySwitch", Kind::BinarySwitch, KIND_BINARY_SWITCH, VAL_HOT, false, kBinarySwitch},
    {"ring", Kind::Ring, KIND_RING, VAL_HOT, false, kRing},
    {"numeric", Kind::Numeric, KIND_NUMERIC, VAL_HOT, false, kNumeric},
    {"string", Kind::String, KIND_STRING, VAL_HOT, true, kString},
    {"textBox", Kind::TextBox, KIND_TEXT_BOX, VAL_INDICATOR, true, kTextBox},
    {"listBox", Kind::ListBox, KIND_LIST_BOX, VAL_HOT, false, kListBox},
    {"colorIndicator", Kind::ColorIndicator, KIND_COLOR_INDICATOR, VAL_INDICATOR, false, kColorIndicator},
    {"textMessage", Kind::TextMessage, KIND_TEXT_MESSAGE, VAL_INDICATOR, true, kTextMessage},
    {"textDisplay", Kind::TextDisplay, KIND_TEXT_DISPLAY, VAL_INDICATOR, true, kTextDisplay},
    {"timeline", Kind::Timeline, KIND_TIMELINE, VAL_HOT, false, kTimeline},
    {"table", Kind::Table, KIND_TABLE, VAL_HOT, false, kTable},
};

// rowOf finds a kind's row by using the enum value as an index. This check at compile time makes
// that lookup sound: each row must stand at its own kind's number.
constexpr bool rowsFollowTheKinds()
{
    for (std::size_t i = 0; i < std::size(kKinds); ++i) {
        if (static_cast<std::size_t>(kKinds[i].kind) != i) return false;
    }
    // Table is taken to be the last kind. One added after it must be named here instead, or
    // leaving out its row would go unnoticed.
    return static_cast<std::size_t>(Kind::Table) + 1 == std::size(kKinds);
}
static_assert(rowsFollowTheKinds(), "every kind has its row, in the order of the enum");

const KindRow& rowOf(Kind kind) { return kKinds[static_cast<std::size_t>(kind)]; }
const KindAdapter& adapterOf(const Control& control) { return rowOf(control.kind).adapter; }

void placeLabel(Panel& panel, Control& control)
{
    const KindAdapter& adapter = adapterOf(control);
    // control.label is left as it was here, so the code that moves, dims or shows labels tests it
    // for null first.
    if (adapter.showsOwnCaption(control) || control.labelText.isEmpty()) return;
    auto* label = new QLabel(control.labelText, panel.surface);
    // The label must take its size from its text now, because its height is used below to place
    // it.
    label->adjustSize();
    const QRect box = control.widget->geometry();
    if (adapter.labelOnTheRight()) {
        // Centred on the control's height: beside an LED at y 10 and 20 high, a label 14 high goes
        // to y 13. right() is the last pixel inside, so + 4 leaves a gap of 3.
        label->move(box.right() + 4, box.top() + (box.height() - label->height()) / 2);
    } else {
        label->move(box.left(), box.top() - label->height() - 1);
    }
    control.label = label;
}

// "left top right bottom" (any of them, by spaces) as ANCHOR_* bits; none: left and top.
bool parseAnchors(const QString& text, int& anchors)
{
    static const std::pair<const char*, int> kEdges[] = {
        {"left", ANCHOR_LEFT}, {"top", ANCHOR_TOP}, {"right", ANCHOR_RIGHT}, {"bottom", ANCHOR_BOTTOM}};
    anchors = 0;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        // Zero marks a word that matches no edge. It ends the parse with false, and anchors then
        // holds only the words read so far.
        int bit = 0;
        for (const auto& [name, edge] : kEdges)
            if (word == QLatin1String(name)) bit = edge;
        if (bit == 0) return false;
        anchors |= bit;
    }
    // An axis with no edge named is tied to its near one, so "right" means right and top, and an
    // empty text left and top.
    if ((anchors & (ANCHOR_LEFT | ANCHOR_RIGHT)) == 0) anchors |= ANCHOR_LEFT;
    if ((anchors & (ANCHOR_TOP | ANCHOR_BOTTOM)) == 0) anchors |= ANCHOR_TOP;
    return true;
}

// One axis of an anchored place: kept to the near edge, the far edge, or both (stretched).
void followAxis(int& start, int& length, int growth, bool nearEdge, bool farEdge)
{
    // For a start of 10, a length of 100 and a growth of 50: both edges give a length of 150, the
    // far edge alone a start of 60, the near edge alone no change. A shrinking panel squeezes a
    // stretched control to 1 pixel at least.
    if (nearEdge && farEdge)
        length = std::max(1, length + growth);
    else if (farEdge)
        start += growth;
}

}  // namespace

void followPanelSize(Control& control, const QSize& placedSize, const QSize& size)
{
    // Works from the place given in the file and the panel size that goes with it, not from the
    // present geometry. Repeated resizing therefore adds up no errors, and the original size
    // brings back the original place.
    QRect box = control.placed;
    int x = box.x(), y = box.y(), width = box.width(), height = box.height();
    followAxis(x, width, size.width() - placedSize.width(), control.anchors & ANCHOR_LEFT,
               control.anchors & ANCHOR_RIGHT);
    followAxis(y, height, size.height() - placedSize.height(), control.anchors & ANCHOR_TOP,
               control.anchors & ANCHOR_BOTTOM);
    // The label moves by the same distance as the control's corner. This must come before
    // setGeometry, since it needs the widget's old position.
    if (control.label) control.label->move(control.label->pos() + QPoint(x, y) - control.widget->pos());
    control.widget->setGeometry(x, y, width, height);
}

// Any mode other than VAL_HOT counts as not hot.
void applyMode(Control& control) { adapterOf(control).applyMode(control, control.mode == VAL_HOT); }

void applyColors(Control& control) { adapterOf(control).applyColors(control); }

int setIntValue(Control& control, int value)
{
    // The blocker is what keeps values set by code from raising events: the numeric's valueChanged
    // and the list box's currentRowChanged fire for any change. Code outside the adapters should
    // set values through here or setTextValue.
    const QSignalBlocker quiet(control.widget);
    return adapterOf(control).setInt(control, value);
}

int getIntValue(const Control& control, int& value) { return adapterOf(control).getInt(control, value); }

int setTextValue(Control& control, const QString& text)
{
    const QSignalBlocker quiet(control.widget);
    return adapterOf(control).setText(control, text);
}

QString getTextValue(const Control& control) { return adapterOf(control).getText(control); }

QString kindName(Kind kind) { return QLatin1String(rowOf(kind).name); }

// For messages that say which kinds are meant: the bits for LED and ring give "led or ring". Names
// come in table order, and no bits give an empty text.
QString kindNames(int kinds)
{
    QStringList names;
    for (const KindRow& row : kKinds) {
        if (kinds & row.bit) names << QLatin1String(row.name);
    }
    return names.join(" or ");
}

int kindBit(Kind kind) { return rowOf(kind).bit; }

bool isTextKind(Kind kind) { return rowOf(kind).holdsText; }

// There is no blocker here; adapters that could raise an event block the signals themselves, and
// an adapter with a new restoreDefault must do the same.
void restoreDefault(Control& control) { adapterOf(control).restoreDefault(control); }

void setDimmed(Control& control, bool dimmed)
{
    // The flag, the widget and the label beside it change together; the LED fades itself from the
    // widget's enabled state.
    control.dimmed = dimmed;
    control.widget->setEnabled(!dimmed);
    if (control.label) control.label->setEnabled(!dimmed);
}

void setVisible(Control& control, bool visible)
{
    // Remembers what was asked for. The widget's own isVisible() would also be false while its
    // panel is hidden.
    control.visible = visible;
    control.widget->setVisible(visible);
    if (control.label) control.label->setVisible(visible);
}

void setLabelText(Control& control, const QString& text)
{
    control.labelText = text;
    // Does something only for kinds that draw the label on themselves. A two-state button shows
    // the new label only if it has no text for its present state.
    adapterOf(control).showCaption(control);
    // Null if the control was built without a label beside it; none is created here.
    if (control.label) {
        control.label->setText(text);
        control.label->adjustSize();
    }
}

void addHistoryEntry(Control& control, const QString& text)
{
    // Only a repeat of the newest entry is dropped: entering a, a, b, a keeps a, b, a.
    if (control.history.isEmpty() || control.history.last() != text) control.history << text;
    // The cast is unchecked, so this is for string controls only, the one kind whose widget is a
    // HistoryLineEdit. The recall restarts even when the entry was a repeat.
    static_cast<HistoryLineEdit*>(control.widget.data())->restart();
}

void setMaxEntryLength(Control& control, int length)
{
    auto* line = widgetOf<QLineEdit>(control);
    // validator() gives a const pointer, but the object was created non-const by StringAdapter, so
    // changing its limit through the cast is allowed. A length below 1 is raised to 1 in both
    // branches.
    if (auto* hex = const_cast<HexDigits*>(hexDigitsOf(line)))
        hex->limit = qMax(1, length);
    else
        line->setMaxLength(qMax(1, length));
}

// Reads the limit from where setMaxEntryLength puts it: the maxLength() of a hexadecimal field is
// only the widget's wide default.
int maxEntryLength(const Control& control)
{
    const auto* line = static_cast<QLineEdit*>(control.widget.data());
    const HexDigits* hex = hexDigitsOf(line);
    return hex ? hex->limit : line->maxLength();
}

// Builds one control from its resource object; error text on failure.
bool buildControl(Panel& panel, const QJsonObject& resource, Control& control, QString& error)
{
    const QString kindName = resource.value("kind").toString();
    const KindRow* kind = nullptr;
    for (const KindRow& row : kKinds) {
        if (kindName == QLatin1String(row.name)) kind = &row;
    }
    if (kind == nullptr) {
        error = QString("control %1: unknown kind \"%2\"").arg(control.name, kindName);
        return false;
    }
    control.kind = kind->kind;
    const QString modeName = resource.value("mode").toString();
    // No mode given means the kind's own default; any text other than "indicator" means hot.
    control.mode = modeName.isEmpty() ? kind->defaultMode
                                      : (modeName == QLatin1String("indicator") ? VAL_INDICATOR : VAL_HOT);

    // A missing type, or one that is not text, counts as "int"; an unknown name is an error.
    const QString typeName = resource.value("dataType").toString("int");
    const DataTypeRow* dataType = nullptr;
    for (const DataTypeRow& row : kDataTypes) {
        if (typeName == QLatin1String(row.name)) dataType = &row;
    }
    if (dataType == nullptr) {
        error = QString("control %1: unknown dataType \"%2\"").arg(control.name, typeName);
        return false;
    }
    // The file can narrow the type's range but not widen it: a uint16 with a max of 100000 still
    // ends at 65535.
    control.minimum = qMax(dataType->minimum, jsonInt(resource, "min", dataType->minimum));
    control.maximum = qMin(dataType->maximum, jsonInt(resource, "max", dataType->maximum));
    // A range given the wrong way round shrinks to its lower end: min 10 and max 5 become 10 to
    // 10. The clamping in NumericAdapter needs a minimum that is not above the maximum.
    if (control.maximum < control.minimum) control.maximum = control.minimum;

    control.labelText = resource.value("label").toString();
    control.onText = resource.value("onText").toString();
    control.offText = resource.value("offText").toString();
    // The colours already in the control serve as fallbacks, so a missing or unreadable entry
    // leaves them unchanged.
    control.onColor = jsonColor(resource, "onColor", control.onColor);
    control.offColor = jsonColor(resource, "offColor", control.offColor);
    control.color = jsonColor(resource, "color", control.color);
    const QJsonValue defaultValue = resource.value("default");
    // The default is kept both as text and as a number, as the kind decides which is used: 5 gives
    // "5" and 5, while the text "5" gives only the text and leaves the number at its fallback.
    control.defaultText = defaultValue.isString()   ? defaultValue.toString()
                          : defaultValue.isDouble() ? QString::number(jsonInt(resource, "default", 0))
                                                    : QString();
    if (control.defaultText.isEmpty()) control.defaultText = kind->adapter.fallbackDefaultText(control);
    // The range and the label text must have been read by now: the numeric's fallback is bounded
    // by the range, and the text message's fallback text is its label.
    control.defaultInt = jsonInt(resource, "default", kind->adapter.fallbackDefaultInt(control));

    QWidget* widget = kind->adapter.create(panel, control, resource);
    control.widget = widget;
    // A width or height that is missing, zero or negative is taken from the widget's own size
    // hint, each on its own.
    const QSize hint = widget->sizeHint();
    const int width = jsonInt(resource, "width", 0);
    const int height = jsonInt(resource, "height", 0);
    widget->setGeometry(jsonInt(resource, "x", 0), jsonInt(resource, "y", 0), width > 0 ? width : hint.width(),
                        height > 0 ? height : hint.height());

    // The place that followPanelSize starts from at every resize.
    control.placed = widget->geometry();
    if (!parseAnchors(resource.value("anchor").toString(), control.anchors)) {
        error = QString("control %1: anchor \"%2\" is not a list of left, top, right, bottom")
                    .arg(control.name, resource.value("anchor").toString());
        return false;
    }
    // Needs the geometry set above, and has to precede setDimmed and setVisible, which pass their
    // state on to the label.
    placeLabel(panel, control);
    applyColors(control);
    applyMode(control);
    // Puts in the start value with the signals blocked where they could report it, so building a
    // control raises no event.
    restoreDefault(control);
    kind->adapter.showCaption(control);
    setDimmed(control, resource.value("dimmed").toBool(false));
    setVisible(control, resource.value("visible").toBool(true));
    return true;
}

}  // namespace toolkit::detail

namespace toolkit::detail {

// Callers check hasItems first.
const ItemList& itemsOf(const Control& control) { return *adapterOf(control).items(); }

// True for the ring and the list box, the two kinds that override items(). The functions below use
// the list without a null test, so calling them for another kind would dereference null.
bool hasItems(const Control& control) { return adapterOf(control).items() != nullptr; }

int itemCount(const Control& control) { return itemsOf(control).count(control); }

int insertItem(Control& control, int index, const QString& label, int value)
{
    const int count = itemCount(control);
    // -1 stands for the end. In a list of three rows, 0 to 3 and -1 are accepted, while 4 and -2
    // give TOOLKIT_ERR_INDEX.
    if (index == -1) index = count;
    if (index < 0 || index > count) return TOOLKIT_ERR_INDEX;
    // Needed even though only rows change: the first row put into a list box becomes current,
    // which would otherwise be reported as a change by the user.
    const QSignalBlocker quiet(control.widget);
    itemsOf(control).insert(control, index, label, value);
    return 0;
}

int replaceItem(Control& control, int index, const QString& label, int value)
{
    // -1 has no special meaning here, and an empty list refuses every index.
    if (index < 0 || index >= itemCount(control)) return TOOLKIT_ERR_INDEX;
    const QSignalBlocker quiet(control.widget);
    itemsOf(control).replace(control, index, label, value);
    return 0;
}

void clearItems(Control& control)
{
    // Removing the rows also changes the current one, which must not reach the program as an
    // event.
    const QSignalBlocker quiet(control.widget);
    itemsOf(control).clear(control);
}

int currentIndex(const Control& control) { return itemsOf(control).current(control); }

int setCurrentIndex(Control& control, int index)
{
    // Since -1 is refused, the choice can be moved but not taken away through this call.
    if (index < 0 || index >= itemCount(control)) return TOOLKIT_ERR_INDEX;
    const QSignalBlocker quiet(control.widget);
    itemsOf(control).setCurrent(control, index);
    return 0;
}

QStringList itemLabels(const Control& control)
{
    QStringList labels;
    // Labels come in row order and as stored, so those of a list box still contain their column
    // codes.
    for (int i = 0; i < itemCount(control); ++i) labels << itemsOf(control).label(control, i);
    return labels;
}

}  // namespace toolkit::detail
