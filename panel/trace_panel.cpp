// SPDX-License-Identifier: MIT
// The Trace panel: the rows of the VISA trace as they come, paused or filtered at
// will, searched, the selected row's buffer as text and in hexadecimal, and the
// whole trace saved as text. It leaves the main panel usable. New rows reach it
// through the trace's listener, which asks the event loop for one refresh at a
// time; the table draws only the rows in view, so its size costs nothing.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "toolkit.h"
#include "trace_panel.h"

int traceHndl = 0;

namespace {

constexpr std::size_t kPathCapacity = 4096;
constexpr std::size_t kHexBytesPerLine = 16;
constexpr std::size_t kFindCapacity = 256;

enum Filter { kAllCalls = 0, kMessagesOnly = 1, kErrorsOnly = 2 };

struct View {
    std::deque<visa::TraceRow> shown;  // the rows in the table, in its order
    std::uint64_t fetchedUpTo = 0;     // the newest sequence fetched; 0 none yet
    bool paused = false;
    int filter = kAllCalls;
};
View view;
std::atomic<bool> refreshQueued{false};

class ShownRows : public TableData {
public:
    std::size_t rowCount() const override { return view.shown.size(); }
    std::string cellText(std::size_t row, int column) const override
    {
        return traceCellText(view.shown[row], column);
    }
};
const ShownRows kShownRows;

bool passes(const visa::TraceRow& row, int filter)
{
    if (filter == kMessagesOnly) return row.message;
    if (filter == kErrorsOnly) return row.status < VI_SUCCESS;
    return true;
}

void showDropped() { SetCtrlVal(traceHndl, TRACE_DROPPED, std::to_string(visa::trace().droppedRows()).c_str()); }

void showBuffer(const visa::TraceRow* row)
{
    ResetTextBox(traceHndl, TRACE_TEXT, "");
    ResetTextBox(traceHndl, TRACE_HEX, "");
    if (row == nullptr) return;
    for (const std::string& line : bufferTextLines(row->buffer))
        InsertTextBoxLine(traceHndl, TRACE_TEXT, -1, line.c_str());
    for (const std::string& line : bufferHexLines(row->buffer))
        InsertTextBoxLine(traceHndl, TRACE_HEX, -1, line.c_str());
}

void showSelectedBuffer()
{
    int index = -1;
    GetCtrlIndex(traceHndl, TRACE_ROWS, &index);
    showBuffer(index >= 0 && static_cast<std::size_t>(index) < view.shown.size()
                   ? &view.shown[static_cast<std::size_t>(index)]
                   : nullptr);
}

// The table keeps no more rows than the ring: the oldest go in batches, so the
// table is told a few times a second at most however fast rows come.
void dropRowsBeyondTheRing()
{
    const std::size_t capacity = visa::trace().capacity();
    if (view.shown.size() <= capacity + capacity / 100) return;
    const std::size_t excess = view.shown.size() - capacity;
    view.shown.erase(view.shown.begin(), view.shown.begin() + static_cast<std::ptrdiff_t>(excess));
    DropTableRows(traceHndl, TRACE_ROWS, excess);
}

// The table again from the ring: the rows that pass the filter.
void rebuild()
{
    view.shown.clear();
    const std::vector<visa::TraceRow> rows = visa::trace().rowsFrom(0);
    for (const visa::TraceRow& row : rows)
        if (passes(row, view.filter)) view.shown.push_back(row);
    if (!rows.empty()) view.fetchedUpTo = rows.back().sequence;
    SetTableData(traceHndl, TRACE_ROWS, &kShownRows);
    if (!view.shown.empty()) SetCtrlIndex(traceHndl, TRACE_ROWS, static_cast<int>(view.shown.size() - 1));
    showSelectedBuffer();
    showDropped();
}

void refresh()
{
    if (traceHndl <= 0 || view.paused) return;
    std::vector<visa::TraceRow> rows = visa::trace().rowsFrom(view.fetchedUpTo);
    if (rows.empty()) return;
    for (visa::TraceRow& row : rows) {
        if (view.fetchedUpTo != 0 && row.sequence == view.fetchedUpTo) {
            // The newest row fetched before, again: it may have grown by folding.
            if (!view.shown.empty() && view.shown.back().sequence == row.sequence)
                view.shown.back() = std::move(row);
            continue;
        }
        if (passes(row, view.filter)) view.shown.push_back(std::move(row));
    }
    view.fetchedUpTo = view.shown.empty() || view.shown.back().sequence < rows.back().sequence
                           ? rows.back().sequence
                           : view.shown.back().sequence;
    dropRowsBeyondTheRing();
    RefreshTable(traceHndl, TRACE_ROWS);
    showDropped();
}

// The trace's listener: any thread, any number of rows; one refresh queued at a time.
void rowAdded()
{
    if (refreshQueued.exchange(true)) return;
    CallFromEventLoop([] {
        refreshQueued = false;
        refresh();
    });
}

void closeTrace()
{
    visa::trace().setRowListener(nullptr);
    if (traceHndl > 0) DiscardPanel(traceHndl);
    traceHndl = 0;
    view = View{};  // the rows go with the panel
}

// The whole ring as text lines; "" when written, else the system's reason.
std::string saveTrace(const char* path)
{
    std::FILE* file = std::fopen(path, "we");
    if (file == nullptr) return std::strerror(errno);
    int error = 0;
    for (const visa::TraceRow& row : visa::trace().rowsFrom(0)) {
        const std::string line = visa::traceLine(row) + '\n';
        if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) {
            error = errno;
            break;
        }
    }
    if (std::fflush(file) != 0 && error == 0) error = errno;
    if (std::fclose(file) != 0 && error == 0) error = errno;
    return error == 0 ? std::string() : std::strerror(error);
}

