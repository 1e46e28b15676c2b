// SPDX-License-Identifier: MIT
// The timeline control: traces drawn with QPainter from the program's changes,
// looked up per pixel column (never scanned), so a frame costs the same for ten
// changes or ten million.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

#include "internal.h"
#include "timeline_layout.h"

namespace toolkit::detail {
namespace {

namespace tl = toolkit::timeline;

constexpr int kLabelWidth = 96;
constexpr int kAxisHeight = 20;
constexpr int kGroupGap = 6;
constexpr int kTickPixels = 90;
// A column with more changes than this is sampled, not read change by change.
constexpr std::size_t kLookupsPerColumn = 8;
// The plus key passes this factor on as it is, the minus key its inverse, 1.25.
constexpr double kZoomStep = 0.8;

const QColor kBackground(0x1E, 0x1E, 0x1E);
const QColor kTrace(0x3C, 0xDC, 0x50);
const QColor kText(0xD0, 0xD0, 0xD0);
const QColor kGrid(0x3A, 0x3A, 0x3A);
const QColor kCursor(0xFF, 0xD0, 0x20);
const QColor kSecondCursor(0x40, 0xC8, 0xFF);
// Alpha 0xC0 of 0xFF is about three quarters opaque, so traces under the readout still show
// through.
const QColor kReadoutBackground(0x00, 0x00, 0x00, 0xC0);
// Bit labels are never drawn smaller than this; rows lower than it get a label on every other bit.
constexpr int kMinLabelPixels = 9;
constexpr int kMaxLabelPixels = 12;

struct Columns;

// Holds the view (start time, microseconds per pixel, follow flag), the two cursors and a borrowed
// pointer to the data. Keys, drags, the wheel and the public functions alter the view and then
// call changed(), which brings the scroll bar into line and asks for a repaint. The scroll bar
// goes the other way, through scrolledTo(), which sets the view from the bar. Nothing drawn is
// cached between frames: paintEvent works out the columns anew from the data and the view.
class TimelineWidget : public QWidget {
public:
    explicit TimelineWidget(QWidget* parent) : QWidget(parent), scrollBar_(new QScrollBar(Qt::Horizontal, this))
    {
        setFocusPolicy(Qt::StrongFocus);
        // Qt does not clear the background with this attribute, so paintEvent has to fill the
        // whole widget before it draws.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Keeps the keyboard with this widget, whose keyPressEvent handles the arrows, after a
        // click on the bar.
        scrollBar_->setFocusPolicy(Qt::NoFocus);
        QObject::connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) { scrolledTo(value); });
    }

    // Not owned and not copied: the object has to stay alive until another pointer, or null, is
    // set. Each repaint reads through it, but a following view moves on to new samples only in
    // refresh().
    const TimelineData* data = nullptr;
    tl::View view;
    long long cursor = -1;
    long long secondCursor = -1;

