// SPDX-License-Identifier: MIT
// The server's half of the marshalling: a call's arguments into the C parameters of
// its row, the back end called, the outputs into the reply. Generated from the list.
#include <memory>
#include <string_view>

#include "remote_wire.h"

namespace visa::remote {
namespace {

using qdio::remote::v1::Argument;
using qdio::remote::v1::Call;
using qdio::remote::v1::Reply;

// Where a call is refused before it reaches the back end.
struct Refusal {
    ViStatus status = VI_SUCCESS;
    void refuse(ViStatus why)
    {
        if (status == VI_SUCCESS) status = why;
    }
};

// One parameter's storage on the server, made from its Argument; get() is the C
// value the back end receives.
template <typename Kind, Travel = travelOf(Kind::kind)>
struct Holder;

template <typename Kind>
struct Holder<Kind, Travel::Number> {
    typename Kind::type value{};
    void take(const Argument& argument, const RowFacts&, const ClientObjects&, Refusal& refusal)
    {
        value = static_cast<typename Kind::type>(argument.number());
        if (static_cast<std::uint64_t>(value) != argument.number()) refusal.refuse(VI_ERROR_SYSTEM_ERROR);
    }
    typename Kind::type get() { return value; }
    void give(Argument&, ViStatus, const RowFacts&) {}
};

template <typename Kind>
struct Holder<Kind, Travel::Object> {
    ViObject value = 0;
    void take(const Argument& argument, const RowFacts&, const ClientObjects& objects, Refusal& refusal)
    {
        value = static_cast<ViObject>(argument.number());
        // VI_NULL passes (viStatusDesc of no object); another client's never does.
        if (argument.number() > 0xFFFFFFFFu || (value != 0 && !objects.owns(value)))
            refusal.refuse(VI_ERROR_INV_OBJECT);
    }
    ViObject get() { return value; }
    void give(Argument&, ViStatus, const RowFacts&) {}
};

template <typename Kind>
struct Holder<Kind, Travel::Text> {
    std::string text;
    bool present = false;
    void take(const Argument& argument, const RowFacts&, const ClientObjects&, Refusal& refusal)
    {
        present = argument.present();
        text = argument.data();
        if (text.size() > kMaxTextBytes || text.find('\0') != std::string::npos) refusal.refuse(VI_ERROR_ALLOC);
    }
    const char* get() { return present ? text.c_str() : nullptr; }
    void give(Argument&, ViStatus, const RowFacts&) {}
};

// Bytes and blocks in: exactly the Count or Length the call names, no more, no less.
template <typename Kind, bool kBytes>
struct DataHolder {
    const std::string* data = nullptr;
    void take(const Argument& argument, const RowFacts& facts, const ClientObjects&, Refusal& refusal)
    {
        if (!argument.present()) return;
        data = &argument.data();
        const std::uint64_t expected = kBytes ? facts.count : facts.length * sizeof(Pointee<Kind>);
        if (!kBytes && facts.length > kMaxTransferBytes) refusal.refuse(VI_ERROR_ALLOC);
        if (data->size() != expected) refusal.refuse(VI_ERROR_USER_BUF);
    }
    typename Kind::type get() { return data ? reinterpret_cast<typename Kind::type>(data->data()) : nullptr; }
    void give(Argument&, ViStatus, const RowFacts&) {}
};
template <typename Kind>
struct Holder<Kind, Travel::Bytes> : DataHolder<Kind, true> {
};
template <typename Kind>
struct Holder<Kind, Travel::Block> : DataHolder<Kind, false> {
};

template <typename Kind>
struct Holder<Kind, Travel::ObjectOut> {
    ViObject value = 0;
    bool present = false;
    void take(const Argument& argument, const RowFacts&, const ClientObjects&, Refusal&)
    {
        present = argument.present();
    }
    ViObject* get() { return present ? &value : nullptr; }
    void give(Argument& argument, ViStatus status, const RowFacts&)
    {
        // An object exists only when the call succeeded.
        if (present && status >= VI_SUCCESS && value != 0) {
            argument.set_present(true);
            argument.set_number(value);
        }
    }
};

template <typename Kind>
struct Holder<Kind, Travel::NumberOut> {
    Pointee<Kind> value{};
    bool present = false;
    void take(const Argument& argument, const RowFacts&, const ClientObjects&, Refusal&)
    {
        present = argument.present();
    }
    Pointee<Kind>* get() { return present ? &value : nullptr; }
    void give(Argument& argument, ViStatus, const RowFacts&)
    {
        if (!present) return;
        argument.set_present(true);
        argument.set_number(value);
    }
};

// Text and attribute values: a buffer of the largest width a value has, sent with
// the width its descriptor gives.
template <typename Kind>
struct BufferHolder {
    char buffer[VI_FIND_BUFLEN] = {};
    bool present = false;
    void take(const Argument& argument, const RowFacts&, const ClientObjects&, Refusal&)
    {
        present = argument.present();
    }
    typename Kind::type get() { return present ? buffer : nullptr; }
};
template <typename Kind>
struct Holder<Kind, Travel::TextOut> : BufferHolder<Kind> {
    void give(Argument& argument, ViStatus, const RowFacts&)
    {
        if (!this->present) return;
        argument.set_present(true);
        argument.set_data(this->buffer, strnlen(this->buffer, sizeof this->buffer - 1));
    }
};
template <typename Kind>
struct Holder<Kind, Travel::AttributeOut> : BufferHolder<Kind> {
    void take(const Argument& argument, const RowFacts& facts, const ClientObjects& objects, Refusal& refusal)
    {
        BufferHolder<Kind>::take(argument, facts, objects, refusal);
        // No value of unknown width is asked of the back end.
        if (attributeValueBytes(facts.attribute) == 0) refusal.refuse(VI_ERROR_NSUP_ATTR);
    }
    void give(Argument& argument, ViStatus status, const RowFacts& facts)
    {
        const AttributeInfo* info = attributeInfo(facts.attribute);
        if (!this->present || !info || status < VI_SUCCESS) return;
        argument.set_present(true);
        const std::size_t width = info->type == AttributeType::Text ? strnlen(this->buffer, sizeof this->buffer - 1)
                                                                    : attributeWidth(info->type);
        argument.set_data(this->buffer, width);
    }
};

// Bytes and blocks out: a buffer of exactly the Count or Length asked, within the limit.
template <typename Kind, bool kBytes>
struct OutputDataHolder {
    std::vector<Pointee<Kind>> buffer;
    bool present = false;
    void take(const Argument& argument, const RowFacts& facts, const ClientObjects&, Refusal& refusal)
    {
        present = argument.present();
        if (!present) return;
        const std::uint64_t elements = kBytes ? facts.count : facts.length;
        if (elements > kMaxTransferBytes / sizeof(Pointee<Kind>)) return refusal.refuse(VI_ERROR_ALLOC);
        buffer.assign(elements, 0);
    }
    typename Kind::type get() { return present ? buffer.data() : nullptr; }
};
template <typename Kind>
struct Holder<Kind, Travel::BytesOut> : OutputDataHolder<Kind, true> {
    const ViUInt32* received = nullptr;  // the row's CountOut, when the caller asked for it
    void give(Argument& argument, ViStatus, const RowFacts&)
    {
        if (!this->present) return;
        argument.set_present(true);
        const std::size_t bytes = received ? std::min<std::size_t>(*received, this->buffer.size())
                                           : this->buffer.size();
        argument.set_data(reinterpret_cast<const char*>(this->buffer.data()), bytes);
    }
};
template <typename Kind>
struct Holder<Kind, Travel::BlockOut> : OutputDataHolder<Kind, false> {
    void give(Argument& argument, ViStatus, const RowFacts&)
    {
        if (!this->present) return;
        argument.set_present(true);
        argument.set_data(reinterpret_cast<const char*>(this->buffer.data()),
                          this->buffer.size() * sizeof(Pointee<Kind>));
    }
};

template <typename Kind>
void noteArgumentFact(RowFacts& facts, const Argument& argument)
{
    if constexpr (travelOf(Kind::kind) == Travel::Number)
        noteFact<Kind>(facts, static_cast<typename Kind::type>(argument.number()));
}

// A read's buffer is sent only as far as the count of bytes received says.
template <typename... Kinds, std::size_t... I>
void linkReceivedCount(std::tuple<Holder<Kinds>...>& holders, std::index_sequence<I...>)
{
    const ViUInt32* received = nullptr;
    auto findCount = [&](auto& holder, auto kind) {
        if constexpr (decltype(kind)::kind == arg::Kind::CountOut) received = holder.get();
    };
    (findCount(std::get<I>(holders), Kinds{}), ...);
    auto link = [&](auto& holder, auto kind) {
        if constexpr (travelOf(decltype(kind)::kind) == Travel::BytesOut) holder.received = received;
    };
    (link(std::get<I>(holders), Kinds{}), ...);
}

template <bool kCloses, typename... Kinds, typename Method, std::size_t... I>
ViStatus serveRow(std::index_sequence<I...> order, const Call& call, Reply& reply, ClientObjects& objects,
                  Method method)
{
    if (call.arguments_size() != int(sizeof...(Kinds))) return VI_ERROR_SYSTEM_ERROR;
    RowFacts facts;
    (noteArgumentFact<Kinds>(facts, call.arguments(int(I))), ...);
    // The holders may be large (a transfer's buffer): on the heap, not the stack.
    auto holders = std::make_unique<std::tuple<Holder<Kinds>...>>();
    Refusal refusal;
    (std::get<I>(*holders).take(call.arguments(int(I)), facts, objects, refusal), ...);
    if (refusal.status != VI_SUCCESS) return refusal.status;
    linkReceivedCount<Kinds...>(*holders, order);

    const ViObject actedOn = firstObject<Kinds...>(std::get<I>(*holders).get()...);
    const ViStatus status = method(std::get<I>(*holders).get()...);
    for (int i = 0; i < int(sizeof...(Kinds)); ++i) reply.add_arguments();
    (std::get<I>(*holders).give(*reply.mutable_arguments(int(I)), status, facts), ...);

    // What the call made becomes the client's; what it closed is no longer.
    auto adoptMade = [&](auto& holder, auto kind) {
        if constexpr (travelOf(decltype(kind)::kind) == Travel::ObjectOut)
            if (holder.present && status >= VI_SUCCESS && holder.value != 0) objects.adopt(holder.value, actedOn);
    };
    (adoptMade(std::get<I>(*holders), Kinds{}), ...);
    if (kCloses && status >= VI_SUCCESS) objects.closed(actedOn);
    return status;
}

constexpr bool closesItsObject(std::string_view viName) { return viName == "viClose"; }

// A row that acts on registers, an attribute or a status text has nothing to wait for.
template <typename... Kinds>
constexpr bool rowAnswersAtOnce()
{
    return ((Kinds::kind == arg::Kind::Space || Kinds::kind == arg::Kind::Attribute ||
             Kinds::kind == arg::Kind::Status) ||
            ...);
}

}  // namespace

ViStatus serveCall(Backend& backend, const Call& call, Reply& reply, ClientObjects& objects)
{
    reply.set_id(call.id());
    ViStatus served = VI_ERROR_NSUP_OPER;  // a function this server does not know
    switch (call.function()) {
#define QD_WIRE_SERVE(viName, method, need, wire, ...)                                                        \
    case wire:                                                                                                \
        served = serveRow<closesItsObject(#viName), QD_VISA_KINDS(__VA_ARGS__)>(                              \
            std::index_sequence_for<QD_VISA_KINDS(__VA_ARGS__)>{}, call, reply, objects,                      \
            [&](QD_VISA_PARAMETERS(__VA_ARGS__)) { return backend.method(QD_VISA_ARGUMENTS(__VA_ARGS__)); }); \
        break;
        QD_VISA_FUNCTIONS(QD_WIRE_SERVE)
#undef QD_WIRE_SERVE
    }
    reply.set_status(served);
    return served;
}

bool answersAtOnce(std::uint32_t wire)
{
    switch (wire) {
#define QD_WIRE_AT_ONCE(viName, method, need, wire, ...) \
    case wire: return rowAnswersAtOnce<QD_VISA_KINDS(__VA_ARGS__)>();
        QD_VISA_FUNCTIONS(QD_WIRE_AT_ONCE)
#undef QD_WIRE_AT_ONCE
    }
    return true;
}

const char* functionName(std::uint32_t wire)
{
    switch (wire) {
#define QD_WIRE_NAME(viName, method, need, wire, ...) \
    case wire: return #viName;
        QD_VISA_FUNCTIONS(QD_WIRE_NAME)
#undef QD_WIRE_NAME
    }
    return nullptr;
}

}  // namespace visa::remote
