// SPDX-License-Identifier: MIT
// The VISA entry points, one row each. Every other list of them is generated from
// this one: the visa::Backend interface, the visa:: binding functions, the platform
// library's symbol table and forwarding, the simulated chassis's overrides and the
// loadable simulated library's exports, and the trace's decoding of the arguments.
//
// Adding a VISA function is one row in QD_VISA_FUNCTIONS:
//
//     X(viName, methodName, Required | Optional, wire, (Kind, parameter), ...)
//
//   viName      the standard C name, exported by VISA libraries
//   methodName  the visa::Backend method (and sim::Chassis override) that serves it
//   Required    the driver cannot work without it: a platform library lacking it
//               counts as absent. Optional: a library lacking it still loads, and
//               the call answers VI_ERROR_NSUP_OPER (so does a back end that does
//               not override it).
//   wire        the entry point's number in the remote protocol (visa_remote.proto):
//               a client and a server of different builds agree on it, so a
//               number once given never changes and is never given again; a new
//               row takes the next free number, wherever the row is placed.
//   (Kind, parameter)  each parameter in order; the kind (a struct in visa::arg,
//               below) gives its C type and how the trace shows it. Parameter
//               names are camelCase (the trace shows them; "traced_" is taken).
//
// Then implement `methodName` in sim::Chassis (sim/chassis.cpp). A parameter of a
// meaning no kind has yet gets a new row in QD_VISA_ARG_KINDS and a case in the
// trace's decoder. Keep each row on one line: tests read the names from here.
#pragma once

#include "vitypes.h"

// K(Kind, C type). Kinds of the same C type differ in how the trace shows them.
#define QD_VISA_ARG_KINDS(K)                                                      \
    K(Object, ViObject)         /* a session, resource manager or find list */    \
    K(SessionOut, ViSession*)   /* a session opened */                            \
    K(FindListOut, ViFindList*) /* a find list created */                         \
    K(Text, const char*)        /* resource name, find pattern */                 \
    K(TextOut, char*)           /* a text of up to VI_FIND_BUFLEN bytes */        \
    K(AccessMode, ViAccessMode)                                                   \
    K(Timeout, ViUInt32) /* milliseconds */                                       \
    K(Attribute, ViAttr)                                                          \
    K(AttributeValue, ViAttrState) /* value of the Attribute before it */         \
    K(AttributeOut, void*)         /* the Attribute's own width, or a text */     \
    K(Status, ViStatus)                                                           \
    K(BytesIn, const unsigned char*) /* Count bytes sent */                       \
    K(BytesOut, unsigned char*)      /* CountOut bytes received, Count at most */ \
    K(Count, ViUInt32)                                                            \
    K(CountOut, ViUInt32*)                                                        \
    K(Space, ViUInt16) /* address space */                                        \
    K(Offset, ViBusAddress)                                                       \
    K(Register8, ViUInt8)                                                         \
    K(Register16Out, ViUInt16*)                                                   \
    K(Register8Out, ViUInt8*)                                                     \
    K(Register16, ViUInt16)                                                       \
    K(Register32, ViUInt32)                                                       \
    K(Register32Out, ViUInt32*)                                                   \
    K(Length, ViBusSize)        /* elements of a block move */                    \
    K(Block8In, const ViUInt8*) /* Length elements sent */                        \
    K(Block16In, const ViUInt16*)                                                 \
    K(Block32In, const ViUInt32*)                                                 \
    K(Block8Out, ViUInt8*) /* Length elements received */                         \
    K(Block16Out, ViUInt16*)                                                      \
    K(Block32Out, ViUInt32*)                                                      \
    K(UInt16Out, ViUInt16*) /* interface type or number, status byte */           \
    K(Protocol, ViUInt16)   /* trigger protocol */                                \
    K(EventType, ViUInt32)                                                        \
    K(EventTypeOut, ViUInt32*)                                                    \
    K(Mechanism, ViUInt16) /* VI_QUEUE, VI_HNDLR, ... */                          \
    K(EventFilter, ViUInt32)                                                      \
    K(EventOut, ViObject*) /* an event object received */

