// SPDX-License-Identifier: MIT
// libFuzzer: any bytes as the calls one client sends qdioserver, through the
// server's decoding and dispatch (the observer's check, the marshalling, the back
// end) onto a simulated chassis made afresh for each input, so a run is the same
// whenever it is repeated. The input is a sequence of Call messages, each after a
// two-byte little-endian length (the last one takes what is left). Nothing may
// crash, overrun or leak, whatever a call says; at the end the client's objects
// close as they do when its connection ends.
//
// Its sessions run on a virtual clock, in process: a timeout costs no real time
// and an infinite wait, which nothing in one process could end, answers at once.
//
// An empty corpus folder given to it is first seeded with a client's session (a
// resource manager, a find, an open, writes and reads, register and block moves,
// attributes, a lock, events), so the mutations start from calls that get far.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "access.h"
#include "chassis.h"
#include "clock.h"
#include "remote_wire.h"
#include "viconstants.h"

namespace {

using qdio::remote::v1::Argument;
using qdio::remote::v1::Call;
using qdio::remote::v1::Reply;

constexpr int kMostCalls = 64;

// The objects of the one client, with what each was made from, as the server keeps them.
class Objects : public visa::remote::ClientObjects {
public:
    bool owns(ViObject handle) const override { return parentOf_.count(handle) != 0; }
    void adopt(ViObject handle, ViObject parent) override
    {
        if (parentOf_.emplace(handle, parent).second) order_.push_back(handle);
    }
    void closed(ViObject handle) override
    {
        if (!parentOf_.erase(handle)) return;
        for (auto it = parentOf_.begin(); it != parentOf_.end();)
            it = it->second == handle ? (closed(it->first), parentOf_.begin()) : std::next(it);
        order_.erase(std::remove(order_.begin(), order_.end(), handle), order_.end());
    }
    std::vector<ViObject> newestFirst() const { return {order_.rbegin(), order_.rend()}; }

private:
    std::map<ViObject, ViObject> parentOf_;
    std::vector<ViObject> order_;
};

std::vector<Call> callsOf(const uint8_t* data, size_t size)
{
    std::vector<Call> calls;
    while (size > 0 && int(calls.size()) < kMostCalls) {
        size_t length = size;
        if (size >= 2) {
            length = std::min<size_t>(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
            data += 2;
            size -= 2;
        }
        Call call;
        if (call.ParseFromArray(data, int(length))) calls.push_back(std::move(call));
        data += length;
        size -= length;
    }
    return calls;
}

// Serves `calls` as one client on a fresh chassis; `observer` as a client with an
// observer's token. The replies, for the seeds.
std::vector<Reply> serve(const std::vector<Call>& calls, bool observer)
{
    static qdclock::VirtualClock clock;
    qdclock::useClock(&clock);
    std::unique_ptr<sim::Chassis> chassis = sim::makeDefaultChassis();
    chassis->setTrafficLimit(0);
    Objects objects;
    std::vector<Reply> replies;
    for (const Call& call : calls) {
        Reply reply;
        if (observer && !qdioserver::observerMayCall(call)) {
            reply.set_status(VI_ERROR_NPERMISSION);
        } else {
            visa::remote::serveCall(*chassis, call, reply, objects);
            // A reply the server could not send would end the connection: it must
            // stay within the message limit.
            if (reply.ByteSizeLong() > visa::remote::kMaxMessageBytes) __builtin_trap();
        }
        replies.push_back(std::move(reply));
    }
    for (ViObject handle : objects.newestFirst()) chassis->close(handle);
    qdclock::useClock(nullptr);
    return replies;
}

// ---- The seeds ----

std::uint32_t wireOf(const char* name)
{
    for (std::uint32_t wire = 1; wire < 1000; ++wire)
        if (const char* known = visa::remote::functionName(wire); known && std::strcmp(known, name) == 0)
            return wire;
    return 0;
}

Argument number(std::uint64_t value)
{
    Argument argument;
    argument.set_number(value);
    return argument;
}
Argument bytes(const std::string& data)
{
    Argument argument;
    argument.set_present(true);
    argument.set_data(data);
    return argument;
}
Argument out()
{
    Argument argument;
    argument.set_present(true);
    return argument;
}

Call call(const char* name, std::vector<Argument> arguments)
{
    Call made;
    made.set_function(wireOf(name));
    for (Argument& argument : arguments) *made.add_arguments() = std::move(argument);
    return made;
}

std::string encoded(const std::vector<Call>& calls)
{
    std::string text;
    for (const Call& each : calls) {
        const std::string bytes = each.SerializeAsString();
        text += char(bytes.size() & 0xFF);
        text += char(bytes.size() >> 8);
        text += bytes;
    }
    return text;
}

// A resource manager and a session, whose handles the chassis gives, then `then(vi)`.
std::vector<Call> session(const std::function<std::vector<Call>(std::uint64_t rm, std::uint64_t vi)>& then)
{
    std::vector<Call> calls = {call("viOpenDefaultRM", {out()})};
    const std::uint64_t rm = serve(calls, false)[0].arguments(0).number();
    calls.push_back(call("viOpen", {number(rm), bytes("VXI0::24::INSTR"), number(0), number(0), out()}));
    const std::uint64_t vi = serve(calls, false)[1].arguments(4).number();
    for (Call& next : then(rm, vi)) calls.push_back(std::move(next));
    return calls;
}

std::vector<std::string> seeds()
{
    using Calls = std::vector<Call>;
    const std::string block(16, '\x5A');
    return {
        encoded(session([](auto, auto vi) {
            return Calls{call("viWrite", {number(vi), bytes("*IDN?\n"), number(6), out()}),
                         call("viRead", {number(vi), out(), number(256), out()}),
                         call("viReadSTB", {number(vi), out()})};
        })),
        encoded(session([&](auto, auto vi) {
            return Calls{call("viIn16", {number(vi), number(VI_A16_SPACE), number(0x0A), out()}),
                         call("viOut16", {number(vi), number(VI_A16_SPACE), number(0x0C), number(0x5A)}),
                         call("viIn8", {number(vi), number(VI_A16_SPACE), number(0x0C), out()}),
                         call("viMoveIn16", {number(vi), number(VI_A16_SPACE), number(0), number(8), out()}),
                         call("viMoveOut16",
                              {number(vi), number(VI_A16_SPACE), number(0x0C), number(8), bytes(block)})};
        })),
        encoded(session([](auto rm, auto vi) {
            return Calls{call("viGetAttribute", {number(vi), number(VI_ATTR_RSRC_NAME), out()}),
                         call("viGetAttribute", {number(vi), number(VI_ATTR_TMO_VALUE), out()}),
                         call("viSetAttribute", {number(vi), number(VI_ATTR_TMO_VALUE), number(500)}),
                         call("viStatusDesc", {number(vi), number(std::uint32_t(VI_ERROR_TMO)), out()}),
                         call("viParseRsrcEx",
                              {number(rm), bytes("VXI0::24::INSTR"), out(), out(), out(), out(), out()}),
                         call("viClose", {number(vi)})};
        })),
        encoded(session([](auto rm, auto vi) {
            return Calls{call("viFindRsrc", {number(rm), bytes("?*INSTR"), out(), out(), out()}),
                         call("viLock", {number(vi), number(VI_EXCLUSIVE_LOCK), number(0), bytes(""), out()}),
                         call("viClear", {number(vi)}),
                         call("viAssertTrigger", {number(vi), number(VI_TRIG_PROT_DEFAULT)}),
                         call("viUnlock", {number(vi)})};
        })),
        encoded(session([](auto, auto vi) {
            return Calls{call("viEnableEvent",
                              {number(vi), number(VI_EVENT_SERVICE_REQ), number(VI_QUEUE), number(0)}),
                         call("viWaitOnEvent", {number(vi), number(VI_EVENT_SERVICE_REQ), number(10), out(), out()}),
                         call("viDiscardEvents", {number(vi), number(VI_ALL_ENABLED_EVENTS), number(VI_QUEUE)}),
                         call("viDisableEvent", {number(vi), number(VI_ALL_ENABLED_EVENTS), number(VI_ALL_MECH)})};
        })),
    };
}

bool folderIsEmpty(const char* path)
{
    DIR* folder = opendir(path);
    if (!folder) return false;
    bool empty = true;
    while (const dirent* entry = readdir(folder))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) empty = false;
    closedir(folder);
    return empty;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i) {
        const char* argument = (*argv)[i];
        if (argument[0] == '-' || !folderIsEmpty(argument)) continue;
        int n = 0;
        for (const std::string& seed : seeds()) {
            // Each as a control client's and as an observer's.
            for (const char who : {'\0', '\1'})
                std::ofstream(std::string(argument) + "/seed-" + std::to_string(n++), std::ios::binary)
                    << who << seed;
        }
        break;  // the first folder is where libFuzzer keeps what it finds
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte's low bit: the client holds an observer's token.
    if (size == 0) return 0;
    serve(callsOf(data + 1, size - 1), data[0] & 1);
    return 0;
}
