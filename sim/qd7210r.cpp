// SPDX-License-Identifier: MIT
// The QD7210R: six 8-bit ports with their clocks and register clocking, the two
// trigger-line connections, the interrupt source, over-current sense bits and the
// port data registers at A16 0x20-0x25.
#include <algorithm>
#include <functional>
#include <map>

#include "behaviour.h"
#include "chassis.h"
#include "clock.h"
#include "scpi.h"

namespace sim {
namespace {

namespace module = qdio::module;

// The model's keywords of a setting: the long forms of its choices, each valued by
// its place in the row, which is the order of the model's enum for it.
const KeywordTable& keywordsOf(const module::Setting& setting)
{
    static const std::map<const module::Setting*, KeywordTable> tables = [] {
        std::map<const module::Setting*, KeywordTable> made;
        for (const module::Setting* row : module::kSettings) {
            KeywordTable& table = made[row];
            for (int index = 0; index < row->choiceCount; ++index)
                table.push_back({row->choices[index].keyword, index});
        }
        return made;
    }();
    return tables.at(&setting);
}

constexpr bool sameText(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

template <typename Enum>
constexpr bool choiceIs(const module::Choice* choices, Enum value, const char* keyword)
{
    return sameText(choices[static_cast<int>(value)].keyword, keyword);
}

static_assert(choiceIs(module::kClockSources, ClockSource::Ttlt, "TTLTrg") &&
              choiceIs(module::kClockSources, ClockSource::None, "NONE"));
static_assert(choiceIs(module::kRegisterSources, RegisterSource::Glob, "GLOBal") &&
              choiceIs(module::kRegisterSources, RegisterSource::Ext, "EXTernal"));
static_assert(choiceIs(module::kTriggerOutSources, TriggerOutSource::Ext, "EXTernal") &&
              choiceIs(module::kTriggerOutSources, TriggerOutSource::None, "NONE"));
static_assert(choiceIs(module::kInterruptSources, InterruptSource::Glob, "GLOBal") &&
              choiceIs(module::kInterruptSources, InterruptSource::None, "NONE"));
static_assert(choiceIs(module::kPolarities, 1, "INVerted"));

const KeywordTable kSenseFunctions = {{"ISENse", 0}};

constexpr ViBusAddress kFirstDataRegister = 0x20;
constexpr ViBusAddress kLastDataByte = 0x25;

std::string onOff(bool on) { return on ? "1" : "0"; }

template <typename Enum>
std::string keywordReply(const KeywordTable& table, Enum value)
{
    return shortForm(keywordOf(table, static_cast<int>(value)));
}

using Handler = std::function<void(CommandContext&)>;
using Setting = module::Setting;

// A per-port setting "<header> <port> <value>" and its query "<header>? <port>":
// the port number is checked here, the value by `set`.
Handler setOnPort(ModuleState& s, const std::function<void(CommandContext&, PortSettings&)>& set)
{
    return [&s, set](CommandContext& c) {
        long port = 0;
        if (c.expectCount(2, 2) && c.number(0, 0, kLastPort, &port)) set(c, s.ports[port]);
    };
}

Handler askOnPort(ModuleState& s, const std::function<std::string(const PortSettings&)>& get)
{
    return [&s, get](CommandContext& c) {
        long port = 0;
        if (c.expectCount(1, 1) && c.number(0, 0, kLastPort, &port)) c.answer(get(s.ports[port]));
    };
}

// The two handlers of one setting, its command and its query.
struct Handlers {
    Handler set, ask;
};

Handlers portFlag(ModuleState& s, bool PortSettings::*member)
{
    return {setOnPort(s,
                      [member](CommandContext& c, PortSettings& port) {
                          bool value = false;
                          if (c.boolean(1, &value)) port.*member = value;
                      }),
            askOnPort(s, [member](const PortSettings& port) { return onOff(port.*member); })};
}

// A keyword setting of a port; a polarity is kept as a bool (inverted or not).
template <typename Value>
Handlers portKeyword(ModuleState& s, const Setting& setting, Value PortSettings::*member)
{
    const KeywordTable& table = keywordsOf(setting);
    return {setOnPort(s,
                      [&table, member](CommandContext& c, PortSettings& port) {
                          int value = 0;
                          if (c.keyword(1, table, &value)) port.*member = static_cast<Value>(value);
                      }),
            askOnPort(s, [&table, member](const PortSettings& port) { return keywordReply(table, port.*member); })};
}

// Module-wide settings: "<header> <value>" and "<header>?".
Handlers flag(bool& target)
{
    return {[&target](CommandContext& c) {
                bool value = false;
                if (c.expectCount(1, 1) && c.boolean(0, &value)) target = value;
            },
            [&target](CommandContext& c) {
                if (c.expectCount(0, 0)) c.answer(onOff(target));
            }};
}

Handlers number(const Setting& setting, int& target)
{
    return {[&target, first = setting.first, last = setting.last](CommandContext& c) {
                long value = 0;
                if (c.expectCount(1, 1) && c.number(0, first, last, &value)) target = int(value);
            },
            [&target](CommandContext& c) {
                if (c.expectCount(0, 0)) c.answer(std::to_string(target));
            }};
}

Handlers polarity(const Setting& setting, bool& inverted)
{
    const KeywordTable& table = keywordsOf(setting);
    return {[&table, &inverted](CommandContext& c) {
                int value = 0;
                if (c.expectCount(1, 1) && c.keyword(0, table, &value)) inverted = value != 0;
            },
            [&table, &inverted](CommandContext& c) {
                if (c.expectCount(0, 0)) c.answer(keywordReply(table, inverted ? 1 : 0));
            }};
}

// The choice of a setting that takes a number ("EXT n"), and how many it takes.
struct Numbered {
    int choice = -1;
    int count = 0;
};

Numbered numberedChoiceOf(const Setting& setting)
{
    for (int index = 0; index < setting.choiceCount; ++index)
        if (setting.choices[index].numbered) return {index, setting.choices[index].numbered};
    return {};
}

// "<keyword> [n]": the numbered choice (EXT) takes the number of the external
// source, the others none.
template <typename Enum>
bool sourceWithPort(CommandContext& c, const KeywordTable& table, Numbered numbered, Enum* source, int* port)
{
    int value = 0;
    if (!c.expectCount(1, 2) || !c.keyword(0, table, &value)) return false;
    if (value != numbered.choice) {
        if (!c.expectCount(1, 1)) return false;
        *source = static_cast<Enum>(value);
        return true;
    }
    long number = 0;
    if (!c.number(1, 0, numbered.count - 1, &number)) return false;
    *source = static_cast<Enum>(value);
    *port = int(number);
    return true;
}

template <typename Enum>
Handlers sourceWithPort(const Setting& setting, Enum& source, int& port)
{
    const KeywordTable& table = keywordsOf(setting);
    const Numbered numbered = numberedChoiceOf(setting);
    return {[&table, numbered, &source, &port](CommandContext& c) {
                sourceWithPort(c, table, numbered, &source, &port);
            },
            [&table, numbered, &source, &port](CommandContext& c) {
                if (!c.expectCount(0, 0)) return;
                std::string reply = keywordReply(table, source);
                c.answer(static_cast<int>(source) == numbered.choice ? reply + " " + std::to_string(port) : reply);
            }};
}

}  // namespace

Qd7210r::Qd7210r(int logicalAddress, int slot, int interfaceNumber, InterfaceKind kind, const std::string& serial)
    : Instrument(logicalAddress, slot, interfaceNumber, kind, kQd7210rManufacturerId, kQd7210rModelCode,
                 "QUADRA DYNAMICS,QD7210R," + serial + ",A.01.02")
{
    addCommands(moduleCommands());
}

Qd7210r::~Qd7210r() = default;

// The module's settings take their commands from their rows; what each does to the
// module's state is the model's own.
std::vector<ScpiCommand> Qd7210r::moduleCommands()
{
    ModuleState& s = state_;
    using P = PortSettings;
    const std::pair<const Setting&, Handlers> settings[] = {
        {module::kPortDirection, portFlag(s, &P::output)},
        {module::kClockEnable, portFlag(s, &P::clockEnabled)},
        {module::kClockSource, portKeyword(s, module::kClockSource, &P::clockSource)},
        {module::kClockPolarity, portKeyword(s, module::kClockPolarity, &P::clockInverted)},
        {module::kInputRegisterSource, portKeyword(s, module::kInputRegisterSource, &P::inputRegisterSource)},
        {module::kInputRegisterPolarity, portKeyword(s, module::kInputRegisterPolarity, &P::inputRegisterInverted)},
        {module::kOutputRegisterSource, portKeyword(s, module::kOutputRegisterSource, &P::outputRegisterSource)},
        {module::kOutputRegisterPolarity,
         portKeyword(s, module::kOutputRegisterPolarity, &P::outputRegisterInverted)},
        {module::kTriggerInState, flag(s.triggerInEnabled)},
        {module::kTriggerInLine, number(module::kTriggerInLine, s.triggerInLine)},
        {module::kTriggerOutState, flag(s.triggerOutEnabled)},
        {module::kTriggerOutLine, number(module::kTriggerOutLine, s.triggerOutLine)},
        {module::kTriggerOutPolarity, polarity(module::kTriggerOutPolarity, s.triggerOutInverted)},
        {module::kTriggerOutSource, sourceWithPort(module::kTriggerOutSource, s.triggerOutSource, s.triggerOutPort)},
        {module::kInterruptPositive, flag(s.interruptPositive)},
        {module::kInterruptNegative, flag(s.interruptNegative)},
        {module::kInterruptSource, sourceWithPort(module::kInterruptSource, s.interruptSource, s.interruptPort)},
    };
    std::vector<ScpiCommand> commands;
    for (const auto& [setting, handlers] : settings) {
        commands.emplace_back(setting.header, handlers.set);
        commands.emplace_back(std::string(setting.header) + "?", handlers.ask);
    }
    commands.emplace_back("TRIGger[:SEQuence]:IMMediate", [this](CommandContext& c) {
        if (c.expectCount(0, 0)) runTriggerSequence();
    });
    commands.emplace_back("READ?", [this](CommandContext& c) {
        int function = 0;
        if (c.expectCount(1, 1) && c.keyword(0, kSenseFunctions, &function)) c.answer(std::to_string(overcurrent()));
    });
    return commands;
}

void Qd7210r::resetSettings()
{
    state_ = ModuleState{};
    for (uint8_t& latch : latches_) latch = 0;
    if (behaviour_) behaviour_->reset();
}

// The trigger sequence: counted, and with the trigger output on and sourced IMM the
// module drives its output line.
void Qd7210r::runTriggerSequence()
{
    ++state_.immediateTriggerCount;
    if (behaviour_ && state_.triggerOutEnabled && state_.triggerOutSource == TriggerOutSource::Imm)
        behaviour_->triggerDriven(state_.triggerOutLine);
}

bool Qd7210r::pulseTriggerIn(int line)
{
    if (!state_.triggerInEnabled || state_.triggerInLine != line) return false;
    ++triggersIn_;
    return true;
}

void Qd7210r::attachBehaviour(std::unique_ptr<Behaviour> behaviour)
{
    behaviour_ = std::move(behaviour);
    for (int port = 0; port < kPortCount; ++port) reportedDriven_[port] = drivenByte(port);
}

void Qd7210r::setDeviceInput(int port, std::optional<uint8_t> value)
{
    if (port >= 0 && port < kPortCount) deviceInputs_[port] = value;
}

void Qd7210r::behaviourSwitchedOff()
{
    for (auto& input : deviceInputs_) input.reset();
}

std::optional<uint8_t> Qd7210r::drivenByte(int port) const
{
    if (port < 0 || port >= kPortCount || !state_.ports[port].output) return std::nullopt;
    return latches_[port];
}

void Qd7210r::reportDrivenBytes()
{
    for (int port = 0; port < kPortCount; ++port) {
        const std::optional<uint8_t> driven = drivenByte(port);
        if (driven == reportedDriven_[port]) continue;
        reportedDriven_[port] = driven;
        if (behaviour_) behaviour_->outputChanged(port, driven);
        if (outputObserver_) outputObserver_(port, driven);
    }
}

void Qd7210r::forceInput(int port, std::optional<uint8_t> byte)
{
    if (port >= 0 && port < kPortCount) forcedInputs_[port] = byte;
}

std::optional<uint8_t> Qd7210r::forcedInput(int port) const
{
    return port >= 0 && port < kPortCount ? forcedInputs_[port] : std::nullopt;
}

void Qd7210r::setOutputObserver(std::function<void(int, std::optional<uint8_t>)> observer)
{
    outputObserver_ = std::move(observer);
}

void Qd7210r::setInputPins(int port, uint8_t value)
{
    if (port >= 0 && port < kPortCount) pins_[port] = value;
}

uint8_t Qd7210r::inputPins(int port) const
{
    if (port < 0 || port >= kPortCount) return 0;
    if (forcedInputs_[port]) return *forcedInputs_[port];
    if (behaviour_) {
        if (const std::optional<uint8_t> byte = behaviour_->input(port)) return *byte;
    }
    if (deviceInputs_[port]) return *deviceInputs_[port];
    auto source = loopbackSourceOf_.find(port);
    if (source != loopbackSourceOf_.end()) return latches_[source->second];
    auto stimulus = stimuli_.find(port);
    if (stimulus == stimuli_.end()) return pins_[port];
    // A clock set back (a test swapping clocks) holds the pattern at its start.
    const long long elapsed = std::max(0LL, qdclock::steadyMicroseconds() - stimulusOriginUs_.value_or(0));
    return stimulusValue(stimulus->second, elapsed / (stimulus->second.periodMs * 1000));
}

void Qd7210r::setStimulus(int port, Stimulus stimulus)
{
    if (port < 0 || port >= kPortCount) return;
    stimulus.periodMs = std::max(1LL, stimulus.periodMs);
    if (stimulus.pattern == StimulusPattern::Sequence && stimulus.values.empty()) stimulus.values = {0};
    stimuli_[port] = std::move(stimulus);
    if (!stimulusOriginUs_) stimulusOriginUs_ = qdclock::steadyMicroseconds();
}

uint8_t stimulusValue(const Stimulus& stimulus, long long steps)
{
    switch (stimulus.pattern) {
    case StimulusPattern::Counter: return static_cast<uint8_t>(steps % 256);
    case StimulusPattern::WalkingOne: return static_cast<uint8_t>(1u << (steps % 8));
    case StimulusPattern::Square: return steps % 2 ? 0xFF : 0x00;
    case StimulusPattern::Sequence:
        if (stimulus.values.empty()) return 0;
        return stimulus.values[static_cast<size_t>(steps % static_cast<long long>(stimulus.values.size()))];
    }
    return 0;
}

uint8_t Qd7210r::outputLatch(int port) const { return port >= 0 && port < kPortCount ? latches_[port] : 0; }

void Qd7210r::setOvercurrent(uint8_t bits) { overcurrentBits_ = bits; }

uint8_t Qd7210r::overcurrent() const
{
    uint8_t bits = overcurrentBits_;
    if (overcurrentFromFullOutputs_) {
        for (int port = 0; port < kPortCount; ++port)
            if (state_.ports[port].output && latches_[port] == 0xFF) bits |= static_cast<uint8_t>(1u << port);
    }
    return bits;
}

void Qd7210r::connectLoopback(int outputPort, int inputPort)
{
    if (outputPort >= 0 && outputPort < kPortCount && inputPort >= 0 && inputPort < kPortCount)
        loopbackSourceOf_[inputPort] = outputPort;
}

uint8_t Qd7210r::portValue(int port) const { return state_.ports[port].output ? latches_[port] : inputPins(port); }

// Big-endian pairs: the even byte is bits 8-15 (the odd port), the odd byte bits
// 0-7 (the even port).
bool Qd7210r::readRegister(ViBusAddress offset, ViUInt16* value)
{
    if (offset >= kFirstDataRegister && offset <= kLastDataByte) {
        if (offset % 2) return false;  // 16-bit reads are word aligned
        int evenPort = int(offset - kFirstDataRegister);
        *value = static_cast<ViUInt16>(portValue(evenPort + 1) << 8 | portValue(evenPort));
        return true;
    }
    return Instrument::readRegister(offset, value);
}

bool Qd7210r::touchesDataRegisters(ViBusAddress first, ViBusAddress end) const
{
    return first <= kLastDataByte && end > kFirstDataRegister;
}

bool Qd7210r::registerByteWritable(ViBusAddress offset) const
{
    return (offset >= kFirstDataRegister && offset <= kLastDataByte) || Instrument::registerByteWritable(offset);
}

bool Qd7210r::writeRegister8(ViBusAddress offset, ViUInt8 value)
{
    if (offset < kFirstDataRegister || offset > kLastDataByte) return Instrument::writeRegister8(offset, value);
    int pair = int(offset - kFirstDataRegister) / 2;
    int port = offset % 2 ? 2 * pair : 2 * pair + 1;
    // An input port's drivers are off: the byte goes nowhere, as on the hardware.
    if (state_.ports[port].output) latches_[port] = value;
    reportDrivenBytes();
    return true;
}

}  // namespace sim