// clang-format off
#define QD_VISA_FUNCTIONS(X) \
    X(viOpenDefaultRM, openDefaultRM, Required, 1, (SessionOut, resourceManager)) \
    X(viFindRsrc, findRsrc, Required, 2, (Object, resourceManager), (Text, expression), (FindListOut, list), (CountOut, count), (TextOut, description)) \
    X(viFindNext, findNext, Required, 3, (Object, list), (TextOut, description)) \
    X(viOpen, open, Required, 4, (Object, resourceManager), (Text, name), (AccessMode, mode), (Timeout, timeout), (SessionOut, session)) \
    X(viClose, close, Required, 5, (Object, object)) \
    X(viSetAttribute, setAttribute, Required, 6, (Object, object), (Attribute, attribute), (AttributeValue, value)) \
    X(viGetAttribute, getAttribute, Required, 7, (Object, object), (Attribute, attribute), (AttributeOut, value)) \
    X(viStatusDesc, statusDesc, Required, 8, (Object, object), (Status, status), (TextOut, description)) \
    X(viClear, clear, Required, 9, (Object, session)) \
    X(viWrite, write, Required, 10, (Object, session), (BytesIn, buffer), (Count, count), (CountOut, written)) \
    X(viRead, read, Required, 11, (Object, session), (BytesOut, buffer), (Count, count), (CountOut, received)) \
    X(viIn16, in16, Required, 12, (Object, session), (Space, space), (Offset, offset), (Register16Out, value)) \
    X(viOut8, out8, Required, 13, (Object, session), (Space, space), (Offset, offset), (Register8, value)) \
    X(viParseRsrc, parseRsrc, Optional, 14, (Object, resourceManager), (Text, name), (UInt16Out, interfaceType), (UInt16Out, interfaceNumber)) \
    X(viParseRsrcEx, parseRsrcEx, Optional, 15, (Object, resourceManager), (Text, name), (UInt16Out, interfaceType), (UInt16Out, interfaceNumber), (TextOut, resourceClass), (TextOut, expandedName), (TextOut, alias)) \
    X(viReadSTB, readSTB, Optional, 16, (Object, session), (UInt16Out, statusByte)) \
    X(viAssertTrigger, assertTrigger, Optional, 17, (Object, session), (Protocol, protocol)) \
    X(viLock, lock, Optional, 18, (Object, session), (AccessMode, lockType), (Timeout, timeout), (Text, requestedKey), (TextOut, accessKey)) \
    X(viUnlock, unlock, Optional, 19, (Object, session)) \
    X(viEnableEvent, enableEvent, Optional, 20, (Object, session), (EventType, eventType), (Mechanism, mechanism), (EventFilter, context)) \
    X(viDisableEvent, disableEvent, Optional, 21, (Object, session), (EventType, eventType), (Mechanism, mechanism)) \
    X(viDiscardEvents, discardEvents, Optional, 22, (Object, session), (EventType, eventType), (Mechanism, mechanism)) \
    X(viWaitOnEvent, waitOnEvent, Optional, 23, (Object, session), (EventType, eventType), (Timeout, timeout), (EventTypeOut, receivedType), (EventOut, event)) \
    X(viIn8, in8, Optional, 24, (Object, session), (Space, space), (Offset, offset), (Register8Out, value)) \
    X(viIn32, in32, Optional, 25, (Object, session), (Space, space), (Offset, offset), (Register32Out, value)) \
    X(viOut16, out16, Optional, 26, (Object, session), (Space, space), (Offset, offset), (Register16, value)) \
    X(viOut32, out32, Optional, 27, (Object, session), (Space, space), (Offset, offset), (Register32, value)) \
    X(viMoveIn8, moveIn8, Optional, 28, (Object, session), (Space, space), (Offset, offset), (Length, length), (Block8Out, buffer)) \
    X(viMoveIn16, moveIn16, Optional, 29, (Object, session), (Space, space), (Offset, offset), (Length, length), (Block16Out, buffer)) \
    X(viMoveIn32, moveIn32, Optional, 30, (Object, session), (Space, space), (Offset, offset), (Length, length), (Block32Out, buffer)) \
    X(viMoveOut8, moveOut8, Optional, 31, (Object, session), (Space, space), (Offset, offset), (Length, length), (Block8In, buffer)) \
    X(viMoveOut16, moveOut16, Optional, 32, (Object, session), (Space, space), (Offset, offset), (Length, length), (Block16In, buffer)) \
    X(viMoveOut32, moveOut32, Optional, 33, (Object, session), (Space, space), (Offset, offset), (Length, length), (Block32In, buffer))
// clang-format on

