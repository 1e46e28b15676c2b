// SPDX-License-Identifier: MIT
// A device under test wired to a module's ports: a Lua 5.4 script named by the
// chassis description, run sandboxed on the simulator's clock. The module calls in
// when something on its lines happens (an output byte changes, an input port is
// read, it drives a trigger line, *RST); the script answers with input bytes and
// may schedule work on the clock. A script that fails or reaches a limit is
// switched off for good and the module goes on with its fixed wiring.
#pragma once

#include <atomic>
#include <csignal>
#include <ctime>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <vector>

struct lua_State;
struct lua_Debug;

namespace sim {

class Qd7210r;

struct BehaviourLimits {
    std::size_t memoryBytes = 16u << 20;         // everything the script's state allocates
    long long instructionsPerCall = 10'000'000;  // Lua instructions in one callback
    long long cpuMillisecondsPerCall = 200;      // CPU time of one callback, C functions included
};

// Why a script stopped.
enum class BehaviourStop { None, Error, Memory, Instructions, CpuTime };

class Behaviour {
public:
    // Loads the script text (never bytecode) and runs its main chunk with `settings`
    // (a JSON object, as text) in the global `settings`. `name` is the script's name in
    // messages ("relay-board.lua:12: ..."). On failure returns nullptr and sets `error`.
    static std::unique_ptr<Behaviour> load(Qd7210r& module, const std::string& name, const std::string& source,
                                           const std::string& settingsJson, const BehaviourLimits& limits,
                                           std::string* error);
    ~Behaviour();
    Behaviour(const Behaviour&) = delete;
    Behaviour& operator=(const Behaviour&) = delete;

    const std::string& name() const { return name_; }
    bool running() const { return stop_ == BehaviourStop::None; }
    BehaviourStop stopReason() const { return stop_; }
    // "FILE:LINE: what happened" of the stop, "" while running.
    const std::string& stopMessage() const { return stopMessage_; }
    // The lines the script logged and its stop message, the most recent 1000.
    const std::deque<std::string>& messages() const { return messages_; }

    // Events from the module, each on the simulator's clock. Timers due by now run
    // first, in the order of their times.
    void outputChanged(int port, std::optional<uint8_t> byte);
    std::optional<uint8_t> input(int port);  // nullopt: the wiring decides
    bool definesInput() const { return inputRef_ >= 0; }
    void triggerDriven(int line);
    void reset();
    void runDueTimers();

    // Microseconds of the simulator's clock since the script was loaded.
    long long nowMicroseconds() const;

private:
    struct Timer {
        long long dueUs;
        unsigned long long order;  // timers due at the same time run in the order they were set
        int function;              // registry reference
        bool operator>(const Timer& other) const
        {
            return dueUs != other.dueUs ? dueUs > other.dueUs : order > other.order;
        }
    };

    Behaviour(Qd7210r& module, std::string name, const BehaviourLimits& limits);
    static int setup(lua_State* state);
    static void* allocate(void* self, void* block, std::size_t oldSize, std::size_t newSize);
    static void hook(lua_State* state, lua_Debug* debug);
    static void onCpuSignal(int);
    static Behaviour& of(lua_State* state);
    static int apiAfter(lua_State* state);
    static int apiSetInput(lua_State* state);
    static int apiOutput(lua_State* state);
    static int apiNowUs(lua_State* state);
    static int apiLog(lua_State* state);
    static int apiPrint(lua_State* state);
    static int apiPulseTriggerIn(lua_State* state);
    static int apiLoadText(lua_State* state);
    static int apiSetMetatable(lua_State* state);
    static int apiPatternFunction(lua_State* state);
    static int callWrapped(lua_State* state);

    // Pushes a callback of the script; false when there is none (or none may run now).
    bool pushCallback(int reference);
    // Calls the function pushed with its arguments, the script seeing the time `atUs`:
    // true when it returned; on any failure the script is switched off.
    bool call(int argumentCount, int resultCount, long long atUs);
    int protectedCall(int argumentCount, int resultCount);
    void stopAt(BehaviourStop reason, const std::string& where, const std::string& what);
    void switchOff();
    std::string whereInScript(lua_State* state, lua_Debug* debug) const;
    std::string currentPlace(lua_State* state) const;
    void note(const std::string& line);

    Qd7210r& module_;
    std::string name_;
    BehaviourLimits limits_;
    lua_State* state_ = nullptr;
    std::size_t memoryUsed_ = 0;
    void* refusedBlock_ = nullptr;  // the allocation refused last, until one succeeds
    std::size_t refusedSize_ = 0;
    std::string refusedPlace_;
    long long startUs_ = 0;
    long long nowUs_ = 0;  // the time the script sees in the callback that runs
    long long instructionsThisCall_ = 0;
    int outputRef_ = -1, inputRef_ = -1, triggerRef_ = -1, resetRef_ = -1;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> timers_;
    unsigned long long nextTimerOrder_ = 0;
    bool inCall_ = false;
    BehaviourStop stop_ = BehaviourStop::None;
    std::string stopMessage_;
    std::deque<std::string> messages_;
    std::string sourceText_, settingsText_;  // while loading

    // The CPU-time watchdog (another thread) sees these; the rest is the calling thread's.
    friend class CpuWatchdog;
    std::atomic<unsigned long long> callSerial_{0};  // odd while a callback runs
    std::atomic<int> callThread_{0};                 // its thread id
    std::atomic<clockid_t> callClock_{0};            // and that thread's CPU clock
    std::atomic<bool> cpuLimitReached_{false};
    // Set by the signal handler and the allocator on the calling thread itself.
    volatile std::sig_atomic_t inAllocator_ = 0;
};

}  // namespace sim
