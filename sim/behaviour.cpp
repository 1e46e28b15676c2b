// SPDX-License-Identifier: MIT
// The behaviour script's state: the sandboxed Lua libraries, the functions a script
// may call, its timers on the simulator's clock, and the limits.
//
// Limits. Memory is counted by the state's allocator, which refuses what goes past
// the limit. Lua instructions are counted by a count hook. CPU time is watched by a
// thread of its own (the hook does not run inside a C function): past the limit it
// signals the calling thread, whose handler makes the hook fire at the next
// instruction, or, inside a pattern-matching function (the one kind of C function
// that can run unbounded), jumps out of it and abandons the state. Once a limit is
// reached the allocator refuses everything and the hook raises an error at every
// instruction, so the script's own pcall cannot go on.
#include "behaviour.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include <lua.hpp>
#include <nlohmann/json.hpp>

#include "chassis.h"
#include "clock.h"
#include "trace.h"

namespace sim {
namespace {

constexpr int kHookPeriod = 1000;  // instructions between two looks at the limits
constexpr std::size_t kMaxTimers = 100'000;
constexpr std::size_t kMaxMessages = 1000;
constexpr long long kDefaultSeed = 7210;
constexpr int kLastTriggerLine = 7;
constexpr std::chrono::milliseconds kWatchdogPeriod{5};

// The callback running on this thread, for the CPU-time signal's handler.
struct ActiveCall {
    Behaviour* behaviour;
    sigjmp_buf jump;
    volatile std::sig_atomic_t jumpAllowed;  // inside a pattern-matching function
    lua_State* volatile patternState;        // the thread (coroutine) running it
    volatile int jumpLine;                   // where it was when the handler jumped
};
thread_local ActiveCall* tActiveCall = nullptr;

// States abandoned by a jump: never touched again, kept reachable (not leaked).
std::mutex abandonedMutex;
std::vector<lua_State*>* abandonedStates = new std::vector<lua_State*>;

int currentThreadId()
{
    thread_local const int id = int(syscall(SYS_gettid));
    return id;
}

clockid_t currentThreadCpuClock()
{
    thread_local const clockid_t id = [] {
        clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
        pthread_getcpuclockid(pthread_self(), &clock);
        return clock;
    }();
    return id;
}

// The first line of Lua code on `state`'s stack, 0 when there is none.
int currentLine(lua_State* state)
{
    lua_Debug debug;
    for (int level = 0; lua_getstack(state, level, &debug); ++level) {
        lua_getinfo(state, "l", &debug);
        if (debug.currentline > 0) return debug.currentline;
    }
    return 0;
}

// "name:12: ..." (a message that already says where it comes from).
bool hasPosition(const char* message)
{
    const char* colon = std::strchr(message, ':');
    if (!colon || !std::isdigit(static_cast<unsigned char>(colon[1]))) return false;
    const char* end = colon + 1;
    while (std::isdigit(static_cast<unsigned char>(*end))) ++end;
    return *end == ':';
}

// JSON as a Lua table constructor: the settings are read by Lua's own parser, so
// nothing raises a Lua error while C++ objects are alive.
void appendLuaString(std::string& out, const std::string& text)
{
    out += '"';
    for (const char character : text) {
        const auto c = static_cast<unsigned char>(character);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            out += '\\' + std::to_string(unsigned(c));
            out += "\\z";  // ends the decimal escape before a following digit
        }
    }
    out += '"';
}

void appendLuaValue(std::string& out, const nlohmann::json& value)
{
    if (value.is_object()) {
        out += '{';
        for (const auto& item : value.items()) {
            out += '[';
            appendLuaString(out, item.key());
            out += "]=";
            appendLuaValue(out, item.value());
            out += ',';
        }
        out += '}';
    } else if (value.is_array()) {
        out += '{';
        for (const auto& element : value) {
            appendLuaValue(out, element);
            out += ',';
        }
        out += '}';
    } else if (value.is_string()) {
        appendLuaString(out, value.get<std::string>());
    } else if (value.is_boolean()) {
        out += value.get<bool>() ? "true" : "false";
    } else if (value.is_number_integer() && !value.is_number_unsigned()) {
        out += std::to_string(value.get<long long>());
    } else if (value.is_number_unsigned() && value.get<unsigned long long>() <= (1ULL << 63) - 1) {
        out += std::to_string(value.get<unsigned long long>());
    } else if (value.is_number()) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", value.get<double>());
        out += text;
        if (std::string(text).find_first_of(".en") == std::string::npos) out += ".0";
    } else {
        out += "nil";
    }
}

}  // namespace

