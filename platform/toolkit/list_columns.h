// SPDX-License-Identifier: MIT
// Column codes in list box labels: ESC 'p' <pixels> 'l' starts a column,
// left-aligned at that x position. Plain functions, usable without a window.
#pragma once

#include <string>
#include <vector>

namespace toolkit {

struct LabelColumn {
    int x;             // pixels from the row's left edge
    std::string text;  // the column's text, codes removed
    bool operator==(const LabelColumn& other) const { return x == other.x && text == other.text; }
};

// Text before the first code is a column at x 0 (omitted when empty). A malformed
// code (no digits, or no closing 'l') is kept as text without its ESC. Positions
// saturate at kMaxColumnX.
constexpr int kMaxColumnX = 1000000;
std::vector<LabelColumn> splitLabelColumns(const std::string& label);

}  // namespace toolkit