namespace visa {

enum class Need { Required, Optional };

// The kinds as types, so that a parameter's C type is visa::arg::Kind::type.
namespace arg {
enum class Kind {
#define QD_VISA_KIND_ENUMERATOR(kind, cType) kind,
    QD_VISA_ARG_KINDS(QD_VISA_KIND_ENUMERATOR)
#undef QD_VISA_KIND_ENUMERATOR
};
#define QD_VISA_KIND_STRUCT(kindName, cType)         \
    struct kindName {                                \
        using type = cType;                          \
        static constexpr Kind kind = Kind::kindName; \
    };
QD_VISA_ARG_KINDS(QD_VISA_KIND_STRUCT)
#undef QD_VISA_KIND_STRUCT
}  // namespace arg

// The value of a call's first parameter of kind `Wanted`, its parameters being
// `values` of `Kinds` (a zero value for a call without one).
template <typename Wanted, typename... Kinds>
typename Wanted::type firstOfKind(typename Kinds::type... values)
{
    typename Wanted::type found{};
    bool seen = false;
    auto look = [&](auto kind, auto value) {
        if constexpr (decltype(kind)::kind == Wanted::kind) {
            if (!seen) found = value;
            seen = true;
        }
    };
    (look(Kinds{}, values), ...);
    return found;
}

// The object a call acts on (0: none) and the name it opens or finds (nullptr: none).
template <typename... Kinds>
ViObject firstObject(typename Kinds::type... values)
{
    return firstOfKind<arg::Object, Kinds...>(values...);
}
template <typename... Kinds>
const char* firstText(typename Kinds::type... values)
{
    return firstOfKind<arg::Text, Kinds...>(values...);
}

}  // namespace visa

// Helpers to expand a row's parameters, (Kind, name) pairs, at most 10 of them:
//   QD_VISA_PARAMETERS(...)  "visa::arg::Kind::type name, ..." (a declaration's list)
//   QD_VISA_ARGUMENTS(...)   "name, ..."                         (a call's list)
//   QD_VISA_TYPES(...)       "visa::arg::Kind::type, ..."        (a function pointer's)
//   QD_VISA_KINDS(...)       "visa::arg::Kind, ..."              (template arguments)
#define QD_VISA_PARAMETER(kind, name) ::visa::arg::kind::type name
#define QD_VISA_ARGUMENT(kind, name) name
#define QD_VISA_TYPE(kind, name) ::visa::arg::kind::type
#define QD_VISA_KIND(kind, name) ::visa::arg::kind

#define QD_VISA_PARAMETERS(...) QD_VISA_EACH(QD_VISA_PARAMETER, __VA_ARGS__)
#define QD_VISA_ARGUMENTS(...) QD_VISA_EACH(QD_VISA_ARGUMENT, __VA_ARGS__)
#define QD_VISA_TYPES(...) QD_VISA_EACH(QD_VISA_TYPE, __VA_ARGS__)
#define QD_VISA_KINDS(...) QD_VISA_EACH(QD_VISA_KIND, __VA_ARGS__)

#define QD_VISA_APPLY(macro, pair) macro pair
#define QD_VISA_EACH_1(m, a) QD_VISA_APPLY(m, a)
#define QD_VISA_EACH_2(m, a, ...) QD_VISA_APPLY(m, a), QD_VISA_EACH_1(m, __VA_ARGS__)
#define QD_VISA_EACH_3(m, a, ...) QD_VISA_APPLY(m, a), QD_VISA_EACH_2(m, __VA_ARGS__)
#define QD_VISA_EACH_4(m, a, ...) QD_VISA_APPLY(m, a), QD_VISA_EACH_3(m, __VA_ARGS__)
#define QD_VISA_EACH_5(m, a, ...) QD_VISA_APPLY(m, a), QD_VISA_EACH_4(m, __VA_ARGS__)
#define QD_VISA_EACH_6(m, a, ...) QD_VISA_APPLY(m, a), QD_VISA_EACH_5(m, __VA_ARGS__)
#define QD_VISA_EACH_7(m, a, ...) QD_VISA_APPLY(m, a), QD_VISA_EACH_6(m, __VA_ARGS__)
#define QD_VISA_EACH_8(m, a, ...) QD_VISA_APPLY(m, a), QD_VISA_EACH_7(m, __VA_ARGS__)
#define QD_VISA_EACH_9(m, a, ...) QD_VISA_APPLY(m, a), QD_VISA_EACH_8(m, __VA_ARGS__)
#define QD_VISA_EACH_10(m, a, ...) QD_VISA_APPLY(m, a), QD_VISA_EACH_9(m, __VA_ARGS__)
#define QD_VISA_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, chosen, ...) chosen
#define QD_VISA_EACH(m, ...)                                                                                   \
    QD_VISA_PICK(__VA_ARGS__, QD_VISA_EACH_10, QD_VISA_EACH_9, QD_VISA_EACH_8, QD_VISA_EACH_7, QD_VISA_EACH_6, \
                 QD_VISA_EACH_5, QD_VISA_EACH_4, QD_VISA_EACH_3, QD_VISA_EACH_2, QD_VISA_EACH_1, unused)       \
    (m, __VA_ARGS__)
