// SPDX-License-Identifier: MIT
// The marshalling of the remote protocol, for both sides, from the one list of
// entry points: a call is its row's wire number and one Argument per parameter,
// and how each parameter travels follows from its kind alone (travelOf below).
// Nothing here is written per function: a new row in visa_functions.h travels as
// soon as its kinds do.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "backend.h"
#include "viconstants.h"
#include "visa_functions.h"
#include "visa_names.h"
#include "visa_remote.pb.h"

namespace visa::remote {

// Raised when what one side sends changes meaning: a new kind's way of travelling,
// a changed reply. A new row does not change it (an unknown wire number answers
// VI_ERROR_NSUP_OPER).
inline constexpr std::uint32_t kProtocolVersion = 1;
// gRPC's default limit of a message, kept: a larger call or reply is refused.
inline constexpr std::uint32_t kMaxMessageBytes = 4 * 1024 * 1024;
// What a transfer (message, block move) may carry within one message.
inline constexpr std::uint64_t kMaxTransferBytes = kMaxMessageBytes - 64 * 1024;
// A text parameter (resource name, pattern, key) longer than this is refused.
inline constexpr std::size_t kMaxTextBytes = 4096;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "block elements travel in the host's order, which is little-endian");

// How a parameter travels.
enum class Travel {
    Number,        // an integer input, as Argument.number
    Object,        // a handle input: the client's handle, translated to the server's
    Text,          // a C string input (VI_NULL allowed)
    Bytes,         // Count bytes in (a message written)
    Block,         // Length elements in (a block move out)
    ObjectOut,     // a handle the call makes: the server's, translated to a client's
    NumberOut,     // an integer output
    TextOut,       // a text of up to VI_FIND_BUFLEN bytes
    AttributeOut,  // the value of the row's Attribute, in its descriptor's width
    BytesOut,      // up to Count bytes out (a message read)
    BlockOut,      // Length elements out (a block move in)
};

constexpr Travel travelOf(arg::Kind kind)
{
    using arg::Kind;
    switch (kind) {
    case Kind::Object: return Travel::Object;
    case Kind::SessionOut:
    case Kind::FindListOut:
    case Kind::EventOut: return Travel::ObjectOut;
    case Kind::Text: return Travel::Text;
    case Kind::TextOut: return Travel::TextOut;
    case Kind::AttributeOut: return Travel::AttributeOut;
    case Kind::BytesIn: return Travel::Bytes;
    case Kind::BytesOut: return Travel::BytesOut;
    case Kind::Block8In:
    case Kind::Block16In:
    case Kind::Block32In: return Travel::Block;
    case Kind::Block8Out:
    case Kind::Block16Out:
    case Kind::Block32Out: return Travel::BlockOut;
    case Kind::CountOut:
    case Kind::Register16Out:
    case Kind::Register8Out:
    case Kind::Register32Out:
    case Kind::UInt16Out:
    case Kind::EventTypeOut: return Travel::NumberOut;
    case Kind::AccessMode:
    case Kind::Timeout:
    case Kind::Attribute:
    case Kind::AttributeValue:
    case Kind::Status:
    case Kind::Count:
    case Kind::Space:
    case Kind::Offset:
    case Kind::Register8:
    case Kind::Register16:
    case Kind::Register32:
    case Kind::Length:
    case Kind::Protocol:
    case Kind::EventType:
    case Kind::Mechanism:
    case Kind::EventFilter: return Travel::Number;
    }
    return Travel::Number;
}

constexpr bool isOutput(Travel travel)
{
    return travel == Travel::ObjectOut || travel == Travel::NumberOut || travel == Travel::TextOut ||
           travel == Travel::AttributeOut || travel == Travel::BytesOut || travel == Travel::BlockOut;
}

// The pointee of a pointer parameter (the element of a block).
template <typename Kind>
using Pointee = std::remove_const_t<std::remove_pointer_t<typename Kind::type>>;

// What a row's parameters say of each other: the Count of its buffer, the Length
// of its block, the Attribute of its value, the Timeout it names.
struct RowFacts {
    std::uint64_t count = 0, length = 0;
    ViAttr attribute = 0;
    bool hasAttributeValue = false;
    ViAttrState attributeValue = 0;
    bool hasTimeout = false;
    ViUInt32 timeout = 0;
};