    // At least 1, since it is a divisor in SetTimelineView and a widget narrower than the labels
    // would otherwise give zero or less.
    int traceWidth() const { return std::max(1, width() - kLabelWidth); }
    int tracesBottom() const { return height() - scrollBar_->height(); }
    long long endTime() const { return data ? data->endTime() : 0; }
    void refresh()
    {
        tl::followNewest(view, endTime(), traceWidth());
        changed();
    }
    // After any change of the view: the scroll bar shows it, the traces are redrawn.
    void changed()
    {
        syncScrollBar();
        update();
    }
    void zoom(double factor)
    {
        const int width = traceWidth();
        // While following, the anchor is the right edge, where the newest samples are; otherwise
        // it is the middle of the traces.
        tl::zoomAt(view, factor, view.follow ? width : width / 2, endTime(), width);
        changed();
    }
    void fit()
    {
        tl::fitView(view, endTime(), traceWidth());
        changed();
    }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override
    {
        const int barHeight = scrollBar_->sizeHint().height();
        scrollBar_->setGeometry(kLabelWidth, height() - barHeight, traceWidth(), barHeight);
        // A new width shows a different span, so a following view has to be placed at the newest
        // samples again.
        tl::followNewest(view, endTime(), traceWidth());
        syncScrollBar();
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) return;
        dragX_ = event->position().x();
        dragged_ = false;
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton)) return;
        const double x = event->position().x();
        // Movement under 3 pixels still counts as a click. dragX_ keeps the press position until
        // then, so the first scroll covers the whole distance.
        if (!dragged_ && std::abs(x - dragX_) < 3) return;
        dragged_ = true;
        tl::scrollBy(view, dragX_ - x, endTime(), traceWidth());
        dragX_ = x;
        changed();
    }
    // A click sets cursor A, a right click (or Shift and a click) cursor B.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const bool left = event->button() == Qt::LeftButton;
        // A left release that ends a drag sets no cursor; a right one does not depend on dragged_.
        if ((!left && event->button() != Qt::RightButton) || (left && dragged_)) return;
        const double x = event->position().x() - kLabelWidth;
        if (x < 0) return;
        // At 10 microseconds per pixel and a view from 1000, a click at widget x 196 is 100 pixels
        // into the traces and gives 1000 + 100 * 10 = 2000. The clamp keeps the cursor within the
        // data.
        const long long time = std::clamp<long long>(std::llround(view.start + x * view.microsecondsPerPixel), 0,
                                                     endTime());
        (left && !(event->modifiers() & Qt::ShiftModifier) ? cursor : secondCursor) = time;
        update();
    }
    void wheelEvent(QWheelEvent* event) override
    {
        // A wheel notch is 120 units: 240 is 2 steps and a factor of 0.8 * 0.8 = 0.64.
        const int steps = event->angleDelta().y() / 120;
        if (steps == 0) return;
        const int pixel = std::clamp(int(event->position().x()) - kLabelWidth, 0, traceWidth());
        tl::zoomAt(view, std::pow(kZoomStep, steps), pixel, endTime(), traceWidth());
        changed();
    }
    void keyPressEvent(QKeyEvent* event) override;

private:
    void drawAxis(QPainter& painter);
    void drawGroup(QPainter& painter, const Columns& columns, int group, int top, int traceHeight);
    void drawCursor(QPainter& painter, long long time, const QColor& colour, const QString& name);
    void drawCursorReadout(QPainter& painter);
    // The scroll bar counts in units of at least a pixel, and few enough for an int
    // over any capture.
    double scrollUnit() const { return std::max(view.microsecondsPerPixel, double(endTime()) / 1e9); }
    void syncScrollBar()
    {
        // Setting the bar would otherwise reach scrolledTo(), which would replace the view by the
        // bar's rounded position and could switch following on.
        const QSignalBlocker quiet(scrollBar_);
        // A capture of 1e12 microseconds gets a unit of at least 1000, so the range stays at or
        // below 1e9, within an int.
        const double unit = scrollUnit();
        const double span = view.microsecondsPerPixel * traceWidth();
        const double latestStart = std::max(0.0, double(endTime()) - span);
        scrollBar_->setRange(0, int(std::lround(latestStart / unit)));
        scrollBar_->setPageStep(std::max(1, int(span / unit)));
        scrollBar_->setSingleStep(std::max(1, int(span / unit / 8)));
        scrollBar_->setValue(view.follow ? scrollBar_->maximum() : int(std::lround(view.start / unit)));
    }
    void scrolledTo(int value)
    {
        view.start = value * scrollUnit();
        // Moving the bar to its end turns following on, and moving it away turns following off.
        view.follow = value >= scrollBar_->maximum();
        tl::clampView(view, endTime(), traceWidth());
        if (view.follow) tl::followNewest(view, endTime(), traceWidth());
        update();
    }
    QScrollBar* scrollBar_;
    double dragX_ = 0;
    bool dragged_ = false;
};

