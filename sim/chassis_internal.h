// SPDX-License-Identifier: MIT
// The chassis's own pieces shared by its source files: the object behind a handle
// and small helpers. Not part of the simulator's interface.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "chassis.h"

namespace sim {

inline constexpr ViUInt32 kDefaultTimeout = 2000;
inline constexpr ViUInt32 kDefaultQueueLength = 50;
inline constexpr ViStatus kUserBufferError = VI_ERROR_USER_BUF;

inline TrafficEntry entryOf(TrafficEntry::Kind kind, ViSession session, ViBusAddress offset = 0, unsigned value = 0)
{
    TrafficEntry entry;
    entry.kind = kind;
    entry.session = session;
    entry.offset = offset;
    entry.value = value;
    return entry;
}

inline std::string lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

inline void copyBounded(char* destination, const std::string& text)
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

inline bool readNumber(const std::string& text, size_t* position, int* value, bool required)
{
    size_t start = *position;
    long number = 0;
    while (*position < text.size() && std::isdigit(static_cast<unsigned char>(text[*position])) && number < 100000)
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

inline bool parseResourceName(const std::string& name, ParsedName* parsed)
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

// Interfaces this chassis has none of, with how many address fields a resource of
// class INSTR, SOCKET or RAW names on each (GPIB0::5::INSTR, TCPIP0::host::5025::SOCKET,
// USB0::0x1234::0x5678::SN::INSTR); INTFC, SERVANT, MEMACC and BACKPLANE take none.
// A well-formed name of one of them is a resource that is not present, as a real
// library with no such interface answers, not a parsing error.
struct ForeignInterface {
    const char* keyword;
    size_t fewestFields, mostFields;
};
constexpr ForeignInterface kForeignInterfaces[] = {
    {"gpib", 1, 2}, {"asrl", 0, 0}, {"tcpip", 1, 2}, {"usb", 3, 4}, {"pxi", 1, 2},
};

inline bool isForeignInterfaceResource(const std::string& name)
{
    std::vector<std::string> fields;
    const std::string text = lower(name);
    for (size_t start = 0;;) {
        const size_t end = text.find("::", start);
        fields.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    for (const std::string& field : fields)
        if (field.empty() || field.find(':') != std::string::npos) return false;
    const std::string interfaceField = fields.front();
    fields.erase(fields.begin());
    std::string resourceClass = "instr";
    if (!fields.empty()) {
        for (const char* known : {"instr", "socket", "raw", "intfc", "servant", "memacc", "backplane"})
            if (fields.back() == known) resourceClass = known;
        if (fields.back() == resourceClass) fields.pop_back();
    }
    const bool addressed = resourceClass == "instr" || resourceClass == "socket" || resourceClass == "raw";
    for (const ForeignInterface& interface : kForeignInterfaces) {
        const size_t length = std::strlen(interface.keyword);
        if (interfaceField.compare(0, length, interface.keyword) != 0) continue;
        if (interfaceField.find_first_not_of("0123456789", length) != std::string::npos) return false;
        if (!addressed) return fields.empty();
        return fields.size() >= interface.fewestFields && fields.size() <= interface.mostFields;
    }
    return false;
}

struct Chassis::Object {
    enum Kind { ResourceManager = 1, FindList = 2, Session = 4, Event = 8 };
    Object(Kind objectKind, ViObject ownerObject = 0, Instrument* itsInstrument = nullptr)
        : kind(objectKind), owner(ownerObject), instrument(itsInstrument)
    {
    }
    Kind kind;
    ViObject owner = 0;  // the resource manager a list or session came from; an event's session
    Instrument* instrument = nullptr;
    std::vector<std::string> remaining;  // of a find list
    std::vector<std::string> found;      // all of a find list, for the endless-list fault
    int findNextCalls = 0;
    ViUInt32 timeout = kDefaultTimeout;
    bool terminationCharacterEnabled = false;
    ViUInt8 terminationCharacter = '\n';
    bool sendEnd = true;
    bool dmaAllowed = false;
    ViInt32 sourceIncrement = 1, destinationIncrement = 1;  // 0: every element at the same offset
    // Locks this session holds on its instrument (nested counts).
    int exclusiveLocks = 0, sharedLocks = 0;
    // Service request events: queued while enabled, at most maxQueueLength.
    bool serviceRequestsQueued = false;
    std::deque<ViUInt32> events;
    ViUInt32 maxQueueLength = kDefaultQueueLength;
    ViUInt32 eventType = 0;  // of an event object
};

}  // namespace sim
