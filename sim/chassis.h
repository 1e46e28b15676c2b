// SPDX-License-Identifier: MIT
// The simulated VXI chassis: message-based instruments (the QD7210R digital I/O
// module and an instrument of another maker) behind the visa::Backend seam, so
// the driver and the panel run without hardware. The model knows nothing of the
// driver: it answers SCPI and register accesses as the module does.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backend.h"
#include "module_state.h"
#include "viconstants.h"
#include "vitypes.h"

namespace sim {

inline constexpr ViUInt16 kQd7210rManufacturerId = 0xE5C;
inline constexpr ViUInt16 kQd7210rModelCode = 0x1D2;
inline constexpr ViUInt16 kForeignManufacturerId = 0xB17;
inline constexpr ViUInt16 kForeignModelCode = 0x3A1;

inline constexpr ViUInt16 kResponseIdle = 0x5B80;  // ERR*, DIR, Write Ready, ... nothing pending
inline constexpr ViUInt16 kResponseDor = 0x2000;   // a reply is waiting
inline constexpr ViUInt16 kResponseErrStar = 0x0800;
// The standard event status bits that assert ERR*: command, execution and query error.
inline constexpr uint8_t kErrStarEventBits = 0x34;

inline constexpr size_t kErrorQueueDepth = 16;

// Resource "VXI%d::%d::INSTR" or "GPIB-VXI%d::%d::INSTR".
enum class InterfaceKind { Vxi, GpibVxi };

struct TrafficEntry {
    enum class Kind {
        Write,
        Read,
        In16,
        Out8,
        Clear,
        Open,
        Close,
        GetAttribute,
        SetAttribute,
        In8,
        In32,
        Out16,
        Out32,
        MoveIn,
        MoveOut,  // registers: offset, value (of a move: elements)
        ReadStb,
        Trigger,
        Lock,
        Unlock,
    };
    Kind kind = Kind::Write;
    ViSession session = 0;
    std::string text;  // message written / reply read / resource name opened
    ViBusAddress offset = 0;
    unsigned value = 0;  // register value, or the attribute id
    ViStatus status = VI_SUCCESS;
};

// Per instrument; tests set them directly.
struct Faults {
    std::optional<ViUInt16> responseRegister;  // reads of 0x0A return this fixed value (stuck)
    bool errStarLow = false;                   // ERR* bit (0x0800) reads 0
    bool dorNeverSet = false;                  // a pending reply never raises DOR
    std::optional<ViUInt32> shortWriteBy;      // viWrite reports `count - n` bytes written
    std::set<ViAttr> failingAttributes;        // viGetAttribute of these: VI_ERROR_NSUP_ATTR
    bool failRegisterReads = false;            // every register read (viIn*, viMoveIn*) fails with VI_ERROR_IO
    bool failDataRegisterReads = false;        // reads touching 0x20..0x25 fail, 0x0A still works
    bool failRegisterWrites = false;           // every register write (viOut*, viMoveOut*) fails (VI_ERROR_IO)
    // Consulted for each message written: a value replaces the parser's reply (bytes
    // exactly as given, may be empty, any length, any bytes); nullopt = normal.
    std::function<std::optional<std::string>(const std::string& message)> replyOverride;
    bool failWrites = false;  // viWrite returns VI_ERROR_IO
    bool failReads = false;   // viRead returns VI_ERROR_IO
    bool failClear = false;   // viClear returns VI_ERROR_IO
    bool failClose = false;   // viClose of a session to it returns VI_ERROR_CLOSING_FAILED
};

// Failures of the chassis itself (resource manager, find, open).
struct ChassisFaults {
    bool failOpenDefaultRM = false;     // viOpenDefaultRM returns VI_ERROR_SYSTEM_ERROR
    std::optional<int> failFindNextAt;  // the n-th viFindNext of a list (1 = first): VI_ERROR_IO
    std::optional<ViUInt32> findCount;  // viFindRsrc reports this count, whatever it found
    bool endlessFindList = false;       // past its end a list starts again from its first name
    std::set<std::string> failOpen;     // viOpen of these resources (any case): VI_ERROR_IO
};

struct ScpiCommand;

// A generic message-based VXI device with the IEEE 488.2 status model and an SCPI
// parser. Subclasses add their own commands and registers.
class Instrument {
public:
    Instrument(int logicalAddress, int slot, int interfaceNumber, InterfaceKind kind, ViUInt16 manufacturerId,
               ViUInt16 modelCode, std::string identity);
    virtual ~Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    int logicalAddress() const { return logicalAddress_; }
    int slot() const { return slot_; }
    int interfaceNumber() const { return interfaceNumber_; }
    InterfaceKind interfaceKind() const { return kind_; }
    ViUInt16 manufacturerId() const { return manufacturerId_; }
    ViUInt16 modelCode() const { return modelCode_; }
    std::string resourceName() const;
    const std::string& identity() const { return identity_; }  // the *IDN? reply without "\n"
    Faults& faults() { return faults_; }
    const Faults& faults() const { return faults_; }