// One thread for all scripts: every few milliseconds it looks at each callback
// running and measures the CPU time its thread has used in it.
class CpuWatchdog {
public:
    static CpuWatchdog& instance()
    {
        static CpuWatchdog* const watchdog = new CpuWatchdog;  // lives to the end of the process
        return *watchdog;
    }

    void watch(Behaviour* behaviour)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        watched_.push_back({behaviour, 0, 0});
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
        }
        wake_.notify_one();
    }

    void unwatch(Behaviour* behaviour)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        watched_.erase(std::remove_if(watched_.begin(), watched_.end(),
                                      [&](const Watched& w) { return w.behaviour == behaviour; }),
                       watched_.end());
    }

private:
    struct Watched {
        Behaviour* behaviour;
        unsigned long long serial;  // of the callback seen last
        long long cpuStartNs;       // its thread's CPU time when first seen
    };

    static long long cpuNanoseconds(clockid_t clock)
    {
        timespec now{};
        if (clock_gettime(clock, &now) != 0) return -1;  // the thread has gone
        return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (watched_.empty())
                wake_.wait(lock);
            else
                wake_.wait_for(lock, kWatchdogPeriod);
            for (Watched& w : watched_) look(w);
        }
    }

    static void look(Watched& w)
    {
        Behaviour& b = *w.behaviour;
        const unsigned long long serial = b.callSerial_.load(std::memory_order_acquire);
        const int thread = b.callThread_.load(std::memory_order_acquire);
        const clockid_t clock = b.callClock_.load(std::memory_order_acquire);
        const bool inCall = serial % 2 == 1;
        if (!inCall || serial != w.serial) {
            w.serial = serial;
            w.cpuStartNs = inCall ? cpuNanoseconds(clock) : 0;
            return;
        }
        const long long now = cpuNanoseconds(clock);
        if (now < 0 || w.cpuStartNs < 0) return;
        if (now - w.cpuStartNs < b.limits_.cpuMillisecondsPerCall * 1'000'000LL) return;
        if (b.callSerial_.load(std::memory_order_acquire) != serial) return;  // it has just ended
        b.cpuLimitReached_.store(true, std::memory_order_release);
        syscall(SYS_tgkill, getpid(), thread, SIGURG);  // again each period until it ends
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Watched> watched_;
    bool started_ = false;
};

namespace {
struct sigaction previousUrgentAction {};
}  // namespace

void Behaviour::onCpuSignal(int signal)
{
    ActiveCall* active = tActiveCall;
    if (!active) {
        // Not ours: the handler the program had, if any.
        if (!(previousUrgentAction.sa_flags & SA_SIGINFO) && previousUrgentAction.sa_handler != SIG_DFL &&
            previousUrgentAction.sa_handler != SIG_IGN)
            previousUrgentAction.sa_handler(signal);
        return;
    }
    Behaviour& self = *active->behaviour;
    if (!self.cpuLimitReached_.load(std::memory_order_acquire)) return;
    lua_sethook(self.state_, hook, LUA_MASKCOUNT, 1);  // Lua allows this from a signal handler
    if (active->jumpAllowed && !self.inAllocator_) {
        active->jumpLine = active->patternState ? currentLine(active->patternState) : 0;
        siglongjmp(active->jump, 1);
    }
}

Behaviour::Behaviour(Qd7210r& module, std::string name, const BehaviourLimits& limits)
    : module_(module), name_(std::move(name)), limits_(limits)
{
    startUs_ = qdclock::steadyMicroseconds();
}

Behaviour::~Behaviour()
{
    CpuWatchdog::instance().unwatch(this);
    if (state_) lua_close(state_);
}

Behaviour& Behaviour::of(lua_State* state) { return **static_cast<Behaviour**>(lua_getextraspace(state)); }

long long Behaviour::nowMicroseconds() const { return std::max(nowUs_, qdclock::steadyMicroseconds() - startUs_); }