void TimelineWidget::keyPressEvent(QKeyEvent* event)
{
    const int width = traceWidth();
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: zoom(kZoomStep); return;
    case Qt::Key_Minus: zoom(1 / kZoomStep); return;
    case Qt::Key_Left: tl::scrollBy(view, -width / 4.0, endTime(), width); break;
    case Qt::Key_Right: tl::scrollBy(view, width / 4.0, endTime(), width); break;
    case Qt::Key_Home:
        // With follow left on, the next refresh() would pull the view back to the newest samples.
        view.follow = false;
        view.start = 0;
        break;
    case Qt::Key_End:
        view.follow = true;
        tl::followNewest(view, endTime(), width);
        break;
    default: QWidget::keyPressEvent(event); return;
    }
    changed();
}

void TimelineWidget::drawAxis(QPainter& painter)
{
    const long long step = tl::tickStep(view.microsecondsPerPixel, kTickPixels);
    const double end = view.start + traceWidth() * view.microsecondsPerPixel;
    painter.setPen(kText);
    painter.drawText(QRect(4, 0, kLabelWidth - 8, kAxisHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(tl::formatTime(step, step) + "/div"));
    // Starts at the first multiple of step inside the view: from 2500 with a step of 1000,
    // ceil(2.5) * 1000 = 3000. Ticks thus stay at the same times while the view scrolls.
    for (long long tick = static_cast<long long>(std::ceil(view.start / double(step))) * step; double(tick) <= end;
         tick += step) {
        const int x = kLabelWidth + int(std::lround((double(tick) - view.start) / view.microsecondsPerPixel));
        painter.setPen(kGrid);
        painter.drawLine(x, kAxisHeight - 4, x, tracesBottom());
        painter.setPen(kText);
        painter.drawText(QRect(x + 3, 0, kTickPixels, kAxisHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(tl::formatTime(tick, step)));
    }
}

// The change in effect at the start of each pixel column and the last one inside
// it, looked up once a frame for every group. Columns past the newest sample are
// left out.
struct Columns {
    std::size_t first = 0;                // the change in effect at the left edge
    std::vector<std::size_t> lastChange;  // per column
};

Columns lookUpColumns(const TimelineData& data, const tl::View& view, int width)
{
    Columns columns;
    const long long end = data.endTime();
    columns.first = data.changeIndexAt(static_cast<long long>(std::floor(view.start)));
    columns.lastChange.reserve(static_cast<std::size_t>(std::max(width, 0)));
    for (int x = 0; x < width; ++x) {
        // A column that starts after the newest sample ends the list, so lastChange can be shorter
        // than width and the traces stop there.
        if (view.start + x * view.microsecondsPerPixel > double(end)) break;
        // The last change before the column's end: times are whole microseconds.
        const double columnEnd = view.start + (x + 1) * view.microsecondsPerPixel;
        // A column ending at 12.5 has 12 as its last whole time; one ending at exactly 12 has 11,
        // since 12 belongs to the next column.
        const long long lastTime = static_cast<long long>(std::ceil(columnEnd)) - 1;
        columns.lastChange.push_back(data.changeIndexAt(std::min(lastTime, end)));
    }
    return columns;
}

// One group's eight traces. A trace is a run of one level until a column where
// its bit changes; a single such column is an edge, consecutive ones (more
// changes than pixels) one solid block, so a dense stretch costs one rectangle.
void TimelineWidget::drawGroup(QPainter& painter, const Columns& columns, int group, int top, int traceHeight)
{
    struct Trace {
        bool high = false;
        int runStart = 0;    // where the current level began
        int busyStart = -1;  // first column of the current stretch of changes, or -1
    };
    Trace traces[8];
    std::vector<QLine> lines;
    std::vector<QRect> blocks;
    // With a trace height of 12 the high level lies at offset 1 and the low one at 10, which
    // leaves a gap between neighbouring traces.
    const auto levelY = [&](int bit, bool high) { return top + bit * traceHeight + (high ? 1 : traceHeight - 2); };
    // Called with x one past the stretch. Changes in column 10 alone end with x = 11 and give one
    // vertical line; columns 10 to 13 end with x = 14 and give a block 4 wide. The new level
    // starts at the stretch's last column, so that it joins the edge.
    const auto endStretch = [&](int bit, Trace& trace, int x) {
        if (x - trace.busyStart == 1) {
            lines.emplace_back(kLabelWidth + trace.busyStart, levelY(bit, true), kLabelWidth + trace.busyStart,
                               levelY(bit, false));
        } else {
            blocks.emplace_back(kLabelWidth + trace.busyStart, levelY(bit, true), x - trace.busyStart,
                                traceHeight - 2);
        }
        trace.busyStart = -1;
        trace.runStart = x - 1 > 0 ? x - 1 : 0;
    };

    // index and value carry the state at the end of the previous column, so each column is
    // compared with where the last one left off and no change falls between two columns. A column
    // with last equal to index has no change and needs no lookup.
    std::size_t index = columns.first;
    unsigned value = data->groupByte(index, group);
    for (int bit = 0; bit < 8; ++bit) traces[bit].high = ((value >> bit) & 1) != 0;
    const int lastX = static_cast<int>(columns.lastChange.size());
    for (int x = 0; x < lastX; ++x) {
        const std::size_t last = columns.lastChange[static_cast<std::size_t>(x)];
        // Asks about the whole stretch from index to last, not just its two end values: a bit that
        // goes high and returns within one column ends where it began, yet has to show as an edge.
        const unsigned toggled = last == index ? 0u : tl::toggledBits(*data, group, index, last, kLookupsPerColumn);
        const unsigned after = last == index ? value : data->groupByte(last, group);
        for (int bit = 0; bit < 8; ++bit) {
            Trace& trace = traces[bit];
            const bool changes = ((toggled >> bit) & 1) != 0;
            if (changes && trace.busyStart < 0) {
                // The level before the change is drawn up to this column now, while trace.high
                // still holds it; it is overwritten at the end of this pass.
                lines.emplace_back(kLabelWidth + trace.runStart, levelY(bit, trace.high), kLabelWidth + x,
                                   levelY(bit, trace.high));
                trace.busyStart = x;
            } else if (!changes && trace.busyStart >= 0) {
                endStretch(bit, trace, x);
            }
            trace.high = ((after >> bit) & 1) != 0;
        }
        index = last;
        value = after;
    }
    // No later column ends what is still open at the right, so a running stretch is closed here
    // and the final level drawn up to the last column with data.
    for (int bit = 0; bit < 8; ++bit) {
        Trace& trace = traces[bit];
        if (trace.busyStart >= 0) endStretch(bit, trace, lastX);
        lines.emplace_back(kLabelWidth + trace.runStart, levelY(bit, trace.high), kLabelWidth + lastX,
                           levelY(bit, trace.high));
    }
    painter.setPen(kTrace);
    painter.drawLines(lines.data(), int(lines.size()));
    for (const QRect& block : blocks) painter.fillRect(block, kTrace);
}

void TimelineWidget::drawCursor(QPainter& painter, long long time, const QColor& colour, const QString& name)
{
    if (time < 0) return;
    const int x = kLabelWidth + int(std::lround((double(time) - view.start) / view.microsecondsPerPixel));
    // A cursor outside the view is not drawn, though the readout still gives its time.
    if (x < kLabelWidth || x >= width()) return;
    painter.setPen(colour);
    painter.drawLine(x, kAxisHeight, x, tracesBottom());
    painter.drawText(QRect(x + 3, kAxisHeight, 20, 16), Qt::AlignLeft | Qt::AlignVCenter, name);
}

// "A 61.500 ms   B 70.000 ms   B - A 8.500 ms" on a dark box at the bottom left of the traces.
void TimelineWidget::drawCursorReadout(QPainter& painter)
{
    QStringList parts;
    if (cursor >= 0) parts << "A " + QString::fromStdString(tl::formatTime(cursor, 1));
    if (secondCursor >= 0) parts << "B " + QString::fromStdString(tl::formatTime(secondCursor, 1));
    if (cursor >= 0 && secondCursor >= 0)
        parts << "B - A " + QString::fromStdString(tl::formatTime(secondCursor - cursor, 1));
    if (parts.isEmpty()) return;
    const QString text = parts.join("   ");
    QRect box = painter.fontMetrics().boundingRect(text).adjusted(-6, -3, 6, 3);
    box.moveBottomLeft(QPoint(kLabelWidth + 4, tracesBottom() - 4));
    painter.fillRect(box, kReadoutBackground);
    painter.setPen(kText);
    painter.drawText(box, Qt::AlignCenter, text);
}

void TimelineWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    drawAxis(painter);
    if (data == nullptr) return;
    const int groups = data->groupCount();
    if (groups <= 0) return;
    // Two groups with the traces ending at 420: (420 - 20 - 2 * 6) / 16 = 24 pixels for each bit.
    // The minimum of 4 keeps the high and low levels on different rows, offsets 1 and 2.
    const int traceHeight = std::max(4, (tracesBottom() - kAxisHeight - groups * kGroupGap) / (groups * 8));
    const bool hasData = data->changeCount() > 0;
    // The value beside each group's name is the one at cursor A, or the newest when A is not set;
    // cursor B has no part in it.
    const long long readoutTime = cursor >= 0 ? cursor : endTime();
    const std::size_t readoutIndex = hasData ? data->changeIndexAt(readoutTime) : 0;
    const Columns columns = hasData ? lookUpColumns(*data, view, traceWidth()) : Columns{};
    QFont small = painter.font();
    small.setPixelSize(std::clamp(traceHeight, kMinLabelPixels, kMaxLabelPixels));
    const int labelEvery = traceHeight >= kMinLabelPixels ? 1 : 2;
    for (int group = 0; group < groups; ++group) {
        const int top = kAxisHeight + kGroupGap / 2 + group * (8 * traceHeight + kGroupGap);
        painter.setPen(kGrid);
        painter.drawLine(0, top - kGroupGap / 2, width(), top - kGroupGap / 2);
        painter.setPen(kText);
        QString name = QString::fromStdString(data->groupName(group));
        // Two hex digits, zero filled: 10 shows as "0A". toUpper() applies to the number alone, so
        // the group's name keeps its case.
        if (hasData) name += QString(" %1").arg(data->groupByte(readoutIndex, group), 2, 16, QChar('0')).toUpper();
        painter.drawText(QRect(4, top, kLabelWidth - 24, 8 * traceHeight), Qt::AlignLeft | Qt::AlignVCenter, name);
        painter.setFont(small);
        for (int bit = 0; bit < 8; bit += labelEvery) {
            const int middle = top + bit * traceHeight + traceHeight / 2;
            painter.drawText(QRect(kLabelWidth - 20, middle - kMaxLabelPixels, 16, 2 * kMaxLabelPixels),
                             Qt::AlignRight | Qt::AlignVCenter, QString::number(bit));
        }
        // Ends the use of the small font, so the next group's name and the cursor readout are not
        // drawn in it.
        painter.setFont(QFont());
        if (hasData) drawGroup(painter, columns, group, top, traceHeight);
    }
    drawCursor(painter, cursor, kCursor, "A");
    drawCursor(painter, secondCursor, kSecondCursor, "B");
    drawCursorReadout(painter);
}

// On null, status tells an unknown panel from an unknown control, and a control of another kind is
// reported like an unknown one. The kind test has to come before the cast, which does no check of
// its own.
TimelineWidget* timelineOf(int panel, int control, int* status)
{
    Control* found = findControl(panel, control);
    if (found == nullptr) {
        *status = findPanel(panel) ? TOOLKIT_ERR_CONTROL : TOOLKIT_ERR_PANEL;
        return nullptr;
    }
    if (found->kind != Kind::Timeline) {
        *status = TOOLKIT_ERR_CONTROL;
        return nullptr;
    }
    *status = 0;
    return static_cast<TimelineWidget*>(found->widget.data());
}

}  // namespace