    // The word-serial side: one message in; the reply (if any) becomes pending.
    void receiveMessage(const std::string& message);
    bool replyPending() const { return !pendingReply_.empty(); }
    const std::string& pendingReply() const { return pendingReply_; }
    // Up to count bytes of the pending reply; with a termination character (0-255)
    // the part ends right after its first occurrence.
    std::string takeReply(size_t count, int terminationCharacter = -1);
    void clearIo();  // device clear: pending input and output are dropped

    // A fixed answer: a message equal to `query` (any case, without its trailing
    // white space) gets `reply` and "\n" (nothing for an empty reply) instead of
    // going to the parser.
    void addDialogue(std::string query, std::string reply);

    // What the parser would reply to `message` (several queries joined with ";",
    // ending "\n"), or "" for none. Runs the message against the state.
    std::string execute(const std::string& message);

    // The manufacturer and model names: the first two fields of the identity.
    std::string manufacturerName() const;
    std::string modelName() const;

    // Registers (16-bit words, big-endian as VXI has them); false = no such offset.
    virtual bool readRegister(ViBusAddress offset, ViUInt16* value);
    virtual bool writeRegister8(ViBusAddress offset, ViUInt8 value);
    virtual bool registerByteWritable(ViBusAddress offset) const;
    // Whether bytes first..end-1 reach the instrument's data registers (the ones the
    // failDataRegisterReads fault fails); a plain instrument has none.
    virtual bool touchesDataRegisters(ViBusAddress first, ViBusAddress end) const;
    // An access of 1, 2 or 4 bytes at a naturally aligned offset, made of word reads
    // and byte writes: 8 bits at an even offset are the word's high byte. A write
    // touches nothing unless every byte of it is writable.
    bool readRegisters(ViBusAddress offset, unsigned width, ViUInt32* value);
    bool writeRegisters(ViBusAddress offset, unsigned width, ViUInt32 value);
    ViUInt16 responseRegister() const;

    // The word-serial Trigger command (viAssertTrigger).
    virtual void trigger() { ++triggerCount_; }
    int triggerCount() const { return triggerCount_; }

    // Service requests: the status byte's request-service bit is set when MSS
    // rises and cleared by a serial poll or when MSS falls (IEEE 488.2).
    // True when this call saw MSS rise: a service request to signal.
    bool updateServiceRequest();
    // The status byte as a serial poll reads it: bit 6 is RQS, then cleared.
    uint8_t serialPoll();

    // Status model.
    void queueError(int code);
    std::vector<int> errorQueue() const;  // oldest first
    uint8_t statusByte() const;
    uint8_t eventStatusRegister() const { return esr_; }
    uint8_t eventStatusEnable() const { return ese_; }
    uint8_t serviceRequestEnable() const { return sre_; }
    uint16_t operationCondition() const { return operationCondition_; }
    uint16_t operationEnable() const { return operationEnable_; }
    void setOperationCondition(uint16_t bits) { operationCondition_ = bits; }

