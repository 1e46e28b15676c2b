// The Trace panel: the rows of the VISA trace as they come, paused or filtered at
// will, the selected row's buffer as text and in hexadecimal, and the whole trace
// saved as text. It leaves the main panel usable. New rows reach it through the
// trace's listener, which asks the event loop for one refresh at a time.
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "toolkit.h"
#include "trace_panel.h"

int traceHndl = 0;

namespace {

// The list keeps at most this many of the newest rows (the ring keeps more, and
// Save writes them all): beyond it the list is built again from its newer half.
constexpr std::size_t kMaxShownRows = 20'000;
constexpr std::size_t kPathCapacity = 4096;
constexpr std::size_t kHexBytesPerLine = 16;

enum Filter { kAllCalls = 0, kMessagesOnly = 1, kErrorsOnly = 2 };

struct View {
    std::vector<visa::TraceRow> shown;  // the rows in the list, in its order
    std::uint64_t fetchedUpTo = 0;      // the newest sequence fetched; 0 none yet
    bool paused = false;
    int filter = kAllCalls;
};
View view;
std::atomic<bool> refreshQueued{false};

bool passes(const visa::TraceRow& row, int filter)
{
    if (filter == kMessagesOnly) return row.message;
    if (filter == kErrorsOnly) return row.status < VI_SUCCESS;
    return true;
}

void showDropped()
{
    SetCtrlVal(traceHndl, TRACE_DROPPED, std::to_string(visa::trace().droppedRows()).c_str());
}

void appendRow(const visa::TraceRow& row)
{
    view.shown.push_back(row);
    const int index = static_cast<int>(view.shown.size() - 1);
    InsertListItem(traceHndl, TRACE_ROWS, -1, traceRowLabel(row).c_str(), index);
}

void showBuffer(const visa::TraceRow* row)
{
    ResetTextBox(traceHndl, TRACE_TEXT, "");
    ResetTextBox(traceHndl, TRACE_HEX, "");
    if (row == nullptr) return;
    for (const std::string& line : bufferTextLines(row->buffer)) InsertTextBoxLine(traceHndl, TRACE_TEXT, -1, line.c_str());
    for (const std::string& line : bufferHexLines(row->buffer)) InsertTextBoxLine(traceHndl, TRACE_HEX, -1, line.c_str());
}

void showSelectedBuffer()
{
    int index = -1;
    GetCtrlIndex(traceHndl, TRACE_ROWS, &index);
    showBuffer(index >= 0 && static_cast<std::size_t>(index) < view.shown.size() ? &view.shown[index] : nullptr);
}

// The list again from the ring: the newest rows that pass the filter.
void rebuild()
{
    ClearListCtrl(traceHndl, TRACE_ROWS);
    view.shown.clear();
    const std::vector<visa::TraceRow> rows = visa::trace().rowsFrom(0);
    std::vector<const visa::TraceRow*> passing;
    for (const visa::TraceRow& row : rows)
        if (passes(row, view.filter)) passing.push_back(&row);
    const std::size_t keep = std::min(passing.size(), kMaxShownRows / 2);
    for (std::size_t i = passing.size() - keep; i < passing.size(); ++i) appendRow(*passing[i]);
    if (!rows.empty()) view.fetchedUpTo = rows.back().sequence;
    if (!view.shown.empty()) SetCtrlIndex(traceHndl, TRACE_ROWS, static_cast<int>(view.shown.size() - 1));
    showSelectedBuffer();
    showDropped();
}

void refresh()
{
    if (traceHndl <= 0 || view.paused) return;
    const std::vector<visa::TraceRow> rows = visa::trace().rowsFrom(view.fetchedUpTo);
    for (const visa::TraceRow& row : rows) {
        if (view.fetchedUpTo != 0 && row.sequence == view.fetchedUpTo) {
            // The newest row fetched before, again: it may have grown by folding.
            if (!view.shown.empty() && view.shown.back().sequence == row.sequence) {
                view.shown.back() = row;
                const int index = static_cast<int>(view.shown.size() - 1);
                ReplaceListItem(traceHndl, TRACE_ROWS, index, traceRowLabel(row).c_str(), index);
            }
            continue;
        }
        if (passes(row, view.filter)) appendRow(row);
    }
    if (!rows.empty()) view.fetchedUpTo = rows.back().sequence;
    if (view.shown.size() > kMaxShownRows) rebuild();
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
}

bool saveTrace(const char* path)
{
    std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
    for (const visa::TraceRow& row : visa::trace().rowsFrom(0)) file << visa::traceLine(row) << '\n';
    file.flush();
    return static_cast<bool>(file);
}

}  // namespace

std::string traceRowLabel(const visa::TraceRow& row)
{
    char head[160];
    std::snprintf(head, sizeof head,
                  "\033p0l%llu\033p60l%lld\033p150l%lld\033p220l%u\033p250l0x%X\033p310lx%llu\033p360l",
                  static_cast<unsigned long long>(row.sequence), row.startMicroseconds, row.durationMicroseconds,
                  row.thread, row.session, static_cast<unsigned long long>(row.repeats));
    return head + visa::statusText(row.status) + "\033p600l" + row.call;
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
        lines.push_back(hex + "  " + text);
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
    traceHndl = loadChildPanel(handle, PANEL_TRACE);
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
    ClearListCtrl(traceHndl, TRACE_ROWS);
    view.shown.clear();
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
    if (!saveTrace(path)) {
        const std::string message = std::string("Error writing the trace to ") + path;
        showError(message.c_str());
    }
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
        {"TracePanel", TracePanel, nullptr},       {"TracePause", TracePause, nullptr},
        {"TraceClear", TraceClear, nullptr},       {"TraceFilter", TraceFilter, nullptr},
        {"TraceRowSelected", TraceRowSelected, nullptr}, {"TraceSave", TraceSave, nullptr},
        {"TraceClose", TraceClose, nullptr},
    };
    RegisterCallbacks(bindings, static_cast<int>(sizeof bindings / sizeof bindings[0]));
}
