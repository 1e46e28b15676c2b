// The chassis as a VISA back end: resource managers, find lists and instrument
// sessions as handles, attributes, word-serial messages and A16 register access,
// with a record of every operation.
#include "chassis.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "scpi.h"

namespace sim {
namespace {

// VISA's code for a null buffer argument; the binding does not need the name.
constexpr ViStatus kUserBufferError = static_cast<ViStatus>(0xBFFF0071u);
constexpr ViUInt32 kDefaultTimeout = 2000;
constexpr ViBusAddress kResponseRegisterOffset = 0x0A;

TrafficEntry entryOf(TrafficEntry::Kind kind, ViSession session, ViBusAddress offset = 0,
                     unsigned value = 0)
{
    TrafficEntry entry;
    entry.kind = kind;
    entry.session = session;
    entry.offset = offset;
    entry.value = value;
    return entry;
}

struct StatusText {
    ViStatus status;
    const char* text;
};

const StatusText kStatusTexts[] = {
    {VI_SUCCESS, "Operation completed successfully."},
    {VI_SUCCESS_TERM_CHAR, "The specified termination character was read."},
    {VI_SUCCESS_MAX_CNT, "The number of bytes transferred is equal to the requested input count. "
                         "More data might be available."},
    {VI_WARN_UNKNOWN_STATUS, "The status code passed to the operation could not be interpreted."},
    {VI_ERROR_SYSTEM_ERROR, "Unknown system error (miscellaneous error)."},
    {VI_ERROR_INV_OBJECT, "The given session or object reference is invalid."},
    {VI_ERROR_INV_EXPR, "Invalid expression specified for search."},
    {VI_ERROR_RSRC_NFOUND, "Insufficient location information or the requested device or "
                           "resource is not present in the system."},
    {VI_ERROR_INV_RSRC_NAME, "Invalid resource reference specified. Parsing error."},
    {VI_ERROR_TMO, "Timeout expired before operation completed."},
    {VI_ERROR_CLOSING_FAILED, "Unable to deallocate the previously allocated data structures "
                              "corresponding to this session or object reference."},
    {VI_ERROR_NSUP_ATTR, "The specified attribute is not defined or supported by the referenced "
                         "session, event, or find list."},
    {VI_ERROR_IO, "Could not perform operation because of I/O error."},
    {VI_ERROR_INV_SPACE, "Invalid address space specified."},
    {VI_ERROR_NSUP_OFFSET, "Specified offset is not accessible from this hardware."},
    {kUserBufferError, "A specified user buffer is not valid or cannot be accessed for the "
                       "required size."},
};

const char kUnknownStatusText[] = "Unknown status code.";

std::string lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void copyBounded(char* destination, const std::string& text)
{
    if (!destination) return;
    size_t length = std::min(text.size(), size_t(VI_FIND_BUFLEN - 1));
    std::memcpy(destination, text.data(), length);
    destination[length] = '\0';
}

template <typename Value>
void store(void* destination, Value value)
{
    std::memcpy(destination, &value, sizeof value);  // exactly the attribute's own width
}

// "VXI[board]::la[::INSTR]" or "GPIB-VXI[board]::la[::INSTR]", any case.
struct ParsedName {
    InterfaceKind kind;
    int board, logicalAddress;
};

bool readNumber(const std::string& text, size_t* position, int* value, bool required)
{
    size_t start = *position;
    long number = 0;
    while (*position < text.size() && std::isdigit(static_cast<unsigned char>(text[*position])) &&
           number < 100000)
        number = number * 10 + (text[(*position)++] - '0');
    if (*position < text.size() && std::isdigit(static_cast<unsigned char>(text[*position])))
        return false;  // absurdly long number
    if (*position == start) {
        if (required) return false;
        number = 0;
    }
    *value = int(number);
    return true;
}

bool parseResourceName(const std::string& name, ParsedName* parsed)
{
    std::string text = lower(name);
    size_t position = 0;
    if (text.compare(0, 8, "gpib-vxi") == 0) {
        parsed->kind = InterfaceKind::GpibVxi;
        position = 8;
    } else if (text.compare(0, 3, "vxi") == 0) {
        parsed->kind = InterfaceKind::Vxi;
        position = 3;
    } else {
        return false;
    }
    if (!readNumber(text, &position, &parsed->board, false)) return false;
    if (text.compare(position, 2, "::") != 0) return false;
    position += 2;
    if (!readNumber(text, &position, &parsed->logicalAddress, true)) return false;
    std::string rest = text.substr(position);
    return rest.empty() || rest == "::instr";
}

}  // namespace

struct Chassis::Object {
    enum Kind { ResourceManager = 1, FindList = 2, Session = 4 };
    Object(Kind kind, ViObject owner = 0, Instrument* instrument = nullptr)
        : kind(kind), owner(owner), instrument(instrument)
    {
    }
    Kind kind;
    ViObject owner = 0;  // the resource manager a list or session came from
    Instrument* instrument = nullptr;
    std::vector<std::string> remaining;  // of a find list
    int findNextCalls = 0;
    ViUInt32 timeout = kDefaultTimeout;
    bool terminationCharacterEnabled = false;
    ViUInt8 terminationCharacter = '\n';
};

Chassis::Chassis() = default;
Chassis::~Chassis() = default;

Qd7210r& Chassis::addModule(int logicalAddress, int slot, int interfaceNumber, InterfaceKind kind,
                            std::string serial)
{
    if (serial.empty()) serial = "QD" + std::to_string(100000 + logicalAddress * 10 + interfaceNumber);
    auto module = std::make_unique<Qd7210r>(logicalAddress, slot, interfaceNumber, kind, serial);
    Qd7210r& added = *module;
    instruments_.push_back(std::move(module));
    return added;
}

Instrument& Chassis::addForeignInstrument(int logicalAddress, int slot, int interfaceNumber,
                                          InterfaceKind kind, ViUInt16 manufacturerId,
                                          ViUInt16 modelCode, std::string identity)
{
    if (identity.empty()) identity = "BRANDT MESSTECHNIK,VM-2608," + std::to_string(logicalAddress) + ",2.14";
    instruments_.push_back(std::make_unique<Instrument>(logicalAddress, slot, interfaceNumber, kind,
                                                        manufacturerId, modelCode, std::move(identity)));
    return *instruments_.back();
}

std::vector<Instrument*> Chassis::instruments() const
{
    std::vector<Instrument*> list;
    for (const auto& instrument : instruments_) list.push_back(instrument.get());
    return list;
}

Instrument* Chassis::instrumentOfSession(ViSession session) const
{
    auto found = objects_.find(session);
    return found != objects_.end() && found->second->kind == Object::Session
               ? found->second->instrument
               : nullptr;
}

int Chassis::openSessionCount() const { return int(objects_.size()); }

void Chassis::record(TrafficEntry entry)
{
    if (trafficLimit_ == 0) return;
    while (traffic_.size() >= trafficLimit_) traffic_.pop_front();
    traffic_.push_back(std::move(entry));
}

ViStatus Chassis::recordOutcome(TrafficEntry& entry, ViStatus status)
{
    entry.status = status;
    record(entry);
    return status;
}

void Chassis::setTrafficLimit(std::size_t limit)
{
    trafficLimit_ = limit;
    while (traffic_.size() > trafficLimit_) traffic_.pop_front();
}

void Chassis::closeSessionBehindDriver(ViSession session) { objects_.erase(session); }

std::vector<std::string> Chassis::messages() const
{
    std::vector<std::string> texts;
    for (const TrafficEntry& entry : traffic_)
        if (entry.kind == TrafficEntry::Kind::Write && entry.status >= VI_SUCCESS)
            texts.push_back(entry.text);
    return texts;
}

std::vector<std::string> Chassis::messages(ViSession session) const
{
    std::vector<std::string> texts;
    for (const TrafficEntry& entry : traffic_)
        if (entry.kind == TrafficEntry::Kind::Write && entry.status >= VI_SUCCESS &&
            entry.session == session)
            texts.push_back(entry.text);
    return texts;
}

std::vector<TrafficEntry> Chassis::registerAccesses(bool includeResponseRegister) const
{
    std::vector<TrafficEntry> accesses;
    for (const TrafficEntry& entry : traffic_) {
        bool isRegister = entry.kind == TrafficEntry::Kind::In16 || entry.kind == TrafficEntry::Kind::Out8;
        bool isPoll = entry.kind == TrafficEntry::Kind::In16 && entry.offset == kResponseRegisterOffset;
        if (isRegister && (includeResponseRegister || !isPoll)) accesses.push_back(entry);
    }
    return accesses;
}

Chassis::Object* Chassis::findObject(ViObject handle, int kindMask)
{
    auto found = objects_.find(handle);
    return found != objects_.end() && (found->second->kind & kindMask) ? found->second.get() : nullptr;
}

ViStatus Chassis::openDefaultRM(ViSession* resourceManager)
{
    if (!resourceManager) return kUserBufferError;
    *resourceManager = 0;
    if (chassisFaults_.failOpenDefaultRM) return VI_ERROR_SYSTEM_ERROR;
    ViObject handle = nextHandle_++;
    objects_[handle] = std::make_unique<Object>(Object::ResourceManager);
    *resourceManager = handle;
    return VI_SUCCESS;
}

ViStatus Chassis::findRsrc(ViSession resourceManager, const char* expression, ViFindList* list,
                           ViUInt32* count, char description[VI_FIND_BUFLEN])
{
    if (list) *list = 0;
    if (count) *count = 0;
    if (!findObject(resourceManager, Object::ResourceManager)) return VI_ERROR_INV_OBJECT;
    if (!expression || !isValidResourcePattern(expression)) return VI_ERROR_INV_EXPR;
    std::vector<std::string> matches;
    for (const auto& instrument : instruments_)
        if (matchesResourcePattern(expression, instrument->resourceName()))
            matches.push_back(instrument->resourceName());
    if (matches.empty()) return VI_ERROR_RSRC_NFOUND;
    copyBounded(description, matches.front());
    if (count) *count = ViUInt32(matches.size());
    if (list) {
        auto findList = std::make_unique<Object>(Object::FindList, resourceManager);
        findList->remaining.assign(matches.begin() + 1, matches.end());
        ViObject handle = nextHandle_++;
        objects_[handle] = std::move(findList);
        *list = handle;
    }
    return VI_SUCCESS;
}

ViStatus Chassis::findNext(ViFindList list, char description[VI_FIND_BUFLEN])
{
    Object* findList = findObject(list, Object::FindList);
    if (!findList) return VI_ERROR_INV_OBJECT;
    ++findList->findNextCalls;
    if (chassisFaults_.failFindNextAt && *chassisFaults_.failFindNextAt == findList->findNextCalls)
        return VI_ERROR_IO;
    if (findList->remaining.empty()) return VI_ERROR_RSRC_NFOUND;
    copyBounded(description, findList->remaining.front());
    findList->remaining.erase(findList->remaining.begin());
    return VI_SUCCESS;
}

ViStatus Chassis::open(ViSession resourceManager, const char* name, ViAccessMode, ViUInt32,
                       ViSession* session)
{
    if (session) *session = 0;
    TrafficEntry entry = entryOf(TrafficEntry::Kind::Open, 0);
    entry.text = name ? name : "";
    if (!findObject(resourceManager, Object::ResourceManager)) return recordOutcome(entry, VI_ERROR_INV_OBJECT);
    if (!session) return recordOutcome(entry, kUserBufferError);
    ParsedName parsed{};
    if (!name || !parseResourceName(name, &parsed)) return recordOutcome(entry, VI_ERROR_INV_RSRC_NAME);
    for (const std::string& failing : chassisFaults_.failOpen)
        if (lower(failing) == lower(name)) return recordOutcome(entry, VI_ERROR_IO);
    for (const auto& instrument : instruments_) {
        if (instrument->interfaceKind() == parsed.kind &&
            instrument->interfaceNumber() == parsed.board &&
            instrument->logicalAddress() == parsed.logicalAddress) {
            auto opened = std::make_unique<Object>(Object::Session, resourceManager, instrument.get());
            ViObject handle = nextHandle_++;
            objects_[handle] = std::move(opened);
            *session = handle;
            entry.session = handle;
            return recordOutcome(entry, VI_SUCCESS);
        }
    }
    return recordOutcome(entry, VI_ERROR_RSRC_NFOUND);
}

ViStatus Chassis::close(ViObject object)
{
    TrafficEntry entry = entryOf(TrafficEntry::Kind::Close, object);
    Object* found = findObject(object, Object::ResourceManager | Object::FindList | Object::Session);
    if (!found) {
        entry.status = VI_ERROR_INV_OBJECT;
    } else if (found->kind == Object::Session && found->instrument->faults().failClose) {
        entry.status = VI_ERROR_CLOSING_FAILED;  // the session stays open
    } else {
        if (found->kind == Object::ResourceManager) {
            // Closing a resource manager closes everything opened from it.
            for (auto it = objects_.begin(); it != objects_.end();)
                it = it->second->owner == object ? objects_.erase(it) : std::next(it);
        }
        objects_.erase(object);
    }
    record(entry);
    return entry.status;
}

ViStatus Chassis::setAttribute(ViObject object, ViAttr attribute, ViAttrState value)
{
    TrafficEntry entry = entryOf(TrafficEntry::Kind::SetAttribute, object, 0, attribute);
    Object* found = findObject(object, Object::ResourceManager | Object::FindList | Object::Session);
    if (!found)
        entry.status = VI_ERROR_INV_OBJECT;
    else if (found->kind == Object::Session && attribute == VI_ATTR_TMO_VALUE)
        found->timeout = ViUInt32(value);
    else if (found->kind == Object::Session && attribute == VI_ATTR_TERMCHAR_EN)
        found->terminationCharacterEnabled = value != 0;
    else if (found->kind == Object::Session && attribute == VI_ATTR_TERMCHAR && value <= 0xFF)
        found->terminationCharacter = ViUInt8(value);
    else
        entry.status = VI_ERROR_NSUP_ATTR;
    record(entry);
    return entry.status;
}

ViStatus Chassis::getAttribute(ViObject object, ViAttr attribute, void* value)
{
    TrafficEntry entry = entryOf(TrafficEntry::Kind::GetAttribute, object, 0, attribute);
    Object* found = findObject(object, Object::ResourceManager | Object::FindList | Object::Session);
    if (!found) return recordOutcome(entry, VI_ERROR_INV_OBJECT);
    if (!value) return recordOutcome(entry, kUserBufferError);
    if (found->kind != Object::Session) return recordOutcome(entry, VI_ERROR_NSUP_ATTR);
    Instrument& instrument = *found->instrument;
    if (instrument.faults().failingAttributes.count(attribute)) return recordOutcome(entry, VI_ERROR_NSUP_ATTR);
    switch (attribute) {
    case VI_ATTR_VXI_LA: store(value, ViInt16(instrument.logicalAddress())); break;
    case VI_ATTR_SLOT: store(value, ViInt16(instrument.slot())); break;
    case VI_ATTR_INTF_NUM: store(value, ViUInt16(instrument.interfaceNumber())); break;
    case VI_ATTR_MANF_ID: store(value, instrument.manufacturerId()); break;
    case VI_ATTR_MODEL_CODE: store(value, instrument.modelCode()); break;
    case VI_ATTR_TMO_VALUE: store(value, found->timeout); break;
    case VI_ATTR_TERMCHAR_EN: store(value, ViBoolean(found->terminationCharacterEnabled)); break;
    case VI_ATTR_TERMCHAR: store(value, found->terminationCharacter); break;
    case VI_ATTR_RSRC_NAME: copyBounded(static_cast<char*>(value), instrument.resourceName()); break;
    default: return recordOutcome(entry, VI_ERROR_NSUP_ATTR);
    }
    return recordOutcome(entry, VI_SUCCESS);
}

// Any object, open or not, may be asked: the text depends only on the status.
ViStatus Chassis::statusDesc(ViObject, ViStatus status, char description[VI_FIND_BUFLEN])
{
    if (!description) return kUserBufferError;
    const char* text = visaStatusText(status);
    copyBounded(description, text ? text : kUnknownStatusText);
    return text ? VI_SUCCESS : VI_WARN_UNKNOWN_STATUS;
}

ViStatus Chassis::clear(ViSession session)
{
    TrafficEntry entry = entryOf(TrafficEntry::Kind::Clear, session);
    Instrument* instrument = instrumentOfSession(session);
    if (!instrument)
        entry.status = VI_ERROR_INV_OBJECT;
    else if (instrument->faults().failClear)
        entry.status = VI_ERROR_IO;
    else
        instrument->clearIo();
    record(entry);
    return entry.status;
}

ViStatus Chassis::write(ViSession session, const unsigned char* buffer, ViUInt32 count,
                        ViUInt32* written)
{
    if (written) *written = 0;
    TrafficEntry entry = entryOf(TrafficEntry::Kind::Write, session);
    Instrument* instrument = instrumentOfSession(session);
    if (!instrument) return recordOutcome(entry, VI_ERROR_INV_OBJECT);
    if (!buffer && count) return recordOutcome(entry, kUserBufferError);
    entry.text.assign(reinterpret_cast<const char*>(buffer), count);
    if (instrument->faults().failWrites) return recordOutcome(entry, VI_ERROR_IO);
    instrument->receiveMessage(entry.text);
    ViUInt32 shortBy = std::min(instrument->faults().shortWriteBy.value_or(0), count);
    if (written) *written = count - shortBy;
    return recordOutcome(entry, VI_SUCCESS);
}

ViStatus Chassis::read(ViSession session, unsigned char* buffer, ViUInt32 count, ViUInt32* received)
{
    if (received) *received = 0;
    TrafficEntry entry = entryOf(TrafficEntry::Kind::Read, session);
    Instrument* instrument = instrumentOfSession(session);
    if (!instrument) return recordOutcome(entry, VI_ERROR_INV_OBJECT);
    if (!buffer && count) return recordOutcome(entry, kUserBufferError);
    if (instrument->faults().failReads) return recordOutcome(entry, VI_ERROR_IO);
    if (!instrument->replyPending()) {
        // A real device would leave the read hanging for ever (the timeout is infinite):
        // answer at once with the timeout and the query error the device would log.
        instrument->queueError(scpi_error::kQueryUnterminated);
        return recordOutcome(entry, VI_ERROR_TMO);
    }
    const Object* sessionObject = findObject(session, Object::Session);
    const bool stopsAtTerminationCharacter = sessionObject->terminationCharacterEnabled;
    const ViUInt8 terminationCharacter = sessionObject->terminationCharacter;
    entry.text = instrument->takeReply(count, stopsAtTerminationCharacter ? terminationCharacter : -1);
    if (!entry.text.empty()) std::memcpy(buffer, entry.text.data(), entry.text.size());
    if (received) *received = ViUInt32(entry.text.size());
    // With the termination character enabled (VI_ATTR_TERMCHAR_EN) a read ends after
    // it with VI_SUCCESS_TERM_CHAR. Otherwise a "\n" is data like any other: the module
    // sends END with the last byte of a reply, and a read that takes it ends with
    // VI_SUCCESS.
    if (stopsAtTerminationCharacter && !entry.text.empty() &&
        ViUInt8(entry.text.back()) == terminationCharacter)
        return recordOutcome(entry, VI_SUCCESS_TERM_CHAR);
    return recordOutcome(entry, instrument->replyPending() ? VI_SUCCESS_MAX_CNT : VI_SUCCESS);
}

ViStatus Chassis::in16(ViSession session, ViUInt16 space, ViBusAddress offset, ViUInt16* value)
{
    TrafficEntry entry = entryOf(TrafficEntry::Kind::In16, session, offset);
    Instrument* instrument = instrumentOfSession(session);
    if (!instrument) return recordOutcome(entry, VI_ERROR_INV_OBJECT);
    if (!value) return recordOutcome(entry, kUserBufferError);
    if (space != VI_A16_SPACE) return recordOutcome(entry, VI_ERROR_INV_SPACE);
    const Faults& faults = instrument->faults();
    bool dataRegister = offset >= 0x20 && offset <= 0x25;
    if (faults.failRegisterReads || (faults.failDataRegisterReads && dataRegister))
        return recordOutcome(entry, VI_ERROR_IO);
    ViUInt16 contents = 0;
    if (!instrument->readRegister(offset, &contents)) return recordOutcome(entry, VI_ERROR_NSUP_OFFSET);
    *value = contents;
    entry.value = contents;
    return recordOutcome(entry, VI_SUCCESS);
}

ViStatus Chassis::out8(ViSession session, ViUInt16 space, ViBusAddress offset, ViUInt8 value)
{
    TrafficEntry entry = entryOf(TrafficEntry::Kind::Out8, session, offset, value);
    Instrument* instrument = instrumentOfSession(session);
    if (!instrument) return recordOutcome(entry, VI_ERROR_INV_OBJECT);
    if (space != VI_A16_SPACE) return recordOutcome(entry, VI_ERROR_INV_SPACE);
    if (instrument->faults().failRegisterWrites) return recordOutcome(entry, VI_ERROR_IO);
    if (!instrument->writeRegister8(offset, value)) return recordOutcome(entry, VI_ERROR_NSUP_OFFSET);
    return recordOutcome(entry, VI_SUCCESS);
}

const char* visaStatusText(ViStatus status)
{
    for (const StatusText& row : kStatusTexts)
        if (row.status == status) return row.text;
    return nullptr;
}

}  // namespace sim