    // The SCPI text of an error number; numbers outside the table get the text of their range.
    static const char* errorText(int code);

protected:
    // The instrument's own commands beyond the common ones; rows as in the command table.
    void addCommands(const std::vector<ScpiCommand>& commands);
    virtual void resetSettings() {}
    virtual void messageExecuted() {}  // after each message received

private:
    std::vector<ScpiCommand> commonCommands();
    int logicalAddress_, slot_, interfaceNumber_;
    InterfaceKind kind_;
    ViUInt16 manufacturerId_, modelCode_;
    std::string identity_;
    Faults faults_;
    std::string pendingReply_;
    std::vector<int> errors_;
    uint8_t esr_ = 0;     // the power-on event is taken as already cleared
    uint8_t ese_ = 0xFF;  // every event reaches the status byte's ESB from power on
    uint8_t sre_ = 0;
    uint16_t operationCondition_ = 0, operationEnable_ = 0;
    std::vector<ScpiCommand> commands_;
    std::vector<std::pair<std::string, std::string>> dialogues_;  // lower-case query, reply
    int triggerCount_ = 0;
    bool masterSummary_ = false;      // MSS when last looked at
    bool requestingService_ = false;  // RQS
};

// A pattern driven onto an input port from outside, stepping once per period of
// the simulator's clock (qdclock). Nothing runs in the background: the byte is
// worked out from the clock whenever the port is read.
enum class StimulusPattern { Counter, WalkingOne, Square, Sequence };

struct StimulusPatternName {
    const char* name;
    StimulusPattern pattern;
};
// The names of the chassis description: "counter", "walking-one", "square", "sequence".
inline constexpr StimulusPatternName kStimulusPatternNames[] = {
    {"counter", StimulusPattern::Counter},
    {"walking-one", StimulusPattern::WalkingOne},
    {"square", StimulusPattern::Square},
    {"sequence", StimulusPattern::Sequence},
};

struct Stimulus {
    StimulusPattern pattern = StimulusPattern::Counter;
    long long periodMs = 1;       // at least 1
    std::vector<uint8_t> values;  // the bytes of a sequence, in order (not empty)
};

// The byte `stimulus` drives after `steps` whole periods: a counter counts up
// from 0, a walking one starts at bit 0, a square wave starts at 0x00, a sequence
// at its first byte; all repeat.
uint8_t stimulusValue(const Stimulus& stimulus, long long steps);

class Behaviour;

class Qd7210r : public Instrument {
public:
    // `furtherSettings`: rows beyond the module's table, kept and answered as its own are.
    Qd7210r(int logicalAddress, int slot, int interfaceNumber, InterfaceKind kind,
            const std::string& serial = "0000000", SettingRows furtherSettings = {});
    ~Qd7210r() override;

    ModuleState& state() { return state_; }
    const ModuleState& state() const { return state_; }
    void setInputPins(int port, uint8_t value);  // what the outside world drives on a port
    uint8_t inputPins(int port) const;           // the device's byte, else the wiring's or the pins
    uint8_t outputLatch(int port) const;         // last byte written to an output port
    void setOvercurrent(uint8_t bits);
    uint8_t overcurrent() const;  // the over-current sense bits now
    // The harness: reading inputPort returns outputLatch(outputPort).
    void connectLoopback(int outputPort, int inputPort);
    // From now on the pins of `port` follow the stimulus (a loopback onto the same
    // port wins). Every stimulus of the module counts its steps from the time the
    // first one was set, so the stimuli of one chassis file, set one after the
    // other, step together as the two bytes of one data register do.
    void setStimulus(int port, Stimulus stimulus);
    const std::map<int, Stimulus>& stimuli() const { return stimuli_; }
    // Over-current rule of the default harness: an output port latched at 0xFF sets
    // the bit of its number (a port driven all high into the loopback draws too much).
    void setOvercurrentFromFullOutputs(bool on) { overcurrentFromFullOutputs_ = on; }

