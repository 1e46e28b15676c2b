// SPDX-License-Identifier: MIT
// The module's settings kept by their rows: the values, the commands and queries
// made from the rows, and the typed views.
#include "module_state.h"

#include "scpi.h"

namespace sim {
namespace {

namespace module = qdio::module;

// Case-sensitive comparison usable at compile time. The loop stops at the first difference or at
// the end of a, so the final test is true only if both strings end together.
constexpr bool sameText(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Uses the enum's number as an index into the choices, just as SettingView does when it converts.
template <typename Enum>
constexpr bool choiceIs(const module::Choice* choices, Enum value, const char* keyword)
{
    return sameText(choices[static_cast<int>(value)].keyword, keyword);
}

// These checks tie the enums to the order of the table: ClockSource::Ttlt is 1 and None is 3, so
// entries 1 and 3 must carry those keywords. Without the match, a view would read or store a
// different choice from the one named.
static_assert(choiceIs(module::kClockSources, ClockSource::Ttlt, "TTLTrg") &&
              choiceIs(module::kClockSources, ClockSource::None, "NONE"));
static_assert(choiceIs(module::kRegisterSources, RegisterSource::Glob, "GLOBal") &&
              choiceIs(module::kRegisterSources, RegisterSource::Ext, "EXTernal"));
static_assert(choiceIs(module::kTriggerOutSources, TriggerOutSource::Ext, "EXTernal") &&
              choiceIs(module::kTriggerOutSources, TriggerOutSource::None, "NONE"));
static_assert(choiceIs(module::kInterruptSources, InterruptSource::Glob, "GLOBal") &&
              choiceIs(module::kInterruptSources, InterruptSource::None, "NONE"));
// A polarity's bool is whether it is inverted, a flag's whether it is on.
static_assert(choiceIs(module::kPolarities, 1, "INVerted") && module::kPolarities[1].value == 1 &&
              module::kOnOff[1].value == 1);

// The number of consecutive values a choice occupies: one for a plain choice, one for each n for a
// numbered one.
int countOf(const module::Choice& choice) { return choice.numbered ? choice.numbered : 1; }

// Tells take() whether a message for this row may carry an extra parameter.
bool hasNumberedChoice(const SettingRow& row)
{
    for (int index = 0; index < row.choiceCount; ++index)
        if (row.choices[index].numbered) return true;
    return false;
}

// The long forms of a row's choices, each valued by its place in the row.
KeywordTable keywordsOf(const SettingRow& row)
{
    // The keyword yields the place of the choice, not its value, because the caller still needs
    // the whole entry to see whether an n follows.
    KeywordTable keywords;
    for (int index = 0; index < row.choiceCount; ++index) keywords.push_back({row.choices[index].keyword, index});
    return keywords;
}

// The value parameter at `index` (a numbered choice's n right after it); false with
// the SCPI error queued when it is not one of the row's.
bool valueParameter(CommandContext& c, const SettingRow& row, const KeywordTable& keywords, std::size_t index,
                    int* value)
{
    switch (row.kind) {
    case module::Kind::Flag: {
        bool on = false;
        if (!c.boolean(index, &on)) return false;
        *value = on ? 1 : 0;
        return true;
    }
    case module::Kind::Number: {
        long number = 0;
        if (!c.number(index, row.first, row.last, &number)) return false;
        *value = static_cast<int>(number);
        return true;
    }
    case module::Kind::Keyword: {
        int place = 0;
        // On success place is a valid index, since the table was built from the same choices.
        if (!c.keyword(index, keywords, &place)) return false;
        const module::Choice& choice = row.choices[place];
        if (!choice.numbered) {
            // take() allows an extra parameter if any choice of the row is numbered; once a plain
            // choice is recognised, that extra has to be refused here.
            if (!c.expectCount(index + 1, index + 1)) return false;
            *value = choice.value;
            return true;
        }
        // The n is added to the choice's first value. If that value is 10 with 6 numbers, n may be
        // 0 to 5, and n = 3 is stored as 13.
        long n = 0;
        if (!c.number(index + 1, 0, choice.numbered - 1, &n)) return false;
        *value = choice.value + static_cast<int>(n);
        return true;
    }
    }
    return false;
}

// A value as the module answers it: a flag 0 or 1, a number in decimal, a choice
// in short form ("EXT 3", "IMM").
std::string replyOf(const SettingRow& row, int value)
{
    if (row.kind != module::Kind::Keyword) return std::to_string(value);
    // Reverses valueParameter(): the range holding the value gives the choice, and the distance
    // from its start gives n, so 13 in a range starting at 10 answers 3.
    const module::Choice& choice = row.choices[choiceOfValue(row, value)];
    std::string reply = shortForm(choice.keyword);
    if (choice.numbered) reply += " " + std::to_string(value - choice.value);
    return reply;
}

// The port a per-port row's message names first (a global row's value is at port 0).
bool portParameter(CommandContext& c, const SettingRow& row, int* port)
{
    *port = 0;
    if (row.scope != module::Scope::PerPort) return true;
    long number = 0;
    if (!c.number(0, 0, kLastPort, &number)) return false;
    *port = static_cast<int>(number);
    return true;
}

// Reads the parameters into locals and stores the value only when every check has passed, so a
// refused message leaves the setting alone.
void take(CommandContext& c, SettingValues& values, std::size_t place, const KeywordTable& keywords)
{
    const SettingRow& row = *values.rows()[place];
    const std::size_t index = row.scope == module::Scope::PerPort ? 1 : 0;
    int port = 0;
    int value = 0;
    // The count is checked first, then the port, then the value. A per-port row with a numbered
    // choice takes 2 or 3 parameters, a global row without one exactly 1.
    if (c.expectCount(index + 1, index + (hasNumberedChoice(row) ? 2 : 1)) && portParameter(c, row, &port) &&
        valueParameter(c, row, keywords, index, &value))
        values.at(place, port) = value;
}

// A per-port query must name its port and a global query takes nothing.
void ask(CommandContext& c, const SettingValues& values, std::size_t place)
{
    const SettingRow& row = *values.rows()[place];
    const std::size_t count = row.scope == module::Scope::PerPort ? 1 : 0;
    int port = 0;
    if (c.expectCount(count, count) && portParameter(c, row, &port)) c.answer(replyOf(row, values.at(place, port)));
}

}  // namespace

// The module's rows come first, so further rows do not shift their places. Each row gets
// kPortCount slots, even a global one, which keeps the index calculation uniform. The views hold
// pointers into values_, so it must not be resized once they exist.
SettingValues::SettingValues(SettingRows further) : rows_(std::begin(module::kSettings), std::end(module::kSettings))
{
    rows_.insert(rows_.end(), further.begin(), further.end());
    values_.resize(rows_.size() * kPortCount);
    reset();
}

// Compares addresses, not contents, so only the very row object that was registered is found.
std::size_t SettingValues::placeOf(const SettingRow& row) const
{
    std::size_t place = 0;
    while (place < rows_.size() && rows_[place] != &row) ++place;
    return place;
}

// Writes in place, so views and command handlers stay valid across a reset.
void SettingValues::reset()
{
    for (std::size_t place = 0; place < rows_.size(); ++place)
        for (int port = 0; port < kPortCount; ++port) at(place, port) = rows_[place]->reset;
}

// The handlers keep a reference to values, which must outlive the returned commands. The keyword
// table is built once for each row and stored in its set handler.
std::vector<ScpiCommand> settingCommands(SettingValues& values)
{
    std::vector<ScpiCommand> commands;
    for (std::size_t place = 0; place < values.rows().size(); ++place) {
        const SettingRow& row = *values.rows()[place];
        commands.emplace_back(row.header, [&values, place, keywords = keywordsOf(row)](CommandContext& c) {
            take(c, values, place, keywords);
        });
        commands.emplace_back(std::string(row.header) + "?",
                              [&values, place](CommandContext& c) { ask(c, values, place); });
    }
    return commands;
}

// Each choice covers a half-open range: one starting at 10 with 6 numbers matches 10 to 15. Place
// 0 is also returned for a row without choices, so callers must check choiceCount before indexing.
int choiceOfValue(const SettingRow& row, int value)
{
    for (int index = 0; index < row.choiceCount; ++index) {
        const module::Choice& choice = row.choices[index];
        if (value >= choice.value && value < choice.value + countOf(choice)) return index;
    }
    return 0;
}

// An unknown choice leaves the value unchanged. Selecting the numbered choice that covers 10 to 15
// keeps a current 13, but coming from another choice it gives 10, which is n = 0.
int valueOfChoice(const SettingRow& row, int choice, int current)
{
    if (choice < 0 || choice >= row.choiceCount) return current;
    const module::Choice& chosen = row.choices[choice];
    const bool alreadyOfIt = current >= chosen.value && current < chosen.value + countOf(chosen);
    return alreadyOfIt ? current : chosen.value;
}

// The assignment is silently ignored if the current choice has no number or n is out of range, so
// the choice has to be selected before its n.
ChoiceNumberView& ChoiceNumberView::operator=(int n)
{
    if (row_->choiceCount == 0) return *this;
    const module::Choice& choice = row_->choices[choiceOfValue(*row_, *value_)];
    if (choice.numbered && n >= 0 && n < choice.numbered) *value_ = choice.value + n;
    return *this;
}

// A plain choice or a row without choices reads as 0, the same as a real n of 0.
ChoiceNumberView::operator int() const
{
    if (row_->choiceCount == 0) return 0;
    const module::Choice& choice = row_->choices[choiceOfValue(*row_, *value_)];
    return choice.numbered ? *value_ - choice.value : 0;
}

void ModuleState::reset()
{
    // The typed views refer to these values, so they show the reset settings without being
    // rebuilt.
    values.reset();
    immediateTriggerCount = 0;
}

}  // namespace sim