// Lua collects its garbage and asks again when an allocation fails, so a refusal
// stops the script only when that second request fails too (or when the request
// alone is past the limit): what lives is then too much. A refusal Lua does not
// retry (a string buffer growing) is an ordinary error the script may catch.
void* Behaviour::allocate(void* self, void* block, std::size_t oldSize, std::size_t newSize)
{
    Behaviour& b = *static_cast<Behaviour*>(self);
    const std::size_t old = block ? oldSize : 0;  // without a block, oldSize names a type
    b.inAllocator_ = 1;
    void* result = nullptr;
    if (newSize == 0) {
        std::free(block);
        b.memoryUsed_ -= old;
    } else if (newSize > old &&
               (b.stop_ != BehaviourStop::None || newSize - old > b.limits_.memoryBytes - b.memoryUsed_)) {
        const bool retried = b.refusedSize_ == newSize && b.refusedBlock_ == block;
        if (b.stop_ == BehaviourStop::None && b.state_) {
            if (!retried) b.refusedPlace_ = b.currentPlace(b.state_);
            if (retried || newSize > b.limits_.memoryBytes) {
                b.stopAt(BehaviourStop::Memory, b.refusedPlace_,
                         "the memory limit (" + std::to_string(b.limits_.memoryBytes >> 10) + " KiB) is reached");
                lua_sethook(b.state_, hook, LUA_MASKCOUNT, 1);
            }
        }
        b.refusedBlock_ = block;
        b.refusedSize_ = newSize;
    } else {
        result = std::realloc(block, newSize);
        if (result) b.memoryUsed_ = b.memoryUsed_ - old + newSize;
        if (newSize > old) b.refusedSize_ = 0;
    }
    b.inAllocator_ = 0;
    return result;
}

void Behaviour::hook(lua_State* state, lua_Debug* debug)
{
    Behaviour& self = of(state);
    if (self.stop_ == BehaviourStop::None) {
        self.instructionsThisCall_ += kHookPeriod;
        if (self.cpuLimitReached_.load(std::memory_order_acquire))
            self.stopAt(BehaviourStop::CpuTime, self.whereInScript(state, debug),
                        "the CPU time limit (" + std::to_string(self.limits_.cpuMillisecondsPerCall) +
                            " ms per call) is reached");
        else if (self.instructionsThisCall_ > self.limits_.instructionsPerCall)
            self.stopAt(BehaviourStop::Instructions, self.whereInScript(state, debug),
                        "the instruction limit (" + std::to_string(self.limits_.instructionsPerCall) +
                            " per call) is reached");
        else
            return;
    }
    lua_sethook(state, hook, LUA_MASKCOUNT, 1);
    luaL_error(state, "the script is switched off");
}

std::string Behaviour::whereInScript(lua_State* state, lua_Debug* debug) const
{
    lua_getinfo(state, "Sl", debug);
    return std::string(debug->short_src) + ":" + std::to_string(debug->currentline);
}

std::string Behaviour::currentPlace(lua_State* state) const
{
    const int line = currentLine(state);
    return line > 0 ? name_ + ":" + std::to_string(line) : name_;
}

void Behaviour::stopAt(BehaviourStop reason, const std::string& where, const std::string& what)
{
    if (stop_ != BehaviourStop::None) return;
    stop_ = reason;
    stopMessage_ = where + ": " + what;
}

void Behaviour::note(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    if (messages_.size() >= kMaxMessages) messages_.pop_front();
    messages_.push_back(line);
    visa::trace().note("script", line, VI_SUCCESS);
}

void Behaviour::switchOff()
{
    note(stopMessage_ + "; the script is switched off");
    while (!timers_.empty()) timers_.pop();
    outputRef_ = inputRef_ = triggerRef_ = resetRef_ = -1;
    if (state_) lua_close(state_);
    state_ = nullptr;
    module_.behaviourSwitchedOff();
}