    // The device under test wired to the ports (sim/behaviour.h), or none. Reading an
    // input port asks it first (its input function, then what it set with set_input),
    // then the wiring; it hears of every change of the bytes the outputs drive.
    void attachBehaviour(std::unique_ptr<Behaviour> behaviour);
    Behaviour* behaviour() const { return behaviour_.get(); }
    // What the device drives onto an input port; nullopt leaves the port to the wiring.
    void setDeviceInput(int port, std::optional<uint8_t> value);
    void behaviourSwitchedOff();  // its inputs go back to the wiring
    // The byte an output port drives onto its lines; nullopt while it is an input.
    std::optional<uint8_t> drivenByte(int port) const;
    // A pulse on TTL trigger line `line` from outside: taken (and counted) when the
    // trigger input is on and listens to that line.
    bool pulseTriggerIn(int line);
    int triggersIn() const { return triggersIn_; }
    // A test harness holding an input port at `byte` until released (nullopt): above
    // the device and the wiring.
    void forceInput(int port, std::optional<uint8_t> byte);
    std::optional<uint8_t> forcedInput(int port) const;
    // Called with each change of a driven byte, after the device has heard of it.
    void setOutputObserver(std::function<void(int port, std::optional<uint8_t> byte)> observer);

    bool readRegister(ViBusAddress offset, ViUInt16* value) override;
    bool writeRegister8(ViBusAddress offset, ViUInt8 value) override;
    bool registerByteWritable(ViBusAddress offset) const override;
    bool touchesDataRegisters(ViBusAddress first, ViBusAddress end) const override;

protected:
    void resetSettings() override;
    void messageExecuted() override { reportDrivenBytes(); }

private:
    std::vector<ScpiCommand> moduleCommands();  // bound to state_
    uint8_t portValue(int port) const;
    // Tells the device of each output byte that changed since it last heard.
    void reportDrivenBytes();
    void runTriggerSequence();
    ModuleState state_;
    uint8_t pins_[kPortCount] = {};
    uint8_t latches_[kPortCount] = {};
    std::map<int, int> loopbackSourceOf_;        // input port -> output port
    std::map<int, Stimulus> stimuli_;            // port -> pattern
    std::optional<long long> stimulusOriginUs_;  // clock time of every stimulus's step 0
    uint8_t overcurrentBits_ = 0;
    bool overcurrentFromFullOutputs_ = false;
    std::unique_ptr<Behaviour> behaviour_;
    std::optional<uint8_t> deviceInputs_[kPortCount];
    std::optional<uint8_t> reportedDriven_[kPortCount];
    std::optional<uint8_t> forcedInputs_[kPortCount];
    std::function<void(int, std::optional<uint8_t>)> outputObserver_;
    int triggersIn_ = 0;
};

// What a test harness sees of a module's lines.
struct PortLines {
    std::string resource;  // as the chassis names the module
    bool output[kPortCount] = {};
    uint8_t latch[kPortCount] = {};             // what an output drives
    std::optional<uint8_t> forced[kPortCount];  // inputs held by the harness
};

// A change of the byte an output port drives.
struct OutputChange {
    std::string resource;
    int port = 0;
    std::optional<uint8_t> byte;  // nullopt: the port stopped driving (turned to an input)
    long long timeUs = 0;         // the simulator's clock, microseconds since the chassis was made
};

// Thread safety: one lock guards everything the chassis holds (the instruments'
// state, the object map, the handle counter, the traffic record), so any number of
// client threads may call in. The pattern, the same for every VISA operation:
//     ViStatus Chassis::write(...)
//     {
//         const Guard guard = lockChassis();
//         ... only the unlocked private helpers (findObject, sessionInstrument, record) ...
//     }
// One operation is one atomic step; the lock is never held between operations (the
// driver's waits and sleeps happen between them, in the driver). An operation that
// waits (viLock, viWaitOnEvent) takes the lock for each attempt, never across the
// sleep between attempts, so that another thread can release what it waits for. The public
// accessors that return copies lock as well; those returning references (traffic(),
// an instrument's faults() and state()) are for a test's own thread while no other
// thread calls in.
// An attribute's value as the simulator answers it, written in its descriptor's width.
struct AttributeValue {
    long long number;
    std::string text;
};

class Chassis : public visa::Backend {
public:
    Chassis();
    ~Chassis() override;