// Enter in the search field and Next look forward from the row after the current
// one, Previous back from the one before; the search wraps around.
void findRow(bool backwards)
{
    char text[kFindCapacity] = "";
    GetCtrlVal(traceHndl, TRACE_FIND, text, sizeof text);
    if (text[0] == '\0') {
        SetCtrlVal(traceHndl, TRACE_FOUND, "");
        return;
    }
    AddCtrlHistory(traceHndl, TRACE_FIND, text);
    int current = -1;
    GetCtrlIndex(traceHndl, TRACE_ROWS, &current);
    const int start = backwards ? current - 1 : current + 1;
    const int rows = static_cast<int>(view.shown.size());
    const int found = rows == 0 ? -1 : FindTableRow(traceHndl, TRACE_ROWS, text, (start + rows) % rows, backwards);
    if (found < 0) {
        SetCtrlVal(traceHndl, TRACE_FOUND, (std::string("No row has \"") + text + "\"").c_str());
        return;
    }
    SetCtrlVal(traceHndl, TRACE_FOUND, ("Row " + std::to_string(found + 1) + " of " + std::to_string(rows)).c_str());
    SetCtrlIndex(traceHndl, TRACE_ROWS, found);
    showSelectedBuffer();
}

}  // namespace

std::string traceCellText(const visa::TraceRow& row, int column)
{
    char session[24];
    switch (column) {
    case 0: return std::to_string(row.sequence);
    case 1: return std::to_string(row.startMicroseconds);
    case 2: return std::to_string(row.durationMicroseconds);
    case 3: return std::to_string(row.thread);
    case 4: std::snprintf(session, sizeof session, "0x%X", static_cast<unsigned>(row.session)); return session;
    case 5: return std::to_string(row.repeats);
    case 6: return visa::statusText(row.status);
    case 7: return row.call;
    default: return {};
    }
}