int Behaviour::protectedCall(int argumentCount, int resultCount)
{
    ActiveCall active;
    active.behaviour = this;
    active.jumpAllowed = 0;
    active.patternState = nullptr;
    active.jumpLine = 0;
    instructionsThisCall_ = 0;
    lua_sethook(state_, hook, LUA_MASKCOUNT, kHookPeriod);
    callThread_.store(currentThreadId(), std::memory_order_relaxed);
    callClock_.store(currentThreadCpuClock(), std::memory_order_relaxed);
    callSerial_.fetch_add(1, std::memory_order_acq_rel);
    tActiveCall = &active;
    int status = LUA_OK;
    if (sigsetjmp(active.jump, 0) == 0) {
        status = lua_pcall(state_, argumentCount, resultCount, 0);
        active.jumpAllowed = 0;
    } else
        status = -1;  // jumped out of a C function: the state is in no shape to be used
    tActiveCall = nullptr;
    callSerial_.fetch_add(1, std::memory_order_acq_rel);
    if (status == -1) {
        const int line = active.jumpLine;
        stopAt(BehaviourStop::CpuTime, line > 0 ? name_ + ":" + std::to_string(line) : name_,
               "the CPU time limit (" + std::to_string(limits_.cpuMillisecondsPerCall) + " ms per call) is reached");
        std::lock_guard<std::mutex> lock(abandonedMutex);
        abandonedStates->push_back(state_);
        state_ = nullptr;
    } else if (status != LUA_OK && stop_ == BehaviourStop::None) {
        // The error object as it is: converting a number would allocate outside a protected call.
        const int type = lua_type(state_, -1);
        std::string message = type == LUA_TSTRING
                                  ? lua_tostring(state_, -1)
                                  : std::string("an error object of type ") + lua_typename(state_, type);
        if (message.compare(0, name_.size() + 1, name_ + ":") != 0) message = name_ + ": " + message;
        stop_ = BehaviourStop::Error;
        stopMessage_ = message;
    }
    if (stop_ == BehaviourStop::None && cpuLimitReached_.load(std::memory_order_acquire))
        stopAt(BehaviourStop::CpuTime, name_,
               "the CPU time limit (" + std::to_string(limits_.cpuMillisecondsPerCall) + " ms per call) is reached");
    if (status != LUA_OK && state_) lua_pop(state_, 1);
    return stop_ == BehaviourStop::None ? status : LUA_ERRRUN;
}

bool Behaviour::call(int argumentCount, int resultCount, long long atUs)
{
    inCall_ = true;
    nowUs_ = atUs;
    const int status = protectedCall(argumentCount, resultCount);
    inCall_ = false;
    if (stop_ != BehaviourStop::None) {
        switchOff();
        return false;
    }
    return status == LUA_OK;
}

bool Behaviour::pushCallback(int reference)
{
    if (!state_ || reference < 0 || inCall_) return false;
    lua_rawgeti(state_, LUA_REGISTRYINDEX, reference);
    return true;
}

void Behaviour::runDueTimers()
{
    if (!state_ || inCall_) return;
    const long long now = nowMicroseconds();
    while (state_ && !timers_.empty() && timers_.top().dueUs <= now) {
        const Timer timer = timers_.top();
        timers_.pop();
        lua_rawgeti(state_, LUA_REGISTRYINDEX, timer.function);
        luaL_unref(state_, LUA_REGISTRYINDEX, timer.function);
        call(0, 0, timer.dueUs);
    }
}

void Behaviour::outputChanged(int port, std::optional<uint8_t> byte)
{
    runDueTimers();
    if (!pushCallback(outputRef_)) return;
    lua_pushinteger(state_, port);
    if (byte)
        lua_pushinteger(state_, *byte);
    else
        lua_pushnil(state_);
    lua_pushinteger(state_, nowMicroseconds());
    call(3, 0, nowMicroseconds());
}

std::optional<uint8_t> Behaviour::input(int port)
{
    runDueTimers();
    if (!pushCallback(inputRef_)) return std::nullopt;
    lua_pushinteger(state_, port);
    lua_pushinteger(state_, nowMicroseconds());
    if (!call(2, 1, nowMicroseconds())) return std::nullopt;
    std::optional<uint8_t> result;
    int isInteger = 0;
    const lua_Integer value = lua_tointegerx(state_, -1, &isInteger);
    const int type = lua_type(state_, -1);
    const std::string given = type != LUA_TNUMBER ? std::string("a ") + lua_typename(state_, type) + " value"
                              : isInteger         ? std::to_string(value)
                                                  : std::to_string(lua_tonumber(state_, -1));
    lua_pop(state_, 1);
    if (type == LUA_TNUMBER && isInteger && value >= 0 && value <= 255) {
        result = static_cast<uint8_t>(value);
    } else if (type != LUA_TNIL) {
        stopAt(BehaviourStop::Error, name_,
               "input(" + std::to_string(port) + ") must give a byte (0 to 255) or nil, not " + given);
        switchOff();
    }
    return result;
}

