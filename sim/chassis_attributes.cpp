// SPDX-License-Identifier: MIT
// The attributes the simulated library answers: one row each, saying which objects
// answer it, what the value is and, for a writable one, what a new value does. Its
// type, width, access and states are its descriptor's (visa_names.cpp): the value
// is written in the descriptor's width, a read-only one cannot be set, and a value
// outside the type's range is refused before the row sees it.
#include <string>

#include "chassis.h"
#include "chassis_internal.h"
#include "visa_names.h"

namespace sim {
namespace {

// Keeps one static table of attribute rows and runs reads and writes of attributes through it.
// Both paths look up a row by the object's kind and the attribute, and pair it with a descriptor,
// so an attribute needs both to be answered. A read takes the row's value in a neutral form and
// narrows it to the descriptor's type on the way out. A write passes the access and range checks
// before the row's setter stores the value in the object, where the row's getter finds it later.
// The table can also be listed without any object.
constexpr unsigned kResourceManager = Chassis::kAnsweredByResourceManager;
// These three are bits, so a row can be answered by more than one kind of object: the rows shared
// by the resource manager and sessions combine two of them with a bitwise or.
constexpr unsigned kSession = Chassis::kAnsweredBySession;
constexpr unsigned kEvent = Chassis::kAnsweredByEvent;

// Tells whether a new value fits the attribute's type, so that a setter's narrowing cast loses
// nothing. For a UInt8, 255 passes and 256 is refused; unchecked, 256 would be stored as 0. A
// Boolean takes just its two named values, so 2 is refused rather than treated as true.
bool withinType(visa::AttributeType type, ViAttrState value)
{
    switch (type) {
    case visa::AttributeType::Boolean: return value == VI_FALSE || value == VI_TRUE;
    case visa::AttributeType::UInt8: return value <= 0xFF;
    // Int16 is tested as an unsigned bit pattern like the other 16-bit types: 0xFFFF passes, while
    // a negative number widened to more than 16 bits is refused.
    case visa::AttributeType::Int16:
    case visa::AttributeType::UInt16:
    case visa::AttributeType::Hex16: return value <= 0xFFFF;
    case visa::AttributeType::UInt32:
    case visa::AttributeType::Version: return value <= 0xFFFFFFFFu;
    // A ViAttrState carries a number, so no text attribute can be set this way, even if its
    // descriptor and row allowed it.
    case visa::AttributeType::Text: return false;
    }
    // Reached just for a type value that matches no case; it is refused.
    return false;
}

// Stores one value at the caller's address in the exact width of the type. The destination must
// point to a variable of that type, or to a character buffer for Text, since no size comes with
// it. The type also picks which half of the value is read: a row that gives a number for a Text
// attribute would yield an empty string.
void writeValue(visa::AttributeType type, const AttributeValue& value, void* destination)
{
    switch (type) {
    case visa::AttributeType::UInt8: store(destination, ViUInt8(value.number)); break;
    case visa::AttributeType::Boolean: store(destination, ViBoolean(value.number ? VI_TRUE : VI_FALSE)); break;
    case visa::AttributeType::Int16: store(destination, ViInt16(value.number)); break;
    case visa::AttributeType::UInt16:
    case visa::AttributeType::Hex16: store(destination, ViUInt16(value.number)); break;
    case visa::AttributeType::UInt32:
    case visa::AttributeType::Version: store(destination, ViUInt32(value.number)); break;
    case visa::AttributeType::Text: copyBounded(static_cast<char*>(destination), value.text); break;
    }
}

// Each helper fills one half of an AttributeValue and leaves the other zero or empty. The number
// is a long long, so a full 32-bit value such as 0xFFFFFFFF stays positive until it is narrowed,
// and a bool becomes 0 or 1.
AttributeValue number(long long value) { return {value, {}}; }
AttributeValue text(std::string value) { return {0, std::move(value)}; }

}  // namespace

// The table is built on the first call and never changes, so references and row pointers into it
// stay valid. One table serves all chassis, which is why getters are handed the chassis and the
// object. A null last field marks a row without a setter. Many getters follow the object's
// instrument unchecked, so a row that does so must be limited to kinds of object that have one.
const std::vector<Chassis::AttributeRow>& Chassis::attributeRows()
{
    // Setters see a value already within the attribute's type.
    static const std::vector<AttributeRow> rows = {
        {VI_ATTR_RSRC_NAME, kSession, "the session's resource name",
         [](const Chassis&, const Object& o) { return text(o.instrument->resourceName()); }, nullptr},
        {VI_ATTR_TMO_VALUE, kSession, "the timeout of its reads and waits, on the simulator's clock",
         [](const Chassis&, const Object& o) { return number(o.timeout); },
         [](Object& o, ViAttrState v) -> ViStatus {
             o.timeout = ViUInt32(v);
             return VI_SUCCESS;
         }},
        {VI_ATTR_TERMCHAR, kSession, "the byte that ends a read while VI_ATTR_TERMCHAR_EN is set",
         [](const Chassis&, const Object& o) { return number(o.terminationCharacter); },
         [](Object& o, ViAttrState v) -> ViStatus {
             // Stored whether or not termination is enabled, so a caller may set the byte and the
             // enabling flag in either order.
             o.terminationCharacter = ViUInt8(v);
             return VI_SUCCESS;
         }},
        {VI_ATTR_TERMCHAR_EN, kSession, "whether a read ends after VI_ATTR_TERMCHAR",
         [](const Chassis&, const Object& o) { return number(o.terminationCharacterEnabled); },
         [](Object& o, ViAttrState v) -> ViStatus {
             o.terminationCharacterEnabled = v != 0;
             return VI_SUCCESS;
         }},
        {VI_ATTR_VXI_LA, kSession, "the instrument's logical address",
         [](const Chassis&, const Object& o) { return number(o.instrument->logicalAddress()); }, nullptr},
        {VI_ATTR_MANF_ID, kSession, "the instrument's, as the chassis describes it",
         [](const Chassis&, const Object& o) { return number(o.instrument->manufacturerId()); }, nullptr},
        {VI_ATTR_MODEL_CODE, kSession, "the instrument's, as the chassis describes it",
         [](const Chassis&, const Object& o) { return number(o.instrument->modelCode()); }, nullptr},
        {VI_ATTR_SLOT, kSession, "the instrument's slot",
         [](const Chassis&, const Object& o) { return number(o.instrument->slot()); }, nullptr},
        {VI_ATTR_INTF_NUM, kSession, "the interface's number",
         [](const Chassis&, const Object& o) { return number(o.instrument->interfaceNumber()); }, nullptr},
        {VI_ATTR_RSRC_IMPL_VERSION, kResourceManager | kSession, "this project's version",
         [](const Chassis&, const Object&) { return number(libraryImplementationVersion()); }, nullptr},
        {VI_ATTR_RSRC_SPEC_VERSION, kResourceManager | kSession, "5.8",
         [](const Chassis&, const Object&) { return number(kVisaStandardVersion); }, nullptr},
        {VI_ATTR_RSRC_MANF_NAME, kResourceManager | kSession, "the simulated library's name",
         [](const Chassis&, const Object&) { return text(kLibraryManufacturerName); }, nullptr},
        {VI_ATTR_RSRC_MANF_ID, kResourceManager | kSession, "the QD7210R's manufacturer",
         [](const Chassis&, const Object&) { return number(kQd7210rManufacturerId); }, nullptr},
        {VI_ATTR_RSRC_CLASS, kSession, "\"INSTR\"", [](const Chassis&, const Object&) { return text("INSTR"); },
         nullptr},
        {VI_ATTR_RSRC_LOCK_STATE, kResourceManager | kSession,
         "the locks on the instrument (VI_NO_LOCK on the resource manager)",
         [](const Chassis& c, const Object& o) { return number(c.lockState(o.instrument)); }, nullptr},
        {VI_ATTR_MAX_QUEUE_LENGTH, kSession,
         "the events a session queues at most; settable before events are enabled",
         [](const Chassis&, const Object& o) { return number(o.maxQueueLength); },
         [](Object& o, ViAttrState v) -> ViStatus {
             // As VISA has it: the queue's length is fixed once events are enabled.
             if (v < 1 || o.serviceRequestsQueued) return VI_ERROR_NSUP_ATTR_STATE;
             // Reached with a length of at least 1 while serviceRequestsQueued is false. Once that
             // flag is set, even the current length is refused, and a refusal leaves the old
             // length in place.
             o.maxQueueLength = ViUInt32(v);
             return VI_SUCCESS;
         }},
        {VI_ATTR_SEND_END_EN, kSession, "whether a write ends with END",
         [](const Chassis&, const Object& o) { return number(o.sendEnd); },
         [](Object& o, ViAttrState v) -> ViStatus {
             o.sendEnd = v != 0;
             return VI_SUCCESS;
         }},
        {VI_ATTR_IO_PROT, kSession, "VI_PROT_NORMAL only (word serial)",
         [](const Chassis&, const Object&) { return number(VI_PROT_NORMAL); },
         [](Object&, ViAttrState v) -> ViStatus {
             // Nothing is stored, as the getter gives the same constant; setting that one value
             // succeeds and changes nothing.
             return v == VI_PROT_NORMAL ? VI_SUCCESS : VI_ERROR_NSUP_ATTR_STATE;
         }},
        {VI_ATTR_DMA_ALLOW_EN, kSession, "kept; transfers are the same either way",
         [](const Chassis&, const Object& o) { return number(o.dmaAllowed); },
         [](Object& o, ViAttrState v) -> ViStatus {
             o.dmaAllowed = v != 0;
             return VI_SUCCESS;
         }},
        {VI_ATTR_SRC_INCREMENT, kSession, "viMoveIn's step: 0 reads one offset again and again",
         [](const Chassis&, const Object& o) { return number(o.sourceIncrement); },
         [](Object& o, ViAttrState v) -> ViStatus {
             // The value is unsigned, so this one test leaves 0 and 1 and also turns away a
             // negative step, which arrives as a very large number.
             if (v > 1) return VI_ERROR_NSUP_ATTR_STATE;
             o.sourceIncrement = ViInt32(v);
             return VI_SUCCESS;
         }},
        {VI_ATTR_DEST_INCREMENT, kSession, "viMoveOut's step: 0 writes one offset again and again",
         [](const Chassis&, const Object& o) { return number(o.destinationIncrement); },
         [](Object& o, ViAttrState v) -> ViStatus {
             // The same limit as for the source step: 0 or 1, with the old step kept on refusal.
             if (v > 1) return VI_ERROR_NSUP_ATTR_STATE;
             o.destinationIncrement = ViInt32(v);
             return VI_SUCCESS;
         }},
        {VI_ATTR_CMDR_LA, kSession, "0", [](const Chassis&, const Object&) { return number(0); }, nullptr},
        {VI_ATTR_VXI_DEV_CLASS, kSession, "VI_VXI_CLASS_MESSAGE",
         [](const Chassis&, const Object&) { return number(VI_VXI_CLASS_MESSAGE); }, nullptr},
        {VI_ATTR_MAINFRAME_LA, kSession, "0, the resource manager's mainframe",
         [](const Chassis&, const Object&) { return number(0); }, nullptr},
        {VI_ATTR_MANF_NAME, kSession, "the first field of *IDN?",
         [](const Chassis&, const Object& o) { return text(o.instrument->manufacturerName()); }, nullptr},
        {VI_ATTR_MODEL_NAME, kSession, "the second field of *IDN?",
         [](const Chassis&, const Object& o) { return text(o.instrument->modelName()); }, nullptr},
        {VI_ATTR_INTF_TYPE, kSession, "by the interface",
         [](const Chassis&, const Object& o) {
             // Any interface kind other than GpibVxi is reported as plain VXI.
             return number(o.instrument->interfaceKind() == InterfaceKind::GpibVxi ? VI_INTF_GPIB_VXI : VI_INTF_VXI);
         },
         nullptr},
        {VI_ATTR_4882_COMPLIANT, kSession, "VI_TRUE", [](const Chassis&, const Object&) { return number(VI_TRUE); },
         nullptr},
        {VI_ATTR_EVENT_TYPE, kEvent, "the event's type",
         [](const Chassis&, const Object& o) { return number(o.eventType); }, nullptr},
    };
    return rows;
}

// Finds the row for an attribute as this kind of object answers it, or null. A session's attribute
// asked of an event gives null, because the row's bits and the event's bit have nothing in common.
const Chassis::AttributeRow* Chassis::attributeRowFor(const Object& object, ViAttr attribute)
{
    // A kind outside these three gets no bits, so it matches no row and supports no attribute.
    const unsigned answeredBy = object.kind == Object::ResourceManager ? kResourceManager
                                : object.kind == Object::Session       ? kSession
                                : object.kind == Object::Event         ? kEvent
                                                                       : 0;
    // The first match wins, so two rows for one attribute need separate object bits, or the later
    // one is hidden for the kinds they share.
    for (const AttributeRow& row : attributeRows())
        if (row.attribute == attribute && (row.objects & answeredBy)) return &row;
    return nullptr;
}

// Reads an attribute into the caller's variable. The destination is written last, after all the
// checks, so a failed read leaves it untouched.
ViStatus Chassis::getObjectAttribute(const Object& object, ViAttr attribute, void* value) const
{
    const AttributeRow* row = attributeRowFor(object, attribute);
    const visa::AttributeInfo* descriptor = visa::attributeInfo(attribute);
    // The row supplies the value and the descriptor its width; with either one absent there is
    // nothing that can be written.
    if (!row || !descriptor) return VI_ERROR_NSUP_ATTR;
    // An attribute listed in the instrument's faults fails with the same status as an unsupported
    // one. The pointer is tested first because an object may have no instrument, and then no fault
    // applies. Just reads consult this list.
    if (object.instrument && object.instrument->faults().failingAttributes.count(attribute))
        return VI_ERROR_NSUP_ATTR;
    writeValue(descriptor->type, row->get(*this, object), value);
    return VI_SUCCESS;
}

// Sets an attribute, with the order of the checks deciding which error is reported. A slot number
// set on a session gives the read-only error whatever the value, while the same call on an event
// gives the unsupported error.
ViStatus Chassis::setObjectAttribute(Object& object, ViAttr attribute, ViAttrState value)
{
    const AttributeRow* row = attributeRowFor(object, attribute);
    const visa::AttributeInfo* descriptor = visa::attributeInfo(attribute);
    if (!row || !descriptor) return VI_ERROR_NSUP_ATTR;
    // Either sign of read-only is enough. Testing the setter as well keeps a row without one from
    // being called when its descriptor says writable.
    if (descriptor->readOnly || !row->set) return VI_ERROR_ATTR_READONLY;
    if (!withinType(descriptor->type, value)) return VI_ERROR_NSUP_ATTR_STATE;
    // The row has the last word: a value that fits the type, such as a queue length of 0, can
    // still be refused here.
    return row->set(object, value);
}

// Lists the table in its own order, needing no chassis or open object. Whether an attribute is
// writable is taken from the presence of a setter, not from the descriptor.
std::vector<Chassis::AnsweredAttribute> Chassis::answeredAttributes()
{
    std::vector<AnsweredAttribute> answered;
    for (const AttributeRow& row : attributeRows())
        answered.push_back({row.attribute, row.objects, row.answer, row.set != nullptr});
    return answered;
}

}  // namespace sim