std::vector<std::string> bufferTextLines(const std::string& buffer)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : buffer) {
        line += visa::escapedText(std::string(1, c));
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> bufferHexLines(const std::string& buffer)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < buffer.size(); start += kHexBytesPerLine) {
        char offset[24];
        std::snprintf(offset, sizeof offset, "%04zX ", start);
        std::string hex = offset, text;
        for (std::size_t i = start; i < start + kHexBytesPerLine; ++i) {
            if (i < buffer.size()) {
                const auto byte = static_cast<unsigned char>(buffer[i]);
                char pair[4];
                std::snprintf(pair, sizeof pair, " %02X", byte);
                hex += pair;
                text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
            } else {
                hex += "   ";
            }
        }
        lines.push_back(hex.append("  ").append(text));
    }
    return lines;
}

QD_CTRL_CALLBACK(TracePanel)
{
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    // One Trace panel at a time; it leaves the main panel usable.
    if (traceHndl > 0) {
        DisplayPanel(traceHndl);
        return 0;
    }
    traceHndl = loadPanelBeside(handle, PANEL_TRACE, true);
    if (traceHndl < 0) {
        traceHndl = 0;
        return 0;
    }
    view = View{};
    rebuild();
    visa::trace().setRowListener(rowAdded);
    DisplayPanel(traceHndl);
    return 0;
}

QD_CTRL_CALLBACK(TracePause)
{
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT || panel != traceHndl) return 0;
    view.paused = !view.paused;
    SetCtrlAttribute(traceHndl, TRACE_PAUSE, ATTR_LABEL_TEXT, view.paused ? "Resume" : "Pause");
    refresh();  // on resume, what came meanwhile
    return 0;
}

QD_CTRL_CALLBACK(TraceClear)
{
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT || panel != traceHndl) return 0;
    visa::trace().clear();
    view.shown.clear();
    SetTableData(traceHndl, TRACE_ROWS, &kShownRows);
    showBuffer(nullptr);
    showDropped();
    return 0;
}

QD_CTRL_CALLBACK(TraceFilter)
{
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if ((event != EVENT_COMMIT && event != EVENT_VAL_CHANGED) || panel != traceHndl) return 0;
    int filter = kAllCalls;
    GetCtrlVal(traceHndl, TRACE_FILTER, &filter);
    if (filter == view.filter) return 0;
    view.filter = filter;
    rebuild();
    return 0;
}

QD_CTRL_CALLBACK(TraceRowSelected)
{
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if ((event != EVENT_COMMIT && event != EVENT_VAL_CHANGED) || panel != traceHndl) return 0;
    showSelectedBuffer();
    return 0;
}

QD_CTRL_CALLBACK(TraceSave)
{
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT || panel != traceHndl) return 0;
    char path[kPathCapacity] = "";
    const int chosen = FileSelectPopup("trace.txt", "*.txt", "Save the VISA trace", 1, path, sizeof path);
    if (chosen < 0) showError("The chosen file name is too long");
    if (chosen != 1) return 0;
    const std::string failure = saveTrace(path);
    if (!failure.empty()) showError((std::string("Error writing the trace to ") + path + ": " + failure).c_str());
    return 0;
}

QD_CTRL_CALLBACK(TraceFind)
{
    (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT || panel != traceHndl) return 0;
    findRow(control == TRACE_FIND_PREVIOUS);
    return 0;
}

QD_CTRL_CALLBACK(TraceClose)
{
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    closeTrace();
    return 0;
}

void registerTraceCallbacks()
{
    static const CallbackBinding bindings[] = {
        {"TracePanel", TracePanel, nullptr},
        {"TracePause", TracePause, nullptr},
        {"TraceClear", TraceClear, nullptr},
        {"TraceFilter", TraceFilter, nullptr},
        {"TraceRowSelected", TraceRowSelected, nullptr},
        {"TraceSave", TraceSave, nullptr},
        {"TraceFind", TraceFind, nullptr},
        {"TraceClose", TraceClose, nullptr},
    };
    RegisterCallbacks(bindings, static_cast<int>(sizeof bindings / sizeof bindings[0]));
}