void Behaviour::triggerDriven(int line)
{
    runDueTimers();
    if (!pushCallback(triggerRef_)) return;
    lua_pushinteger(state_, line);
    lua_pushinteger(state_, nowMicroseconds());
    call(2, 0, nowMicroseconds());
}

void Behaviour::reset()
{
    runDueTimers();
    if (!pushCallback(resetRef_)) return;
    call(0, 0, nowMicroseconds());
}

// ---- what a script may call ----

namespace {

// Our functions run with jumps held off: they hold C++ state and locks.
std::sig_atomic_t holdJumps()
{
    ActiveCall* active = tActiveCall;
    if (!active) return 0;
    const std::sig_atomic_t was = active->jumpAllowed;
    active->jumpAllowed = 0;
    return was;
}

void releaseJumps(std::sig_atomic_t was)
{
    if (ActiveCall* active = tActiveCall) active->jumpAllowed = was;
}

int checkRange(lua_State* state, int argument, const char* function, const char* what, lua_Integer last)
{
    const lua_Integer value = luaL_checkinteger(state, argument);
    if (value < 0 || value > last)
        return luaL_error(state, "%s: %s %I is out of range (0 to %I)", function, what, value, last);
    return int(value);
}

}  // namespace

int Behaviour::apiAfter(lua_State* state)
{
    Behaviour& self = of(state);
    const lua_Number ms = luaL_checknumber(state, 1);
    luaL_checktype(state, 2, LUA_TFUNCTION);
    if (!(ms > 0 && ms <= 1e12)) return luaL_error(state, "after: the delay must be more than 0 ms, not %f", ms);
    if (self.timers_.size() >= kMaxTimers)
        return luaL_error(state, "after: %d timers are pending already", int(kMaxTimers));
    lua_settop(state, 2);
    const int reference = luaL_ref(state, LUA_REGISTRYINDEX);
    const std::sig_atomic_t was = holdJumps();
    const long long delay = std::max(1LL, std::llround(ms * 1000));
    self.timers_.push({self.nowUs_ + delay, self.nextTimerOrder_++, reference});
    releaseJumps(was);
    return 0;
}

int Behaviour::apiSetInput(lua_State* state)
{
    Behaviour& self = of(state);
    const int port = checkRange(state, 1, "set_input", "port", kLastPort);
    const bool release = lua_isnoneornil(state, 2);
    const int byte = release ? 0 : checkRange(state, 2, "set_input", "byte", 255);
    const std::sig_atomic_t was = holdJumps();
    self.module_.setDeviceInput(port, release ? std::nullopt : std::optional<uint8_t>(uint8_t(byte)));
    releaseJumps(was);
    return 0;
}

int Behaviour::apiOutput(lua_State* state)
{
    Behaviour& self = of(state);
    const int port = checkRange(state, 1, "output", "port", kLastPort);
    const std::optional<uint8_t> byte = self.module_.drivenByte(port);
    if (byte)
        lua_pushinteger(state, *byte);
    else
        lua_pushnil(state);
    return 1;
}

int Behaviour::apiNowUs(lua_State* state)
{
    lua_pushinteger(state, of(state).nowUs_);
    return 1;
}

int Behaviour::apiLog(lua_State* state)
{
    Behaviour& self = of(state);
    size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    const std::sig_atomic_t was = holdJumps();
    self.note(self.name_ + ": " + std::string(text, length));
    releaseJumps(was);
    return 0;
}