template <typename Kind>
void noteFact(RowFacts& facts, typename Kind::type value)
{
    if constexpr (Kind::kind == arg::Kind::Count) facts.count = value;
    if constexpr (Kind::kind == arg::Kind::Length) facts.length = value;
    if constexpr (Kind::kind == arg::Kind::Attribute) facts.attribute = value;
    if constexpr (Kind::kind == arg::Kind::AttributeValue) {
        facts.hasAttributeValue = true;
        facts.attributeValue = value;
    }
    if constexpr (Kind::kind == arg::Kind::Timeout) {
        facts.hasTimeout = true;
        facts.timeout = value;
    }
}

template <typename... Kinds>
RowFacts factsOf(typename Kinds::type... values)
{
    RowFacts facts;
    (noteFact<Kinds>(facts, values), ...);
    return facts;
}

// Bytes an attribute's value takes on the wire; 0 for an attribute without a
// descriptor, which never travels.
inline unsigned attributeValueBytes(ViAttr attribute)
{
    const AttributeInfo* info = attributeInfo(attribute);
    return info ? attributeWidth(info->type) : 0;
}

// ---- The client's side ----

// The translation of handles between a client and its connection.
class ClientHandles {
public:
    virtual ~ClientHandles() = default;
    // The server's handle of the client's `handle` (0 stays 0).
    virtual std::uint64_t toServer(ViObject handle) = 0;
    // A new client handle for an object the server made.
    virtual ViObject adopt(std::uint64_t serverHandle) = 0;
};

// Fills `call` from a row's arguments. VI_SUCCESS, or the error the call gets
// without being sent (a value of unknown width, a transfer too large).
template <typename Kind>
ViStatus encodeArgument(qdio::remote::v1::Argument& argument, typename Kind::type value, const RowFacts& facts,
                        ClientHandles& handles)
{
    constexpr Travel travel = travelOf(Kind::kind);
    if constexpr (travel == Travel::Number) {
        argument.set_number(static_cast<std::uint64_t>(value));
    } else if constexpr (travel == Travel::Object) {
        argument.set_number(handles.toServer(value));
    } else if constexpr (travel == Travel::Text) {
        argument.set_present(value != nullptr);
        if (value) {
            const std::size_t length = strnlen(value, kMaxTextBytes + 1);
            if (length > kMaxTextBytes) return VI_ERROR_ALLOC;
            argument.set_data(value, length);
        }
    } else if constexpr (travel == Travel::Bytes || travel == Travel::Block) {
        const std::uint64_t bytes = travel == Travel::Bytes ? facts.count : facts.length * sizeof(Pointee<Kind>);
        if (travel == Travel::Block && facts.length > kMaxTransferBytes) return VI_ERROR_ALLOC;
        if (bytes > kMaxTransferBytes) return VI_ERROR_ALLOC;
        argument.set_present(value != nullptr);
        if (value) argument.set_data(reinterpret_cast<const char*>(value), bytes);
    } else {
        static_assert(isOutput(travel));
        if constexpr (travel == Travel::AttributeOut)
            if (attributeValueBytes(facts.attribute) == 0) return VI_ERROR_NSUP_ATTR;
        if constexpr (travel == Travel::BlockOut)
            if (facts.length > kMaxTransferBytes / sizeof(Pointee<Kind>)) return VI_ERROR_ALLOC;
        argument.set_present(value != nullptr);
    }
    return VI_SUCCESS;
}

template <typename... Kinds, std::size_t... I>
ViStatus encodeRow(std::index_sequence<I...>, qdio::remote::v1::Call& call, ClientHandles& handles,
                   typename Kinds::type... values)
{
    const RowFacts facts = factsOf<Kinds...>(values...);
    ViStatus status = VI_SUCCESS;
    (void)((status = encodeArgument<Kinds>(*call.add_arguments(), values, facts, handles), status == VI_SUCCESS) &&
           ...);
    return status;
}

template <typename... Kinds>
ViStatus encodeCall(std::uint32_t wire, qdio::remote::v1::Call& call, ClientHandles& handles,
                    typename Kinds::type... values)
{
    call.set_function(wire);
    return encodeRow<Kinds...>(std::index_sequence_for<Kinds...>{}, call, handles, values...);
}

