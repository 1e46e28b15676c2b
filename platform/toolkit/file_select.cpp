// SPDX-License-Identifier: MIT
// The file-selection pop-up: Qt's file dialog, modal, or a test's answer.
#include <QApplication>
#include <QFileDialog>
#include <QStringList>

#include <cstring>

#include "internal.h"
#include "toolkit.h"

namespace {

// Asks the user for one file path and copies it into the caller's buffer. When this function is
// set, it supplies the answer and no dialog or QApplication is needed; either way the result
// passes the same empty and length checks.
std::function<std::string(const std::string&, const std::string&)> fileSelectSink;

// "*.vcd;*.csv" -> "*.vcd;;*.csv;;All files (*)"
QString dialogFilters(const char* patterns)
{
    // Null patterns, or a stray ';' as in "*.vcd;", add no blank filter.
    QStringList filters = QString::fromUtf8(patterns ? patterns : "").split(';', Qt::SkipEmptyParts);
    filters << QStringLiteral("All files (*)");
    return filters.join(QStringLiteral(";;"));
}

}  // namespace

// Returns 1 with `path` filled, 0 when nothing was chosen, or an error code; `path` is written
// only for 1. A nonzero `save` allows a name that doesn't exist yet.
int FileSelectPopup(const char* defaultPath, const char* patterns, const char* title, int save, char* path,
                    std::size_t size)
{
    if (path == nullptr || size == 0) return TOOLKIT_ERR_ARGUMENT;
    const std::string titleText = title ? title : "";
    const std::string defaultText = defaultPath ? defaultPath : "";
    std::string chosen;
    if (fileSelectSink) {
        chosen = fileSelectSink(titleText, defaultText);
    } else {
        toolkit::detail::ensureApplication();
        QApplication::setOverrideCursor(Qt::ArrowCursor);  // over the busy pointer of the callback
        const QString dialogTitle = QString::fromStdString(titleText);
        const QString start = QString::fromStdString(defaultText);
        const QString filters = dialogFilters(patterns);
        QWidget* owner = QApplication::activeWindow();
        const QString picked = save ? QFileDialog::getSaveFileName(owner, dialogTitle, start, filters)
                                    : QFileDialog::getOpenFileName(owner, dialogTitle, start, filters);
        // Override cursors stack, so each set needs its own restore.
        QApplication::restoreOverrideCursor();
        chosen = picked.toStdString();
    }
    if (chosen.empty()) return 0;
    // A path cut to fit would name another file: refused instead.
    if (chosen.size() >= size) return TOOLKIT_ERR_VALUE;
    // The extra byte is the terminator: a size of 10 takes at most 9 bytes of UTF-8.
    std::memcpy(path, chosen.c_str(), chosen.size() + 1);
    return 1;
}

void SetFileSelectSink(std::function<std::string(const std::string& title, const std::string& defaultPath)> sink)
{
    // An empty function brings the dialog back.
    fileSelectSink = std::move(sink);
}