QWidget* createTimelineWidget(QWidget* surface) { return new TimelineWidget(surface); }

}  // namespace toolkit::detail

using toolkit::detail::timelineOf;

int SetTimelineData(int panel, int control, const TimelineData* data)
{
    int status = 0;
    auto* timeline = timelineOf(panel, control, &status);
    if (timeline == nullptr) return status;
    timeline->data = data;
    // The cursors are times in the former data, so they are dropped with it.
    timeline->cursor = timeline->secondCursor = -1;
    timeline->refresh();
    return 0;
}

int RefreshTimeline(int panel, int control)
{
    int status = 0;
    auto* timeline = timelineOf(panel, control, &status);
    if (timeline == nullptr) return status;
    timeline->refresh();
    return 0;
}

int SetTimelineView(int panel, int control, double start, double span, int follow)
{
    int status = 0;
    auto* timeline = timelineOf(panel, control, &status);
    if (timeline == nullptr) return status;
    // Written as !(span > 0) so that NaN is refused along with zero and negative spans. Nothing in
    // the view has been changed at this point.
    if (!(span > 0) || !std::isfinite(start)) return TOOLKIT_ERR_VALUE;
    timeline->view.microsecondsPerPixel = span / timeline->traceWidth();
    timeline->view.start = start;
    timeline->view.follow = follow != 0;
    if (timeline->view.follow) {
        toolkit::timeline::clampView(timeline->view, timeline->endTime(), timeline->traceWidth());
        // Set again after the clamp, so that followNewest() finds following on whatever
        // clampView() has done to the flag.
        timeline->view.follow = true;
        toolkit::timeline::followNewest(timeline->view, timeline->endTime(), timeline->traceWidth());
    } else {
        toolkit::timeline::clampView(timeline->view, timeline->endTime(), timeline->traceWidth());
    }
    timeline->changed();
    return 0;
}

