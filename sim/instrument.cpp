// SPDX-License-Identifier: MIT
// A message-based VXI instrument: identity registers, the word-serial response
// register, the IEEE 488.2 status model and the common commands.
#include <cctype>
#include <cstdio>
#include <utility>

#include "chassis.h"
#include "scpi.h"

namespace sim {
namespace {

// ID register: device class 2 (message based) in bits 15-14, A16 only in bits 13-12.
constexpr ViUInt16 kMessageBasedA16Only = 0xB000;
// The manufacturer ID and the model code each keep only their low 12 bits when read as registers,
// so bits 15-12 of the ID register stay free for the class and address space.
constexpr ViUInt16 kTwelveBits = 0x0FFF;

// Bits of the status byte that statusByte() assembles. Bit 6 has two meanings: the master summary
// in *STB?, and "requesting service" in the answer of serialPoll().
constexpr uint8_t kStbErrorQueue = 0x04;
constexpr uint8_t kStbMessageAvailable = 0x10;
constexpr uint8_t kStbEventSummary = 0x20;
constexpr uint8_t kStbMasterSummary = 0x40;
constexpr uint8_t kStbOperationSummary = 0x80;
constexpr uint8_t kEsrOperationComplete = 0x01;

// Brings scripted queries and incoming messages to one form, so they compare equal whatever their
// case or trailing white space. Leading white space is kept and still counts as a difference. The
// casts to unsigned char are needed because the cctype functions are undefined for negative char
// values.
std::string lowerTrimmed(std::string text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// The handlers put into commands_ capture this and references to members, so they stay tied to
// this very object; a memberwise copy would hold handlers acting on the original.
Instrument::Instrument(int logicalAddress, int slot, int interfaceNumber, InterfaceKind kind,
                       ViUInt16 manufacturerId, ViUInt16 modelCode, std::string identity)
    : logicalAddress_(logicalAddress),
      slot_(slot),
      interfaceNumber_(interfaceNumber),
      kind_(kind),
      manufacturerId_(manufacturerId),
      modelCode_(modelCode),
      identity_(std::move(identity)),
      commands_(commonCommands())
{
}

Instrument::~Instrument() = default;

std::string Instrument::resourceName() const
{
    const char* prefix = kind_ == InterfaceKind::Vxi ? "VXI" : "GPIB-VXI";
    return prefix + std::to_string(interfaceNumber_) + "::" + std::to_string(logicalAddress_) + "::INSTR";
}

// Appends behind the common commands, so a derived instrument can add its own from its
// constructor, as Qd7210r does.
void Instrument::addCommands(const std::vector<ScpiCommand>& commands)
{
    commands_.insert(commands_.end(), commands.begin(), commands.end());
}

std::vector<ScpiCommand> Instrument::commonCommands()
{
    // The handler keeps a reference to the mask, which must therefore be a member and not a local.
    // A refused parameter leaves the mask as it was. For *SRE 255 the ignored 0x40 is taken out
    // and 191 is stored.
    auto setMask = [](uint8_t& mask, uint8_t ignoredBits) {
        return [&mask, ignoredBits](CommandContext& c) {
            long value = 0;
            if (c.expectCount(1, 1) && c.number(0, 0, 255, &value))
                mask = static_cast<uint8_t>(value) & static_cast<uint8_t>(~ignoredBits);
        };
    };
    // The parameter count is checked before read() runs, so a malformed *ESR? does not clear the
    // register.
    auto answerNumber = [](const std::function<long()>& read) {
        return [read](CommandContext& c) {
            if (c.expectCount(0, 0)) c.answer(std::to_string(read()));
        };
    };
    auto noParameters = [](const std::function<void()>& action) {
        return [action](CommandContext& c) {
            if (c.expectCount(0, 0)) action();
        };
    };
    return {
        {"*IDN?",
         [this](CommandContext& c) {
             if (c.expectCount(0, 0)) c.answer(identity_);
         }},
        {"*RST", noParameters([this] { resetSettings(); })},
        {"*CLS", noParameters([this] {
             // Only the error queue and the event register are emptied here; the enable masks and
             // the unread reply keep their values.
             errors_.clear();
             esr_ = 0;
         })},
        {"*OPC", noParameters([this] { esr_ |= kEsrOperationComplete; })},  // nothing is ever pending
        {"*OPC?", answerNumber([] { return 1L; })},
        {"*WAI", noParameters([] {})},
        {"*TST?", answerNumber([] { return 0L; })},
        {"*STB?", answerNumber([this] { return static_cast<long>(statusByte()); })},
        {"*ESR?", answerNumber([this] {
             // Reading is destructive: the value is saved before the register is cleared. Clearing
             // it also releases ERR* in responseRegister() and drops the event summary bit from
             // statusByte().
             long value = esr_;
             esr_ = 0;
             return value;
         })},
        {"*ESE", setMask(ese_, 0)},
        {"*ESE?", answerNumber([this] { return static_cast<long>(ese_); })},
        {"*SRE", setMask(sre_, kStbMasterSummary)},  // IEEE 488.2: bit 6 cannot be enabled
        {"*SRE?", answerNumber([this] { return static_cast<long>(sre_); })},
        {"SYSTem:ERRor[:NEXT]?",
         [this](CommandContext& c) {
             if (!c.expectCount(0, 0)) return;
             int code = 0;
             // Errors leave oldest first, one for each query. With an empty queue the code stays
             // 0, and the answer is still a number and a quoted text.
             if (!errors_.empty()) {
                 code = errors_.front();
                 errors_.erase(errors_.begin());
             }
             c.answer(std::to_string(code) + ",\"" + errorText(code) + "\"");
         }},
        {"SYSTem:ERRor:COUNt?", answerNumber([this] { return static_cast<long>(errors_.size()); })},
        {"SYSTem:VERSion?",
         [](CommandContext& c) {
             if (c.expectCount(0, 0)) c.answer("1999.0");
         }},
        {"STATus:OPERation:CONDition?", answerNumber([this] { return static_cast<long>(operationCondition_); })},
        {"STATus:OPERation[:EVENt]?", answerNumber([] { return 0L; })},
        {"STATus:OPERation:ENABle",
         [this](CommandContext& c) {
             // The accepted range 0 to 65535 is exactly that of the 16-bit mask, so the cast loses
             // nothing.
             long value = 0;
             if (c.expectCount(1, 1) && c.number(0, 0, 65535, &value))
                 operationEnable_ = static_cast<uint16_t>(value);
         }},
        {"STATus:OPERation:ENABle?", answerNumber([this] { return static_cast<long>(operationEnable_); })},
        {"STATus:PRESet", noParameters([this] { operationEnable_ = 0; })},
    };
}

// The query is stored in the normalised form that execute() compares with. If the same query is
// added twice, the earlier entry answers.
void Instrument::addDialogue(std::string query, std::string reply)
{
    dialogues_.emplace_back(lowerTrimmed(std::move(query)), std::move(reply));
}

// Scripted dialogues come before the command table and must match the whole message. A match
// bypasses the parser, so it changes no settings and queues no error. An empty scripted reply
// means silence, without even a newline.
std::string Instrument::execute(const std::string& message)
{
    const std::string asked = lowerTrimmed(message);
    for (const auto& [query, reply] : dialogues_)
        if (query == asked) return reply.empty() ? std::string() : reply + "\n";
    return executeMessage(*this, commands_, message);
}

void Instrument::receiveMessage(const std::string& message)
{
    if (!pendingReply_.empty()) {
        // A new message while a reply is unread: IEEE 488.2 drops the reply.
        pendingReply_.clear();
        // Queued before the new message runs, so an error query in that message can already see
        // it.
        queueError(scpi_error::kQueryInterrupted);
    }
    // The message is carried out even when a fault replaces its reply: the override changes only
    // what is read back, and an empty optional keeps the real reply. messageExecuted() comes last
    // so that it finds the new reply in place.
    std::string reply = execute(message);
    if (faults_.replyOverride) {
        if (std::optional<std::string> replacement = faults_.replyOverride(message)) reply = *replacement;
    }
    pendingReply_ = std::move(reply);
    messageExecuted();
}

// Hands out the reply in pieces and keeps the rest for the next read. A negative termination
// character turns the search off. With "ABC\nDE" pending, a count of 10 and newline as terminator,
// end is 3, so "ABC\n" is returned and "DE" remains; with a count of 3 only "ABC" is taken.
std::string Instrument::takeReply(size_t count, int terminationCharacter)
{
    if (terminationCharacter >= 0) {
        const size_t end = pendingReply_.find(char(terminationCharacter));
        if (end != std::string::npos && end < count) count = end + 1;
    }
    std::string part = pendingReply_.substr(0, count);
    pendingReply_.erase(0, part.size());
    return part;
}

void Instrument::clearIo() { pendingReply_.clear(); }

ViUInt16 Instrument::responseRegister() const
{
    // A forced value replaces the whole register, so the other faults and the real state no longer
    // show.
    if (faults_.responseRegister) return *faults_.responseRegister;
    ViUInt16 value = kResponseIdle;
    if (replyPending() && !faults_.dorNeverSet) value |= kResponseDor;
    // ERR* is asserted (0) while the standard event status holds a command,
    // execution or query error: reading the register (*ESR?) clears it.
    if (faults_.errStarLow || (esr_ & kErrStarEventBits) != 0) value &= static_cast<ViUInt16>(~kResponseErrStar);
    return value;
}

// False means that no register exists at the offset, and *value is then left untouched.
bool Instrument::readRegister(ViBusAddress offset, ViUInt16* value)
{
    switch (offset) {
    case 0x00: *value = kMessageBasedA16Only | (manufacturerId_ & kTwelveBits); return true;
    case 0x02: *value = modelCode_ & kTwelveBits; return true;
    case 0x0A: *value = responseRegister(); return true;
    default: return false;
    }
}

// The base instrument has no writable registers; one that has them, such as Qd7210r, supplies its
// own versions of these three.
bool Instrument::writeRegister8(ViBusAddress, ViUInt8) { return false; }

bool Instrument::registerByteWritable(ViBusAddress) const { return false; }

bool Instrument::touchesDataRegisters(ViBusAddress, ViBusAddress) const { return false; }

bool Instrument::readRegisters(ViBusAddress offset, unsigned width, ViUInt32* value)
{
    // Registers are read as 16-bit big-endian words, so a byte is cut from the word around it:
    // with 0x1234 at 0x20, offset 0x20 gives 0x12 and 0x21 gives 0x34.
    if (width == 1) {
        ViUInt16 word = 0;
        if (!readRegister(offset & ~ViBusAddress(1), &word)) return false;
        *value = offset % 2 ? word & 0xFFu : word >> 8;
        return true;
    }
    // The word at the lower offset ends up in the higher bits: 0x1234 followed by 0x5678 gives
    // 0x12345678. *value is set only after every word has been read.
    ViUInt32 result = 0;
    for (unsigned at = 0; at < width; at += 2) {
        ViUInt16 word = 0;
        if (!readRegister(offset + at, &word)) return false;
        result = result << 16 | word;
    }
    *value = result;
    return true;
}

bool Instrument::writeRegisters(ViBusAddress offset, unsigned width, ViUInt32 value)
{
    // All bytes are checked before the first is written, so a refused access changes nothing.
    for (unsigned i = 0; i < width; ++i)
        if (!registerByteWritable(offset + i)) return false;
    // The most significant byte goes to the lowest offset: 0x1234 with width 2 writes 0x12 at
    // offset and 0x34 at offset + 1.
    for (unsigned i = 0; i < width; ++i)
        writeRegister8(offset + i, static_cast<ViUInt8>(value >> (8 * (width - 1 - i))));
    return true;
}

namespace {
// Returns the comma-separated field counted from 0, or an empty string when there are too few. For
// "a,b,c" and index 1, start moves to 2 and the next comma is at 3, giving "b". For the last field
// find() returns npos, and substr() cuts the oversized length at the end of the text.
std::string identityField(const std::string& identity, int index)
{
    size_t start = 0;
    for (int i = 0; i < index && start != std::string::npos; ++i) {
        start = identity.find(',', start);
        if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return "";
    return identity.substr(start, identity.find(',', start) - start);
}
}  // namespace

std::string Instrument::manufacturerName() const { return identityField(identity_, 0); }
std::string Instrument::modelName() const { return identityField(identity_, 1); }

// Detects the edge of the master summary by comparing it with the value from the previous call. It
// returns true only when the summary has risen since then; the request stays latched until a
// serial poll or until the summary falls.
bool Instrument::updateServiceRequest()
{
    const bool summary = (statusByte() & kStbMasterSummary) != 0;
    const bool rose = summary && !masterSummary_;
    masterSummary_ = summary;
    if (rose) requestingService_ = true;
    if (!summary) requestingService_ = false;
    return rose;
}

uint8_t Instrument::serialPoll()
{
    // Picks up a rise not yet noticed, so this poll reports it. That uses up the edge: a later
    // updateServiceRequest() returns false for it.
    updateServiceRequest();
    uint8_t value = static_cast<uint8_t>(statusByte() & ~kStbMasterSummary);
    if (requestingService_) value |= kStbMasterSummary;
    // A poll withdraws the request, so a second poll shows bit 6 clear even while the summary is
    // still set.
    requestingService_ = false;
    return value;
}

void Instrument::queueError(int code)
{
    // The event bit is set even if the queue has no room for the code.
    esr_ |= static_cast<uint8_t>(eventBitOfError(code));
    // The overflow branch replaces the last entry, which needs a queue depth of at least 1.
    if (errors_.size() < kErrorQueueDepth) {
        errors_.push_back(code);
    } else {
        // SCPI: a full queue keeps its oldest entries; the newest becomes the overflow.
        errors_.back() = scpi_error::kQueueOverflow;
        esr_ |= static_cast<uint8_t>(eventBitOfError(scpi_error::kQueueOverflow));
    }
}

std::vector<int> Instrument::errorQueue() const { return errors_; }

// Computed afresh from the live state on each call, so no bit has to be kept in step. The master
// summary must come last, as it depends on the other bits: with only the event summary set and
// sre_ at 0x20, the result is 0x60.
uint8_t Instrument::statusByte() const
{
    uint8_t value = 0;
    if (!errors_.empty()) value |= kStbErrorQueue;
    if (replyPending()) value |= kStbMessageAvailable;
    if (esr_ & ese_) value |= kStbEventSummary;
    if (operationCondition_ & operationEnable_) value |= kStbOperationSummary;
    if (value & sre_) value |= kStbMasterSummary;
    return value;
}

const char* Instrument::errorText(int code) { return scpiErrorText(code); }

}  // namespace sim
