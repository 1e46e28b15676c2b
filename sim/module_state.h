// SPDX-License-Identifier: MIT
// The module's settings as the model keeps them: one value for each port of every
// row of the module's table (driver/module_settings.h), a global row's at port 0;
// the command and query of each row, made from the row; and the typed views through
// which the model's code and the tests read and write the values it acts on.
#pragma once

#include <array>
#include <cstddef>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "module_settings.h"

namespace sim {

struct ScpiCommand;

inline constexpr int kPortCount = qdio::module::kPortCount;
inline constexpr long kLastPort = kPortCount - 1;

using SettingRow = qdio::module::Setting;
using SettingRows = std::vector<const SettingRow*>;

// A value is what the row's value stands for in qdio.h: the constant of a choice
// (of "EXT n" the one for n), the number, 0 or 1 of a flag.
class SettingValues {
public:
    // The module's table, then `further` rows: settings tried beyond the table
    // without changing it. Every value starts at its reset value.
    explicit SettingValues(SettingRows further = {});

    const SettingRows& rows() const { return rows_; }
    // The place of `row` in rows(), or rows().size() when it has none.
    std::size_t placeOf(const SettingRow& row) const;
    // A place below rows().size() and a port of the module (a global row: 0).
    int& at(std::size_t place, int port) { return values_[place * kPortCount + static_cast<std::size_t>(port)]; }
    int at(std::size_t place, int port) const
    {
        return values_[place * kPortCount + static_cast<std::size_t>(port)];
    }
    void reset();  // every value to its row's reset value, as *RST does

private:
    SettingRows rows_;
    std::vector<int> values_;
};

// "<header> [port] <value>" and "<header>? [port]" of every row of `values`: a
// per-port row takes the port first, a flag ON, OFF or a number, a number its range,
// a keyword setting its choices in long or short form (a numbered choice with its n).
// A bad parameter is refused with the SCPI error and changes nothing.
std::vector<ScpiCommand> settingCommands(SettingValues& values);

// The place of the choice `value` stands for in its row (0 when none does), and
// the value a choice stands for; a numbered choice keeps the n of `current` when
// `current` is of it already, else takes n = 0.
int choiceOfValue(const SettingRow& row, int value);
int valueOfChoice(const SettingRow& row, int choice, int current);

// One row's value at one port, seen as the model's type for it: a bool of a flag,
// or of a polarity (inverted); an int of a number; the model's enum of a keyword
// setting, in the order of the row's choices. Reading and writing it reads and
// writes the value.
template <typename T>
class SettingView {
public:
    SettingView(SettingValues& values, const SettingRow& row, int port = 0)
        : row_(&row), value_(&values.at(values.placeOf(row), port))
    {
    }
    SettingView(const SettingView&) = delete;
    SettingView& operator=(const SettingView& other)
    {
        if (&other != this) *this = static_cast<T>(other);
        return *this;
    }
    SettingView& operator=(T typed)
    {
        if constexpr (std::is_enum_v<T>)
            *value_ = valueOfChoice(*row_, static_cast<int>(typed), *value_);
        else
            *value_ = static_cast<int>(typed);
        return *this;
    }
    operator T() const
    {
        if constexpr (std::is_enum_v<T>)
            return static_cast<T>(choiceOfValue(*row_, *value_));
        else if constexpr (std::is_same_v<T, bool>)
            return *value_ != 0;
        else
            return *value_;
    }
    friend std::ostream& operator<<(std::ostream& out, const SettingView& view) { return out << *view.value_; }

private:
    const SettingRow* row_;
    int* value_;
};

// The n of a row's numbered choice ("EXT n"), 0 while the value is of another
// choice; written only while it is of the numbered one (the n exists only there).
class ChoiceNumberView {
public:
    ChoiceNumberView(SettingValues& values, const SettingRow& row)
        : row_(&row), value_(&values.at(values.placeOf(row), 0))
    {
    }
    ChoiceNumberView(const ChoiceNumberView&) = delete;
    ChoiceNumberView& operator=(const ChoiceNumberView& other)
    {
        if (&other != this) *this = static_cast<int>(other);
        return *this;
    }
    ChoiceNumberView& operator=(int n);
    operator int() const;
    friend std::ostream& operator<<(std::ostream& out, const ChoiceNumberView& view)
    {
        return out << static_cast<int>(view);
    }

private:
    const SettingRow* row_;
    int* value_;
};

// The model's enums of its keyword settings, in the order of their choices (the
// static_asserts of module_state.cpp hold them so).
enum class ClockSource { Imm, Ttlt, Glob, None };
enum class RegisterSource { Imm, Ttlt, Glob, None, Ext };
enum class TriggerOutSource { Ext, Imm, None };
enum class InterruptSource { Ext, Glob, None };

using FlagView = SettingView<bool>;
using NumberView = SettingView<int>;

// The settings of one port the model acts on.
class PortSettings {
public:
    PortSettings(SettingValues& values, int port) : values_(values), port_(port) {}
    PortSettings(const PortSettings&) = delete;
    PortSettings& operator=(const PortSettings&) = delete;

private:
    SettingValues& values_;
    int port_;

public:
    FlagView output{values_, qdio::module::kPortDirection, port_};
    FlagView clockEnabled{values_, qdio::module::kClockEnable, port_};
    SettingView<ClockSource> clockSource{values_, qdio::module::kClockSource, port_};
    FlagView clockInverted{values_, qdio::module::kClockPolarity, port_};
    SettingView<RegisterSource> inputRegisterSource{values_, qdio::module::kInputRegisterSource, port_};
    FlagView inputRegisterInverted{values_, qdio::module::kInputRegisterPolarity, port_};
    SettingView<RegisterSource> outputRegisterSource{values_, qdio::module::kOutputRegisterSource, port_};
    FlagView outputRegisterInverted{values_, qdio::module::kOutputRegisterPolarity, port_};
};

// The settings of every port, by the module's port number.
class Ports {
public:
    explicit Ports(SettingValues& values) : ports_(portsOf(values, std::make_index_sequence<kPortCount>{})) {}
    PortSettings& operator[](int port) { return ports_[static_cast<std::size_t>(port)]; }
    const PortSettings& operator[](int port) const { return ports_[static_cast<std::size_t>(port)]; }
    PortSettings* begin() { return ports_.data(); }
    PortSettings* end() { return ports_.data() + kPortCount; }
    const PortSettings* begin() const { return ports_.data(); }
    const PortSettings* end() const { return ports_.data() + kPortCount; }

private:
    template <std::size_t... Port>
    static std::array<PortSettings, kPortCount> portsOf(SettingValues& values, std::index_sequence<Port...>)
    {
        return {PortSettings(values, static_cast<int>(Port))...};
    }
    std::array<PortSettings, kPortCount> ports_;
};

// Every setting of the module (`values`), with views of those the model acts on;
// tests read and write it directly. A copy keeps values of its own.
class ModuleState {
public:
    explicit ModuleState(SettingRows furtherSettings = {}) : values(std::move(furtherSettings)) {}
    ModuleState(const ModuleState& other) : values(other.values), immediateTriggerCount(other.immediateTriggerCount)
    {
    }
    ModuleState& operator=(const ModuleState&) = delete;
    void reset();  // *RST: every setting to its reset value, the trigger count to 0

    SettingValues values;
    Ports ports{values};
    FlagView triggerInEnabled{values, qdio::module::kTriggerInState};
    NumberView triggerInLine{values, qdio::module::kTriggerInLine};
    FlagView triggerOutEnabled{values, qdio::module::kTriggerOutState};
    NumberView triggerOutLine{values, qdio::module::kTriggerOutLine};
    SettingView<TriggerOutSource> triggerOutSource{values, qdio::module::kTriggerOutSource};
    ChoiceNumberView triggerOutPort{values, qdio::module::kTriggerOutSource};  // the n of "EXT n"
    FlagView triggerOutInverted{values, qdio::module::kTriggerOutPolarity};
    SettingView<InterruptSource> interruptSource{values, qdio::module::kInterruptSource};
    ChoiceNumberView interruptPort{values, qdio::module::kInterruptSource};  // the n of "EXT n"
    FlagView interruptPositive{values, qdio::module::kInterruptPositive};
    FlagView interruptNegative{values, qdio::module::kInterruptNegative};
    int immediateTriggerCount = 0;  // TRIG:SEQ:IMM received
};

}  // namespace sim