    // The attributes the simulated library answers, each with a descriptor
    // (visa_names.h) that gives its type, width, access and states.
    static constexpr unsigned kAnsweredByResourceManager = 1, kAnsweredBySession = 2, kAnsweredByEvent = 4;
    struct AnsweredAttribute {
        ViAttr attribute;
        unsigned objects;    // kAnsweredBy* bits
        const char* answer;  // what the simulator answers, in words
        bool writable;
    };
    static std::vector<AnsweredAttribute> answeredAttributes();

    // An empty serial number gives one made from the address ("QD100240" at LA 24).
    Qd7210r& addModule(int logicalAddress, int slot, int interfaceNumber = 0,
                       InterfaceKind kind = InterfaceKind::Vxi, std::string serial = {});
    // An empty identity gives the default instrument of another maker's one.
    Instrument& addForeignInstrument(int logicalAddress, int slot, int interfaceNumber = 0,
                                     InterfaceKind kind = InterfaceKind::Vxi,
                                     ViUInt16 manufacturerId = kForeignManufacturerId,
                                     ViUInt16 modelCode = kForeignModelCode, std::string identity = {});
    std::vector<Instrument*> instruments() const;  // in order of addition
    Instrument* instrumentOfSession(ViSession session) const;

    // Served by qdioserver, other clients can end a wait: an infinite viRead,
    // viWaitOnEvent or viLock then waits until the reply, the event or the release
    // comes, and a finite one up to its timeout, in real time. In process (the
    // default) a wait that nothing could end answers at once, on the simulator's clock.
    void setServed(bool served) { served_ = served; }
    bool served() const { return served_; }
    // Only viRead, viWaitOnEvent and viLock ever wait; every other operation
    // answers at once.
    bool mayWait(const char* viName) const override;
    // Served, a viRead that finds no reply answers kWouldWait on a thread that
    // refuses waits.
    bool refusesWaits(const char* viName) const override;

    // Instrument sessions + resource managers + find lists open now.
    int openSessionCount() const;
    // Sessions waiting in viLock for the lock of `session`'s instrument, in their turn.
    int lockWaiterCount(ViSession session) const;
    ChassisFaults& chassisFaults() { return chassisFaults_; }
    // "A session closed underneath": the handle stops being valid without the owner knowing.
    void closeSessionBehindDriver(ViSession session);

    // The most recent entries, at most trafficLimit() of them: a long run of the
    // panel on the simulated chassis must not grow without bound.
    const std::deque<TrafficEntry>& traffic() const { return traffic_; }
    void clearTraffic();
    std::size_t trafficLimit() const { return trafficLimit_; }
    void setTrafficLimit(std::size_t limit);
    std::vector<std::string> messages() const;  // text of every viWrite, in order
    std::vector<std::string> messages(ViSession session) const;
    std::vector<TrafficEntry> registerAccesses(bool includeResponseRegister = false) const;

    // For test harnesses (qdioserver's control service), in chassis_control.cpp.
    // The module named `resource` (as VISA names it, any case); false when there is none.
    bool portLines(const std::string& resource, PortLines* lines) const;
    bool forceInput(const std::string& resource, int port, std::optional<uint8_t> byte);
    // `watcher` hears every output change of every module, under the chassis's lock
    // (it must be quick and must not call the chassis). Returns its id.
    using OutputWatcher = std::function<void(const OutputChange&)>;
    int watchOutputs(OutputWatcher watcher);
    void unwatchOutputs(int id);
    // The description the chassis was made from (its file, or the built-in text).
    void setDescription(std::string text, std::string sourceName, std::string baseDirectory, bool fromFile);
    // The module rebuilt as the description has it (settings, latches, wiring, a fresh
    // script), its sessions and locks kept. False with `error` set.
    bool resetModule(const std::string& resource, std::string* error);
    // The description read again (its file anew): every instrument rebuilt, sessions
    // to one the file no longer has closed. A bad file changes nothing.
    bool reload(std::string* error);