// Writes an output the reply carries into the caller's place for it: exactly the
// bytes the parameter's kind allows, whatever the server sent.
template <typename Kind>
void decodeArgument(const qdio::remote::v1::Argument& argument, typename Kind::type place, const RowFacts& facts,
                    ClientHandles& handles)
{
    constexpr Travel travel = travelOf(Kind::kind);
    if constexpr (isOutput(travel)) {
        if (!place || !argument.present()) return;
        const std::string& data = argument.data();
        if constexpr (travel == Travel::ObjectOut) {
            *place = handles.adopt(argument.number());
        } else if constexpr (travel == Travel::NumberOut) {
            *place = static_cast<Pointee<Kind>>(argument.number());
        } else if constexpr (travel == Travel::TextOut) {
            const std::size_t length = std::min<std::size_t>(strnlen(data.data(), data.size()), VI_FIND_BUFLEN - 1);
            std::memcpy(place, data.data(), length);
            place[length] = '\0';
        } else if constexpr (travel == Travel::AttributeOut) {
            const AttributeInfo* info = attributeInfo(facts.attribute);
            if (!info) return;
            char* bytes = static_cast<char*>(place);
            if (info->type == AttributeType::Text) {
                const std::size_t length = std::min<std::size_t>(strnlen(data.data(), data.size()),
                                                                 VI_FIND_BUFLEN - 1);
                std::memcpy(bytes, data.data(), length);
                bytes[length] = '\0';
            } else {
                const std::size_t width = attributeWidth(info->type);
                std::memset(bytes, 0, width);
                std::memcpy(bytes, data.data(), std::min(width, data.size()));
            }
        } else if constexpr (travel == Travel::BytesOut) {
            std::memcpy(place, data.data(), std::min<std::uint64_t>(data.size(), facts.count));
        } else if constexpr (travel == Travel::BlockOut) {
            std::memcpy(place, data.data(),
                        std::min<std::uint64_t>(data.size(), facts.length * sizeof(Pointee<Kind>)));
        }
    }
}

template <typename... Kinds, std::size_t... I>
void decodeRow(std::index_sequence<I...>, const qdio::remote::v1::Reply& reply, ClientHandles& handles,
               typename Kinds::type... places)
{
    const RowFacts facts = factsOf<Kinds...>(places...);
    static const qdio::remote::v1::Argument kAbsent;
    (decodeArgument<Kinds>(int(I) < reply.arguments_size() ? reply.arguments(int(I)) : kAbsent, places, facts,
                           handles),
     ...);
}

// The reply's outputs into the caller's places. The status is the caller's to read.
template <typename... Kinds>
void decodeReply(const qdio::remote::v1::Reply& reply, ClientHandles& handles, typename Kinds::type... places)
{
    decodeRow<Kinds...>(std::index_sequence_for<Kinds...>{}, reply, handles, places...);
}

// ---- The server's side ----

// The objects one client holds: a call may name only those, and what it makes or
// closes changes them.
class ClientObjects {
public:
    virtual ~ClientObjects() = default;
    virtual bool owns(ViObject handle) const = 0;
    virtual void adopt(ViObject handle, ViObject parent) = 0;  // parent: the object the call acted on
    virtual void closed(ViObject handle) = 0;                  // with what was made from it
};

// Serves one call on `backend` for a client: checks the call's shape and that it
// names only the client's objects, calls the back end, and fills `reply`.
ViStatus serveCall(Backend& backend, const qdio::remote::v1::Call& call, qdio::remote::v1::Reply& reply,
                   ClientObjects& objects);

// Whether the call `wire` names is one that never waits (a register access, an
// attribute, a status's text): the server may serve it on the thread that read it
// before it reads the stream again. A function no row has is refused at once.
bool answersAtOnce(std::uint32_t wire);

// The wire numbers of the list, each with its entry point's name; a test checks
// them for duplicates, and the server names calls by them.
const char* functionName(std::uint32_t wire);  // nullptr when no row has it

// Whether two rows share a wire number (a fault in the list).
constexpr bool wireNumbersUnique()
{
    constexpr std::uint32_t numbers[] = {
#define QD_WIRE_NUMBER(viName, method, need, wire, ...) wire,
        QD_VISA_FUNCTIONS(QD_WIRE_NUMBER)
#undef QD_WIRE_NUMBER
    };
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        if (numbers[i] == 0) return false;
        for (std::size_t j = i + 1; j < std::size(numbers); ++j)
            if (numbers[i] == numbers[j]) return false;
    }
    return true;
}
static_assert(wireNumbersUnique(), "each row of QD_VISA_FUNCTIONS needs a wire number of its own, not 0");

}  // namespace visa::remote
