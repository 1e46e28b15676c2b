// SPDX-License-Identifier: MIT
// VISA's resource expressions: "?" any one character, "[...]" one of a class
// (ranges, "^" negates), "\" escapes, "*" zero or more and "+" one or more of the
// item before, "|" between whole alternatives. The match covers the whole name and
// ignores case, as VISA does.
#include <bitset>
#include <cctype>

#include "chassis.h"

namespace sim {
namespace {

struct Item {
    std::bitset<256> accepts;
    size_t minimum = 1, maximum = 1;  // repeat count; maximum 0 = unbounded
};

void acceptBothCases(std::bitset<256>& set, unsigned char c)
{
    set.set(static_cast<unsigned char>(std::tolower(c)));
    set.set(static_cast<unsigned char>(std::toupper(c)));
}

bool compile(const std::string& pattern, std::vector<Item>* items)
{
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '*' || c == '+') {
            if (items->empty()) {
                // A leading "*" stands for any run, as a leading "?*" would.
                Item any;
                any.accepts.set();
                items->push_back(any);
            } else if (items->back().maximum != 1) {
                return false;  // "a**": a repeat of a repeat
            }
            items->back().minimum = c == '*' ? 0 : 1;
            items->back().maximum = 0;
            continue;
        }
        Item item;
        if (c == '?') {
            item.accepts.set();
        } else if (c == '\\') {
            if (++i >= pattern.size()) return false;
            acceptBothCases(item.accepts, static_cast<unsigned char>(pattern[i]));
        } else if (c == '[') {
            bool negated = i + 1 < pattern.size() && pattern[i + 1] == '^';
            size_t j = i + 1 + (negated ? 1 : 0);
            size_t first = j;
            for (; j < pattern.size() && (pattern[j] != ']' || j == first); ++j) {
                unsigned char low = static_cast<unsigned char>(pattern[j]);
                unsigned char high = low;
                if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
                    high = static_cast<unsigned char>(pattern[j + 2]);
                    j += 2;
                }
                if (high < low) return false;
                for (unsigned v = low; v <= high; ++v) acceptBothCases(item.accepts, static_cast<unsigned char>(v));
            }
            if (j >= pattern.size()) return false;  // no closing "]"
            if (negated) item.accepts.flip();
            i = j;
        } else if (c == '(' || c == ')' || c == ']') {
            return false;  // groups are not part of what this chassis understands
        } else {
            acceptBothCases(item.accepts, static_cast<unsigned char>(c));
        }
        items->push_back(item);
    }
    return true;
}

// Whether the items match the whole name. Kept as the set of name prefixes the
// items so far can match, item by item: a pattern of many "*" costs items x length
// x length steps, where trying each split in turn would take exponential time.
bool matchesWhole(const std::vector<Item>& items, const std::string& name)
{
    std::vector<bool> reachable(name.size() + 1, false);
    reachable[0] = true;
    for (const Item& item : items) {
        std::vector<bool> next(name.size() + 1, false);
        for (size_t start = 0; start <= name.size(); ++start) {
            if (!reachable[start]) continue;
            for (size_t count = 0;; ++count) {
                if (count >= item.minimum) next[start + count] = true;
                size_t at = start + count;
                bool repeatsLeft = item.maximum == 0 || count < item.maximum;
                if (at == name.size() || !repeatsLeft || !item.accepts.test(static_cast<unsigned char>(name[at])))
                    break;
            }
        }
        reachable.swap(next);
    }
    return reachable[name.size()];
}

}  // namespace

bool isValidResourcePattern(const std::string& pattern)
{
    size_t start = 0;
    for (;;) {
        size_t bar = pattern.find('|', start);
        std::vector<Item> items;
        if (!compile(pattern.substr(start, bar == std::string::npos ? std::string::npos : bar - start), &items))
            return false;
        if (bar == std::string::npos) return true;
        start = bar + 1;
    }
}

bool matchesResourcePattern(const std::string& pattern, const std::string& name)
{
    size_t start = 0;
    for (;;) {
        size_t bar = pattern.find('|', start);
        std::vector<Item> items;
        std::string alternative = pattern.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!compile(alternative, &items)) return false;
        if (matchesWhole(items, name)) return true;
        if (bar == std::string::npos) return false;
        start = bar + 1;
    }
}

}  // namespace sim