    // Every VISA entry point of the list, in chassis.cpp.
#define QD_SIM_OVERRIDE(viName, method, need, wire, ...) ViStatus method(QD_VISA_PARAMETERS(__VA_ARGS__)) override;
    QD_VISA_FUNCTIONS(QD_SIM_OVERRIDE)
#undef QD_SIM_OVERRIDE

private:
    // Recursive: a fault hook a test installs (a reply override) may ask the
    // chassis about itself from inside an operation.
    // Served, every operation's end may let a waiting one go on: the guard wakes the
    // waiters when it lets the chassis go.
    class Guard {
    public:
        explicit Guard(const Chassis& chassis) : chassis_(chassis), lock_(chassis.mutex_) {}
        ~Guard()
        {
            lock_.unlock();
            // Only when someone waits: notifying takes the condition's own lock, a
            // second lock every client's every call would otherwise contend for.
            if (chassis_.served_ && chassis_.waiters_.load() > 0) chassis_.changed_.notify_all();
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        std::unique_lock<std::recursive_mutex>& lock() const { return lock_; }

    private:
        const Chassis& chassis_;
        mutable std::unique_lock<std::recursive_mutex> lock_;
    };
    Guard lockChassis() const { return Guard(*this); }
    // Served: waits, the chassis let go meanwhile, until another operation ends or
    // `timeoutMs` from `started` have passed (false then).
    bool waitForChange(const Guard& guard, std::chrono::steady_clock::time_point started, ViUInt32 timeoutMs) const;
    // Runs `attempt` (with the chassis locked) until it no longer asks to wait or the
    // timeout passed. In process an infinite wait answers VI_ERROR_TMO at once;
    // served it waits for another client.
    ViStatus waitUntil(ViUInt32 timeoutMs, const std::function<ViStatus(bool* mustWait)>& attempt);