// print: its arguments as tostring gives them, separated by tabs, to the log.
int Behaviour::apiPrint(lua_State* state)
{
    const int count = lua_gettop(state);
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    for (int i = 1; i <= count; ++i) {
        if (i > 1) luaL_addchar(&buffer, '\t');
        luaL_tolstring(state, i, nullptr);
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    lua_replace(state, 1);
    lua_settop(state, 1);
    return apiLog(state);
}

int Behaviour::apiPulseTriggerIn(lua_State* state)
{
    Behaviour& self = of(state);
    const int line = checkRange(state, 1, "pulse_trigger_in", "line", kLastTriggerLine);
    const std::sig_atomic_t was = holdJumps();
    const bool taken = self.module_.pulseTriggerIn(line);
    releaseJumps(was);
    lua_pushboolean(state, taken);
    return 1;
}

// Calls upvalue 1, the library's own function, with this call's arguments. Its
// errors come back with the script's line, which a call from C would not give.
int Behaviour::callWrapped(lua_State* state)
{
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    ActiveCall* active = tActiveCall;
    const bool pattern = lua_type(state, lua_upvalueindex(2)) != LUA_TNONE &&
                         lua_toboolean(state, lua_upvalueindex(3));
    std::sig_atomic_t was = 0;
    if (active && pattern) {
        was = active->jumpAllowed;
        active->patternState = state;
        active->jumpAllowed = 1;
    }
    const int status = lua_pcall(state, lua_gettop(state) - 1, LUA_MULTRET, 0);
    if (active && pattern) active->jumpAllowed = was;
    if (status == LUA_OK) return lua_gettop(state);
    if (lua_type(state, -1) == LUA_TSTRING && lua_type(state, lua_upvalueindex(2)) == LUA_TSTRING &&
        !hasPosition(lua_tostring(state, -1))) {
        const char* named = lua_pushfstring(state, "to '%s'", lua_tostring(state, lua_upvalueindex(2)));
        luaL_gsub(state, lua_tostring(state, -2), "to '?'", named);
        luaL_where(state, 1);
        lua_insert(state, -2);
        lua_concat(state, 2);
    }
    return lua_error(state);
}

// load(chunk [, name [, mode [, env]]]) with the mode always "t": text, never bytecode.
int Behaviour::apiLoadText(lua_State* state)
{
    if (lua_gettop(state) < 3) lua_settop(state, 3);
    lua_pushliteral(state, "t");
    lua_replace(state, 3);
    return callWrapped(state);
}

// setmetatable without finalizers: a __gc runs with the hook off, out of reach of the limits.
int Behaviour::apiSetMetatable(lua_State* state)
{
    if (lua_type(state, 2) == LUA_TTABLE) {
        lua_pushliteral(state, "__gc");
        const bool finalizer = lua_rawget(state, 2) != LUA_TNIL;
        lua_pop(state, 1);
        if (finalizer) return luaL_error(state, "setmetatable: __gc is not available to scripts");
    }
    return callWrapped(state);
}

// string.find, match, gmatch and gsub (upvalues: the library's function, its name,
// true): the CPU-time signal may jump out of them. gmatch's iterator is wrapped too.
int Behaviour::apiPatternFunction(lua_State* state)
{
    const int count = callWrapped(state);
    if (std::strcmp(lua_tostring(state, lua_upvalueindex(2)), "gmatch") != 0) return count;
    lua_settop(state, 1);
    lua_pushliteral(state, "gmatch iterator");
    lua_pushboolean(state, 1);
    lua_pushcclosure(state, apiPatternFunction, 3);
    return 1;
}

int Behaviour::setup(lua_State* state)
{
    Behaviour& self = of(state);
    static const luaL_Reg kLibraries[] = {
        {LUA_GNAME, luaopen_base},       {LUA_TABLIBNAME, luaopen_table}, {LUA_STRLIBNAME, luaopen_string},
        {LUA_MATHLIBNAME, luaopen_math}, {LUA_UTF8LIBNAME, luaopen_utf8}, {LUA_COLIBNAME, luaopen_coroutine},
    };
    for (const luaL_Reg& library : kLibraries) {
        luaL_requiref(state, library.name, library.func, 1);
        lua_pop(state, 1);
    }
    // No files, no bytecode, no finalizers.
    for (const char* removed : {"dofile", "loadfile"}) {
        lua_pushnil(state);
        lua_setglobal(state, removed);
    }
    const std::pair<const char*, lua_CFunction> kWrapped[] = {{"load", apiLoadText},
                                                              {"setmetatable", apiSetMetatable}};
    for (const auto& [global, wrapper] : kWrapped) {
        lua_getglobal(state, global);
        lua_pushstring(state, global);
        lua_pushboolean(state, 0);
        lua_pushcclosure(state, wrapper, 3);
        lua_setglobal(state, global);
    }
    lua_getglobal(state, LUA_STRLIBNAME);
    lua_pushnil(state);
    lua_setfield(state, -2, "dump");
    for (const char* name : {"find", "match", "gmatch", "gsub"}) {
        lua_getfield(state, -1, name);
        lua_pushstring(state, name);
        lua_pushboolean(state, 1);
        lua_pushcclosure(state, apiPatternFunction, 3);
        lua_setfield(state, -2, name);
    }
    lua_pop(state, 1);

    const luaL_Reg kFunctions[] = {
        {"after", apiAfter},
        {"set_input", apiSetInput},
        {"output", apiOutput},
        {"now_us", apiNowUs},
        {"log", apiLog},
        {"print", apiPrint},
        {"pulse_trigger_in", apiPulseTriggerIn},
    };
    for (const luaL_Reg& function : kFunctions) {
        lua_pushcfunction(state, function.func);
        lua_setglobal(state, function.name);
    }

    // settings, and math.random seeded from settings.seed.
    if (luaL_loadbufferx(state, self.settingsText_.data(), self.settingsText_.size(), "=settings", "t") != LUA_OK)
        return lua_error(state);
    lua_call(state, 0, 1);
    lua_getfield(state, -1, "seed");
    int isInteger = 0;
    const lua_Integer seed = lua_tointegerx(state, -1, &isInteger);
    if (!lua_isnil(state, -1) && !(isInteger && lua_type(state, -1) == LUA_TNUMBER))
        return luaL_error(state, "settings.seed must be an integer");
    lua_pop(state, 1);
    lua_setglobal(state, "settings");
    lua_getglobal(state, LUA_MATHLIBNAME);
    lua_getfield(state, -1, "randomseed");
    lua_pushinteger(state, isInteger ? seed : kDefaultSeed);
    lua_call(state, 1, 0);
    lua_pop(state, 1);

    // The script, then the callbacks its main chunk defined (read raw: no metamethods).
    const char* chunkName = lua_pushfstring(state, "=%s", self.name_.c_str());
    if (luaL_loadbufferx(state, self.sourceText_.data(), self.sourceText_.size(), chunkName, "t") != LUA_OK)
        return lua_error(state);
    lua_remove(state, -2);
    lua_call(state, 0, 0);
    const std::pair<const char*, int*> kCallbacks[] = {{"on_output", &self.outputRef_},
                                                       {"input", &self.inputRef_},
                                                       {"on_trigger", &self.triggerRef_},
                                                       {"on_reset", &self.resetRef_}};
    for (const auto& [global, reference] : kCallbacks) {
        lua_pushglobaltable(state);
        lua_pushstring(state, global);
        const int type = lua_rawget(state, -2);
        if (type == LUA_TFUNCTION) {
            *reference = luaL_ref(state, LUA_REGISTRYINDEX);
        } else if (type != LUA_TNIL) {
            return luaL_error(state, "%s must be a function, not a %s value", global, lua_typename(state, type));
        } else {
            lua_pop(state, 1);
        }
        lua_pop(state, 1);
    }
    return 0;
}

std::unique_ptr<Behaviour> Behaviour::load(Qd7210r& module, const std::string& name, const std::string& source,
                                           const std::string& settingsJson, const BehaviourLimits& limits,
                                           std::string* error)
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = onCpuSignal;
        action.sa_flags = SA_NODEFER | SA_RESTART;  // no mask to restore after a jump
        sigemptyset(&action.sa_mask);
        sigaction(SIGURG, &action, &previousUrgentAction);
    });

    std::unique_ptr<Behaviour> behaviour(new Behaviour(module, name, limits));
    Behaviour& self = *behaviour;
    try {
        const nlohmann::json settings = settingsJson.empty() ? nlohmann::json::object()
                                                             : nlohmann::json::parse(settingsJson);
        self.settingsText_ = "return ";
        appendLuaValue(self.settingsText_, settings);
    } catch (const nlohmann::json::exception& fault) {
        if (error) *error = name + ": settings: " + fault.what();
        return nullptr;
    }
    self.sourceText_ = source;
    self.state_ = lua_newstate(allocate, &self);
    if (!self.state_) {
        if (error) *error = name + ": cannot make a Lua state";
        return nullptr;
    }
    *static_cast<Behaviour**>(lua_getextraspace(self.state_)) = &self;
    lua_atpanic(self.state_, [](lua_State* state) -> int {
        std::fprintf(stderr, "behaviour script: unprotected Lua error: %s\n", lua_tostring(state, -1));
        std::abort();
    });
    CpuWatchdog::instance().watch(&self);
    lua_pushcfunction(self.state_, setup);
    self.protectedCall(0, 0);
    self.settingsText_.clear();
    self.sourceText_.clear();
    if (self.stop_ != BehaviourStop::None) {
        if (error) *error = self.stopMessage_;
        return nullptr;
    }
    return behaviour;
}

}  // namespace sim
