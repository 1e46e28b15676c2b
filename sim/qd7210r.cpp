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

const KeywordTable kSenseFunctions = {{"ISENse", 0}};

constexpr ViBusAddress kFirstDataRegister = 0x20;
constexpr ViBusAddress kLastDataByte = 0x25;

}  // namespace

Qd7210r::Qd7210r(int logicalAddress, int slot, int interfaceNumber, InterfaceKind kind, const std::string& serial,
                 SettingRows furtherSettings)
    : Instrument(logicalAddress, slot, interfaceNumber, kind, kQd7210rManufacturerId, kQd7210rModelCode,
                 "QUADRA DYNAMICS,QD7210R," + serial + ",A.01.02"),
      state_(std::move(furtherSettings))
{
    addCommands(moduleCommands());
}

Qd7210r::~Qd7210r() = default;

// Each setting of the module's table is kept and answered by its row (module_state.h);
// what a value does to the ports, the trigger lines and the interrupt the model's
// code reads from the state where it acts.
std::vector<ScpiCommand> Qd7210r::moduleCommands()
{
    std::vector<ScpiCommand> commands = settingCommands(state_.values);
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
    state_.reset();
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
