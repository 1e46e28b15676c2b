// The QD7210R: six 8-bit ports with their clocks and register clocking, the two
// trigger-line connections, the interrupt source, over-current sense bits and the
// port data registers at A16 0x20-0x25.
#include <algorithm>

#include "chassis.h"
#include "clock.h"
#include "scpi.h"

namespace sim {
namespace {

const KeywordTable kClockSources = {{"IMMediate", int(ClockSource::Imm)},
                                    {"TTLTrg", int(ClockSource::Ttlt)},
                                    {"GLOBal", int(ClockSource::Glob)},
                                    {"NONE", int(ClockSource::None)}};
const KeywordTable kRegisterSources = {{"IMMediate", int(RegisterSource::Imm)},
                                       {"TTLTrg", int(RegisterSource::Ttlt)},
                                       {"GLOBal", int(RegisterSource::Glob)},
                                       {"NONE", int(RegisterSource::None)},
                                       {"EXTernal", int(RegisterSource::Ext)}};
const KeywordTable kPolarities = {{"NORMal", 0}, {"INVerted", 1}};
const KeywordTable kTriggerOutSources = {{"EXTernal", int(TriggerOutSource::Ext)},
                                         {"IMMediate", int(TriggerOutSource::Imm)},
                                         {"NONE", int(TriggerOutSource::None)}};
const KeywordTable kInterruptSources = {{"EXTernal", int(InterruptSource::Ext)},
                                        {"GLOBal", int(InterruptSource::Glob)},
                                        {"NONE", int(InterruptSource::None)}};
const KeywordTable kSenseFunctions = {{"ISENse", 0}};

constexpr long kLastTriggerLine = 7;
constexpr long kLastExternalSource = 5;
constexpr ViBusAddress kFirstDataRegister = 0x20;
constexpr ViBusAddress kLastDataByte = 0x25;

std::string onOff(bool on) { return on ? "1" : "0"; }

template <typename Enum>
std::string keywordReply(const KeywordTable& table, Enum value)
{
    return shortForm(keywordOf(table, static_cast<int>(value)));
}

// A per-port setting "<header> <port> <value>" and its query "<header>? <port>".
template <typename Setter, typename Getter>
std::vector<ScpiCommand> portSetting(const std::string& header, Setter set, Getter get)
{
    return {
        {header, [set](CommandContext& c) {
             long port = 0;
             if (c.expectCount(2, 2) && c.number(0, 0, kLastPort, &port)) set(c, int(port));
         }},
        {header + "?", [get](CommandContext& c) {
             long port = 0;
             if (c.expectCount(1, 1) && c.number(0, 0, kLastPort, &port)) c.answer(get(int(port)));
         }},
    };
}

// "<keyword> [n]": EXT takes the number of the external source, the others none.
template <typename Enum>
bool sourceWithPort(CommandContext& c, const KeywordTable& table, Enum external, Enum* source,
                    int* port)
{
    int value = 0;
    if (!c.expectCount(1, 2) || !c.keyword(0, table, &value)) return false;
    if (static_cast<Enum>(value) != external) {
        if (!c.expectCount(1, 1)) return false;
        *source = static_cast<Enum>(value);
        return true;
    }
    long number = 0;
    if (!c.number(1, 0, kLastExternalSource, &number)) return false;
    *source = external;
    *port = int(number);
    return true;
}

template <typename Enum>
std::string sourceWithPortReply(const KeywordTable& table, Enum source, Enum external, int port)
{
    std::string reply = keywordReply(table, source);
    return source == external ? reply + " " + std::to_string(port) : reply;
}

}  // namespace

Qd7210r::Qd7210r(int logicalAddress, int slot, int interfaceNumber, InterfaceKind kind,
                 std::string serial)
    : Instrument(logicalAddress, slot, interfaceNumber, kind, kQd7210rManufacturerId,
                 kQd7210rModelCode, "QUADRA DYNAMICS,QD7210R," + serial + ",A.01.02")
{
    ModuleState& s = state_;
    auto port = [&s](int n) -> PortSettings& { return s.ports[n]; };

    std::vector<ScpiCommand> commands;
    auto add = [&commands](std::vector<ScpiCommand> rows) {
        commands.insert(commands.end(), rows.begin(), rows.end());
    };
    auto portBoolean = [&](const std::string& header, bool PortSettings::*member) {
        add(portSetting(
            header,
            [port, member](CommandContext& c, int n) {
                bool value = false;
                if (c.boolean(1, &value)) port(n).*member = value;
            },
            [port, member](int n) { return onOff(port(n).*member); }));
    };
    auto portPolarity = [&](const std::string& header, bool PortSettings::*member) {
        add(portSetting(
            header,
            [port, member](CommandContext& c, int n) {
                int value = 0;
                if (c.keyword(1, kPolarities, &value)) port(n).*member = value != 0;
            },
            [port, member](int n) { return keywordReply(kPolarities, port(n).*member ? 1 : 0); }));
    };
    auto portSource = [&](const std::string& header, const KeywordTable& table, auto PortSettings::*member) {
        using Enum = std::remove_reference_t<decltype(port(0).*member)>;
        add(portSetting(
            header,
            [port, member, &table](CommandContext& c, int n) {
                int value = 0;
                if (c.keyword(1, table, &value)) port(n).*member = static_cast<Enum>(value);
            },
            [port, member, &table](int n) { return keywordReply(table, port(n).*member); }));
    };

    portBoolean("[SOURce]:DATA:ENABle", &PortSettings::output);
    portBoolean("OUTput:CLOCk:ENABle", &PortSettings::clockEnabled);
    portSource("OUTput:CLOCk:SOURce", kClockSources, &PortSettings::clockSource);
    portPolarity("OUTput:CLOCk:POLarity", &PortSettings::clockInverted);
    portSource("INPut:REGister:SOURce", kRegisterSources, &PortSettings::inputRegisterSource);
    portPolarity("INPut:REGister:POLarity", &PortSettings::inputRegisterInverted);
    portSource("OUTput:REGister:SOURce", kRegisterSources, &PortSettings::outputRegisterSource);
    portPolarity("OUTput:REGister:POLarity", &PortSettings::outputRegisterInverted);

    auto moduleBoolean = [&](const std::string& header, bool& target) {
        add({{header, [&target](CommandContext& c) {
                  bool value = false;
                  if (c.expectCount(1, 1) && c.boolean(0, &value)) target = value;
              }},
             {header + "?", [&target](CommandContext& c) {
                  if (c.expectCount(0, 0)) c.answer(onOff(target));
              }}});
    };
    auto moduleNumber = [&](const std::string& header, int& target, long last) {
        add({{header, [&target, last](CommandContext& c) {
                  long value = 0;
                  if (c.expectCount(1, 1) && c.number(0, 0, last, &value)) target = int(value);
              }},
             {header + "?", [&target](CommandContext& c) {
                  if (c.expectCount(0, 0)) c.answer(std::to_string(target));
              }}});
    };
    auto modulePolarity = [&](const std::string& header, bool& target) {
        add({{header, [&target](CommandContext& c) {
                  int value = 0;
                  if (c.expectCount(1, 1) && c.keyword(0, kPolarities, &value)) target = value != 0;
              }},
             {header + "?", [&target](CommandContext& c) {
                  if (c.expectCount(0, 0)) c.answer(keywordReply(kPolarities, target ? 1 : 0));
              }}});
    };

    moduleBoolean("INPut:TTLTrg:STATe", s.triggerInEnabled);
    moduleNumber("INPut:TTLTrg", s.triggerInLine, kLastTriggerLine);
    moduleBoolean("OUTput:TTLTrg:STATe", s.triggerOutEnabled);
    moduleNumber("OUTput:TTLTrg", s.triggerOutLine, kLastTriggerLine);
    modulePolarity("OUTput:TTLTrg:POLarity", s.triggerOutInverted);
    moduleBoolean("STATus:INTerrupt:PTRansition", s.interruptPositive);
    moduleBoolean("STATus:INTerrupt:NTRansition", s.interruptNegative);

    add({
        {"OUTput:TTLTrg:SOURce", [&s](CommandContext& c) {
             sourceWithPort(c, kTriggerOutSources, TriggerOutSource::Ext, &s.triggerOutSource,
                            &s.triggerOutPort);
         }},
        {"OUTput:TTLTrg:SOURce?", [&s](CommandContext& c) {
             if (c.expectCount(0, 0))
                 c.answer(sourceWithPortReply(kTriggerOutSources, s.triggerOutSource,
                                              TriggerOutSource::Ext, s.triggerOutPort));
         }},
        {"STATus:INTerrupt:ENABle", [&s](CommandContext& c) {
             sourceWithPort(c, kInterruptSources, InterruptSource::Ext, &s.interruptSource,
                            &s.interruptPort);
         }},
        {"STATus:INTerrupt:ENABle?", [&s](CommandContext& c) {
             if (c.expectCount(0, 0))
                 c.answer(sourceWithPortReply(kInterruptSources, s.interruptSource,
                                              InterruptSource::Ext, s.interruptPort));
         }},
        {"TRIGger[:SEQuence]:IMMediate", [&s](CommandContext& c) {
             if (c.expectCount(0, 0)) ++s.immediateTriggerCount;
         }},
        {"READ?", [this](CommandContext& c) {
             int function = 0;
             if (c.expectCount(1, 1) && c.keyword(0, kSenseFunctions, &function))
                 c.answer(std::to_string(overcurrent()));
         }},
    });
    addCommands(commands);
}

void Qd7210r::resetSettings()
{
    state_ = ModuleState{};
    for (uint8_t& latch : latches_) latch = 0;
}

void Qd7210r::setInputPins(int port, uint8_t value)
{
    if (port >= 0 && port < kPortCount) pins_[port] = value;
}

uint8_t Qd7210r::inputPins(int port) const
{
    if (port < 0 || port >= kPortCount) return 0;
    auto source = loopbackSourceOf_.find(port);
    if (source != loopbackSourceOf_.end()) return latches_[source->second];
    auto stimulus = stimuli_.find(port);
    if (stimulus == stimuli_.end()) return pins_[port];
    // A clock set back (a test swapping clocks) holds the pattern at its start.
    const long long elapsed = std::max(0LL, qdclock::steadyMicroseconds() - stimulusStartUs_.at(port));
    return stimulusValue(stimulus->second, elapsed / (stimulus->second.periodMs * 1000));
}

void Qd7210r::setStimulus(int port, Stimulus stimulus)
{
    if (port < 0 || port >= kPortCount) return;
    stimulus.periodMs = std::max(1LL, stimulus.periodMs);
    if (stimulus.pattern == StimulusPattern::Sequence && stimulus.values.empty()) stimulus.values = {0};
    stimuli_[port] = std::move(stimulus);
    stimulusStartUs_[port] = qdclock::steadyMicroseconds();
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

uint8_t Qd7210r::outputLatch(int port) const
{
    return port >= 0 && port < kPortCount ? latches_[port] : 0;
}

void Qd7210r::setOvercurrent(uint8_t bits) { overcurrentBits_ = bits; }

uint8_t Qd7210r::overcurrent() const
{
    uint8_t bits = overcurrentBits_;
    if (overcurrentFromFullOutputs_) {
        for (int port = 0; port < kPortCount; ++port)
            if (state_.ports[port].output && latches_[port] == 0xFF)
                bits |= static_cast<uint8_t>(1u << port);
    }
    return bits;
}

void Qd7210r::connectLoopback(int outputPort, int inputPort)
{
    if (outputPort >= 0 && outputPort < kPortCount && inputPort >= 0 && inputPort < kPortCount)
        loopbackSourceOf_[inputPort] = outputPort;
}

uint8_t Qd7210r::portValue(int port) const
{
    return state_.ports[port].output ? latches_[port] : inputPins(port);
}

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
    return true;
}

}  // namespace sim
