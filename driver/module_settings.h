// SPDX-License-Identifier: MIT
// The module's settings, one row each: what the driver composes its messages
// from and parses replies by, what the simulator registers its command handlers
// from and what the panel fills its rings from. A row gives the setting's SCPI
// header in long form (the driver sends the short form), whether it is set per
// port or for the whole module, and its values: a flag (OFF, ON), a number in a
// range, or keyword choices with the qdio.h constant each stands for and whether
// the setting's polarity goes with it; and the value the module has after *RST.
//
// A new setting of a kind the module has is a row here and its place in
// kSettings; the constants it takes go in qdio.h, and the static_asserts below
// hold the two in step.
#pragma once

#include <cctype>
#include <cstring>
#include <string>

#include "qdio.h"

namespace qdio::module {

enum class Scope { Global, PerPort };
enum class Kind { Flag, Number, Keyword };

struct Choice {
    const char* keyword;  // long form, as the command tree spells it ("IMMediate")
    int value;            // the qdio.h constant; of a numbered choice the one for n = 0
    int numbered;         // 0, or N: the choice is "KEYWORD n" for n = 0..N-1, value + n
    bool takesPolarity;   // the setting's polarity (an interrupt's edge) goes with it
    const char* name;     // as a person reads it ("Immediate"); a numbered one adds " n"
};

struct Setting {
    const char* header;  // long form; a node in [] is optional, and sent all the same
    Scope scope;
    Kind kind;
    const Choice* choices;  // of a flag or keyword setting
    int choiceCount;
    int first, last;      // the values it takes
    bool lastNodeInFull;  // the last node is sent in long form ("STATE"); the module takes both
    int reset;            // the value the module has after *RST: its first unless resetTo says
};

inline constexpr int kPortCount = QDIO_PORT_COUNT;
inline constexpr int kLastPort = QDIO_PORT_COUNT - 1;
inline constexpr int kTriggerLineCount = QDIO_TRIGGER_LINE_COUNT;
// The n of "EXT n": the trigger output and the interrupt take the same six sources.
inline constexpr int kExternalSourceCount = QDIO_TRIGGER_SOURCE_EXTERNAL_LAST + 1;

inline constexpr Choice kOnOff[] = {{"OFF", 0, 0, false, "Off"}, {"ON", 1, 0, false, "On"}};
inline constexpr Choice kPolarities[] = {{"NORMal", QDIO_POLARITY_NORMAL, 0, false, "Normal"},
                                         {"INVerted", QDIO_POLARITY_INVERTED, 0, false, "Inverted"}};
// The output clock of a port has no external source.
inline constexpr Choice kClockSources[] = {{"IMMediate", QDIO_CLOCK_IMMEDIATE, 0, false, "Immediate"},
                                           {"TTLTrg", QDIO_CLOCK_TTL_TRIGGER, 0, true, "Trigin"},
                                           {"GLOBal", QDIO_CLOCK_GLOBAL, 0, true, "Global"},
                                           {"NONE", QDIO_CLOCK_NONE, 0, false, "None"}};
// Only the event-driven sources take a polarity.
inline constexpr Choice kRegisterSources[] = {{"IMMediate", QDIO_REGISTER_IMMEDIATE, 0, false, "Immediate"},
                                              {"TTLTrg", QDIO_REGISTER_TTL_TRIGGER, 0, true, "Trigin"},
                                              {"GLOBal", QDIO_REGISTER_GLOBAL, 0, true, "Global"},
                                              {"NONE", QDIO_REGISTER_NONE, 0, false, "None"},
                                              {"EXTernal", QDIO_REGISTER_EXTERNAL, 0, true, "External"}};
inline constexpr Choice kTriggerOutSources[] = {{"EXTernal", QDIO_TRIGGER_SOURCE_EXTERNAL(0), kExternalSourceCount,
                                                 true, "External"},
                                                {"IMMediate", QDIO_TRIGGER_SOURCE_IMMEDIATE, 0, false, "Immediate"},
                                                {"NONE", QDIO_TRIGGER_SOURCE_NONE, 0, false, "None"}};
// Every source but NONE takes an edge.
inline constexpr Choice kInterruptSources[] = {{"EXTernal", QDIO_INTERRUPT_EXTERNAL(0), kExternalSourceCount, true,
                                                "External"},
                                               {"GLOBal", QDIO_INTERRUPT_GLOBAL, 0, true, "Global"},
                                               {"NONE", QDIO_INTERRUPT_NONE, 0, false, "None"}};

// How many values a list of choices covers.
constexpr int valueCount(const Choice* choices, int count)
{
    int values = 0;
    for (int index = 0; index < count; ++index) values += choices[index].numbered ? choices[index].numbered : 1;
    return values;
}

// Whether the choices stand for 0, 1, 2, ... in their order, with no gap: the
// driver finds a choice by its value, the panel lists them in that order.
constexpr bool valuesInOrder(const Choice* choices, int count)
{
    int next = 0;
    for (int index = 0; index < count; ++index) {
        if (choices[index].value != next) return false;
        next += choices[index].numbered ? choices[index].numbered : 1;
    }
    return true;
}

constexpr Setting flag(const char* header, Scope scope, bool lastNodeInFull = false)
{
    return {header, scope, Kind::Flag, kOnOff, 2, 0, 1, lastNodeInFull, 0};
}

template <std::size_t N>
constexpr Setting keyword(const char* header, Scope scope, const Choice (&choices)[N])
{
    constexpr int count = static_cast<int>(N);
    return {header, scope, Kind::Keyword, choices, count, 0, valueCount(choices, count) - 1, false, 0};
}

constexpr Setting number(const char* header, Scope scope, int first, int last)
{
    return {header, scope, Kind::Number, nullptr, 0, first, last, false, first};
}

// A setting that *RST leaves at another value than its first.
constexpr Setting resetTo(int value, Setting setting)
{
    setting.reset = value;
    return setting;
}

inline constexpr Setting kPortDirection = flag("[SOURce]:DATA:ENABle", Scope::PerPort);
inline constexpr Setting kClockEnable = flag("OUTput:CLOCk:ENABle", Scope::PerPort);
inline constexpr Setting kClockSource = keyword("OUTput:CLOCk:SOURce", Scope::PerPort, kClockSources);
inline constexpr Setting kClockPolarity = keyword("OUTput:CLOCk:POLarity", Scope::PerPort, kPolarities);
inline constexpr Setting kInputRegisterSource = keyword("INPut:REGister:SOURce", Scope::PerPort, kRegisterSources);
inline constexpr Setting kInputRegisterPolarity = keyword("INPut:REGister:POLarity", Scope::PerPort, kPolarities);
inline constexpr Setting kOutputRegisterSource = keyword("OUTput:REGister:SOURce", Scope::PerPort, kRegisterSources);
inline constexpr Setting kOutputRegisterPolarity = keyword("OUTput:REGister:POLarity", Scope::PerPort, kPolarities);
inline constexpr Setting kTriggerInState = flag("INPut:TTLTrg:STATe", Scope::Global, true);
inline constexpr Setting kTriggerInLine = number("INPut:TTLTrg", Scope::Global, 0, kTriggerLineCount - 1);
inline constexpr Setting kTriggerOutState = flag("OUTput:TTLTrg:STATe", Scope::Global, true);
inline constexpr Setting kTriggerOutLine = number("OUTput:TTLTrg", Scope::Global, 0, kTriggerLineCount - 1);
inline constexpr Setting kTriggerOutSource = resetTo(
    QDIO_TRIGGER_SOURCE_IMMEDIATE, keyword("OUTput:TTLTrg:SOURce", Scope::Global, kTriggerOutSources));
inline constexpr Setting kTriggerOutPolarity = keyword("OUTput:TTLTrg:POLarity", Scope::Global, kPolarities);
inline constexpr Setting kInterruptSource = resetTo(QDIO_INTERRUPT_NONE, keyword("STATus:INTerrupt:ENABle",
                                                                                 Scope::Global, kInterruptSources));
inline constexpr Setting kInterruptPositive = resetTo(1, flag("STATus:INTerrupt:PTRansition", Scope::Global));
inline constexpr Setting kInterruptNegative = flag("STATus:INTerrupt:NTRansition", Scope::Global);

// Every setting, for those who go through them all (the simulator's commands).
inline constexpr const Setting* kSettings[] = {
    &kPortDirection,       &kClockEnable,           &kClockSource,          &kClockPolarity,
    &kInputRegisterSource, &kInputRegisterPolarity, &kOutputRegisterSource, &kOutputRegisterPolarity,
    &kTriggerInState,      &kTriggerInLine,         &kTriggerOutState,      &kTriggerOutLine,
    &kTriggerOutSource,    &kTriggerOutPolarity,    &kInterruptSource,      &kInterruptPositive,
    &kInterruptNegative};

static_assert(valuesInOrder(kOnOff, 2) && QDIO_PORT_INPUT == 0 && QDIO_PORT_OUTPUT == 1 &&
              QDIO_CLOCK_DISABLED == 0 && QDIO_CLOCK_ENABLED == 1 && QDIO_TRIGGER_OFF == 0 && QDIO_TRIGGER_ON == 1);
static_assert(valuesInOrder(kPolarities, 2) && QDIO_TRIGGER_EDGE_NORMAL == QDIO_POLARITY_NORMAL &&
              QDIO_TRIGGER_EDGE_INVERTED == QDIO_POLARITY_INVERTED);
static_assert(valuesInOrder(kClockSources, 4) && kClockSource.last == QDIO_CLOCK_NONE);
static_assert(valuesInOrder(kRegisterSources, 5) && kInputRegisterSource.last == QDIO_REGISTER_EXTERNAL);
static_assert(valuesInOrder(kTriggerOutSources, 3) && kTriggerOutSource.last == QDIO_TRIGGER_SOURCE_NONE &&
              QDIO_TRIGGER_SOURCE_EXTERNAL(1) == 1);
static_assert(valuesInOrder(kInterruptSources, 3) && kInterruptSource.last == QDIO_INTERRUPT_NONE &&
              QDIO_INTERRUPT_EXTERNAL_LAST == QDIO_TRIGGER_SOURCE_EXTERNAL_LAST && QDIO_INTERRUPT_EXTERNAL(1) == 1);
static_assert(kTriggerInLine.first == QDIO_TRIGGER_LINE_FIRST && kTriggerInLine.last == QDIO_TRIGGER_LINE_LAST);

constexpr bool resetsInRange()
{
    for (const Setting* setting : kSettings)
        if (setting->reset < setting->first || setting->reset > setting->last) return false;
    return true;
}
static_assert(resetsInRange(), "a setting's reset value is one of its values");

// The short form of a keyword: its upper-case letters and digits ("IMM" of "IMMediate").
inline std::string shortForm(const char* keyword)
{
    std::string form;
    for (const char* c = keyword; *c; ++c)
        if (std::isupper(static_cast<unsigned char>(*c)) || std::isdigit(static_cast<unsigned char>(*c))) form += *c;
    return form;
}

// The header as the driver sends it: every node in short form, the optional ones
// too, joined by ':' ("SOUR:DATA:ENAB" of "[SOURce]:DATA:ENABle").
inline std::string sentHeader(const Setting& setting)
{
    std::string sent, node;
    const auto endNode = [&](bool last) {
        if (node.empty()) return;
        if (!sent.empty()) sent += ':';
        if (last && setting.lastNodeInFull) {
            for (char c : node) sent += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else {
            sent += shortForm(node.c_str());
        }
        node.clear();
    };
    for (const char* c = setting.header; *c; ++c) {
        if (*c == ':')
            endNode(false);
        else if (*c != '[' && *c != ']')
            node += *c;
    }
    endNode(true);
    return sent;
}

// The choice that stands for `value`, or nullptr; `n` is the value's n of a numbered choice.
inline const Choice* choiceOf(const Setting& setting, int value, int* n = nullptr)
{
    for (int index = 0; index < setting.choiceCount; ++index) {
        const Choice& choice = setting.choices[index];
        const int count = choice.numbered ? choice.numbered : 1;
        if (value >= choice.value && value < choice.value + count) {
            if (n) *n = value - choice.value;
            return &choice;
        }
    }
    return nullptr;
}

// A value's text in a message: "EXT 3", "IMM", "ON", or the number; "" for a
// value outside the setting.
inline std::string sentValue(const Setting& setting, int value)
{
    if (value < setting.first || value > setting.last) return "";
    if (setting.kind == Kind::Number) return std::to_string(value);
    int n = 0;
    const Choice* choice = choiceOf(setting, value, &n);
    if (!choice) return "";
    std::string text = shortForm(choice->keyword);
    if (choice->numbered) text += " " + std::to_string(n);
    return text;
}

// The value a keyword reply (cut at its first "\n") stands for, matched exactly
// against what the driver would send; -1 when it is none of them.
inline int valueOfReply(const Setting& setting, const char* reply)
{
    const std::string text(reply, std::strcspn(reply, "\n"));
    for (int value = setting.first; value <= setting.last; ++value)
        if (text == sentValue(setting, value)) return value;
    return -1;
}

// Whether the setting's polarity goes with this value of it.
inline bool takesPolarity(const Setting& setting, int value)
{
    const Choice* choice = choiceOf(setting, value);
    return choice && choice->takesPolarity;
}

// A value as a person reads it ("External 3", "Immediate").
inline std::string nameOf(const Setting& setting, int value)
{
    int n = 0;
    const Choice* choice = choiceOf(setting, value, &n);
    if (!choice) return "";
    return choice->numbered ? std::string(choice->name) + " " + std::to_string(n) : choice->name;
}

}  // namespace qdio::module