int GetTimelineView(int panel, int control, double* start, double* span, int* follow)
{
    // Tested before the lookup, so a null pointer gives TOOLKIT_ERR_ARGUMENT even for an unknown
    // panel, and on an error none of the outputs is written.
    if (start == nullptr || span == nullptr || follow == nullptr) return TOOLKIT_ERR_ARGUMENT;
    int status = 0;
    auto* timeline = timelineOf(panel, control, &status);
    if (timeline == nullptr) return status;
    *start = timeline->view.start;
    *span = timeline->view.microsecondsPerPixel * timeline->traceWidth();
    *follow = timeline->view.follow ? 1 : 0;
    return 0;
}

int SetTimelineCursor(int panel, int control, long long time)
{
    int status = 0;
    auto* timeline = timelineOf(panel, control, &status);
    if (timeline == nullptr) return status;
    // Any negative time becomes -1, the mark for no cursor, and GetTimelineCursor returns that.
    // Unlike a click, a time past the end of the data is kept as given.
    timeline->cursor = time < 0 ? -1 : time;
    timeline->update();
    return 0;
}

int GetTimelineCursor(int panel, int control, long long* time)
{
    if (time == nullptr) return TOOLKIT_ERR_ARGUMENT;
    int status = 0;
    auto* timeline = timelineOf(panel, control, &status);
    if (timeline == nullptr) return status;
    *time = timeline->cursor;
    return 0;
}

int ZoomTimeline(int panel, int control, double factor)
{
    int status = 0;
    auto* timeline = timelineOf(panel, control, &status);
    if (timeline == nullptr) return status;
    // Refuses NaN, zero, negative and infinite factors before they can reach the view's scale.
    if (!(factor > 0) || !std::isfinite(factor)) return TOOLKIT_ERR_VALUE;
    timeline->zoom(factor);
    return 0;
}

int FitTimeline(int panel, int control)
{
    int status = 0;
    auto* timeline = timelineOf(panel, control, &status);
    if (timeline == nullptr) return status;
    timeline->fit();
    return 0;
}

int SetTimelineSecondCursor(int panel, int control, long long time)
{
    int status = 0;
    auto* timeline = timelineOf(panel, control, &status);
    if (timeline == nullptr) return status;
    timeline->secondCursor = time < 0 ? -1 : time;
    timeline->update();
    return 0;
}

int GetTimelineSecondCursor(int panel, int control, long long* time)
{
    if (time == nullptr) return TOOLKIT_ERR_ARGUMENT;
    int status = 0;
    auto* timeline = timelineOf(panel, control, &status);
    if (timeline == nullptr) return status;
    *time = timeline->secondCursor;
    return 0;
}