    struct Object;
    Object* findObject(ViObject handle, int kindMask) const;
    Instrument* sessionInstrument(ViSession session) const;
    // True when another session's lock bars `session` from I/O on its instrument.
    bool lockedAgainst(const Object& session) const;
    ViAccessMode lockState(const Instrument* instrument) const;
    std::string sharedKey(const Instrument* instrument) const;  // "" when none is held
    // One attempt; *mustWait when another session's lock stands in the way.
    ViStatus tryLock(ViSession session, ViAccessMode type, const char* requestedKey, char* accessKey, bool* mustWait);
    // Waiters for an instrument's lock take it in the order they asked.
    bool lockTurnOf(ViSession session, const Object& found);
    void leaveLockQueue(ViSession session);
    ViStatus tryTakeEvent(ViSession session, ViUInt32 type, ViUInt32* receivedType, ViObject* event, bool* mustWait);
    // Queues a service request event on the sessions that asked for one, when MSS rose.
    void signalServiceRequest(Instrument& instrument);
    template <typename Element>
    ViStatus moveIn(TrafficEntry::Kind kind, ViSession session, ViUInt16 space, ViBusAddress offset,
                    ViBusSize length, Element* buffer);
    template <typename Element>
    ViStatus moveOut(TrafficEntry::Kind kind, ViSession session, ViUInt16 space, ViBusAddress offset,
                     ViBusSize length, const Element* buffer);
    // The checks every register access makes before it touches the instrument.
    ViStatus checkRegisterAccess(ViSession session, ViUInt16 space, ViBusAddress offset, unsigned width,
                                 ViBusSize length, bool write, Object** sessionObject);
    void eraseWithOwned(ViObject handle);
    // One attribute the simulator answers (chassis_attributes.cpp): the objects that
    // answer it, its value, and for a writable one what a new value does.
    struct AttributeRow {
        ViAttr attribute;
        unsigned objects;  // kAnsweredBy* bits
        const char* answer;
        AttributeValue (*get)(const Chassis&, const Object&);
        ViStatus (*set)(Object&, ViAttrState);  // nullptr: read only
    };
    static const std::vector<AttributeRow>& attributeRows();
    static const AttributeRow* attributeRowFor(const Object& object, ViAttr attribute);
    ViStatus getObjectAttribute(const Object& object, ViAttr attribute, void* value) const;
    ViStatus setObjectAttribute(Object& object, ViAttr attribute, ViAttrState value);
    void record(TrafficEntry entry);
    // Records the entry with its outcome and returns that outcome.
    ViStatus recordOutcome(TrafficEntry& entry, ViStatus status);
    // Takes the place of `old` (nullptr: added) by `fresh`, sessions following it.
    void adopt(Instrument* old, std::unique_ptr<Instrument> fresh);
    void retarget(Instrument* old, Instrument* now);
    void observe(Instrument& instrument);
    Qd7210r* findModule(const std::string& resource) const;
    std::vector<std::unique_ptr<Instrument>> instruments_;
    // Instruments replaced by a reset or a reload: kept, since a wait in progress may
    // still hold one.
    std::vector<std::unique_ptr<Instrument>> retired_;
    std::map<int, OutputWatcher> outputWatchers_;
    int nextWatcher_ = 1;
    long long startUs_ = 0;
    struct Description {
        std::string text, sourceName, baseDirectory;
        bool fromFile = false;
    } description_;
    std::map<ViObject, std::unique_ptr<Object>> objects_;
    ViObject nextHandle_ = 0x100;
    ChassisFaults chassisFaults_;
    std::deque<TrafficEntry> traffic_;
    std::size_t trafficLimit_ = 100'000;
    std::map<const Instrument*, std::string> sharedKeys_;            // valid while a session holds it
    std::map<const Instrument*, std::deque<ViSession>> lockQueues_;  // sessions waiting in viLock
    unsigned nextKey_ = 1;
    mutable std::recursive_mutex mutex_;
    std::atomic<bool> served_{false};
    mutable std::condition_variable_any changed_;
    // Threads in waitForChange: changed with the chassis locked, read after a guard
    // let it go, so that a waiter that began before an operation is always woken by it.
    mutable std::atomic<int> waiters_{0};
};

// VISA's resource pattern match: ? any one char, * any run, [..] a class, whole
// string, case-insensitive. False also for a malformed pattern.
bool matchesResourcePattern(const std::string& pattern, const std::string& name);
bool isValidResourcePattern(const std::string& pattern);

// The status text VISA gives, or nullptr for a code it does not know.
const char* visaStatusText(ViStatus status);

// What the resource manager says of the library: VI_ATTR_RSRC_MANF_NAME,
// VI_ATTR_RSRC_IMPL_VERSION (this project's version) and VI_ATTR_RSRC_SPEC_VERSION.
extern const char kLibraryManufacturerName[];
ViUInt32 libraryImplementationVersion();
inline constexpr ViUInt32 kVisaStandardVersion = 0x00500800;  // VISA 5.8

// Default chassis (for the panel's --simulate and the loadable library), described
// by sim/default-chassis.json: VXI0 with a foreign instrument at LA 8 slot 2,
// QD7210R at LA 24 slot 3 and at LA 32 slot 5, each module with loopback 0 -> 2,
// 1 -> 3; the module at 32 has a counter on port 4 and a walking one on port 5.
std::unique_ptr<Chassis> makeDefaultChassis();
// The text of that description.
const char* defaultChassisDescription();

// A chassis from its JSON description (the format of sim/README.md). On any fault
// returns nullptr and sets `error` to one line naming the source, the line where
// known, and the field: nothing of a half-read description is used. Behaviour
// scripts are found relative to `baseDirectory` ("": the current directory); with
// `onlyScriptOf` only that module's script is loaded (the others get none).
std::unique_ptr<Chassis> parseChassisDescription(const std::string& text, const std::string& sourceName,
                                                 std::string* error, const std::string& baseDirectory = {},
                                                 const std::string& onlyScriptOf = {});
std::unique_ptr<Chassis> loadChassisFile(const std::string& path, std::string* error);

}  // namespace sim
