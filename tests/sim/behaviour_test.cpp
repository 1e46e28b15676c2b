// SPDX-License-Identifier: MIT
// Behaviour scripts: the callbacks and functions a script has, on the virtual
// clock; the sandbox; the limits, which the script's own pcall cannot catch; load
// failures making the chassis description bad.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "behaviour.h"
#include "chassis.h"
#include "clock.h"
#include "trace.h"
#include "clock_in_use.h"

namespace {

// The byte offset a write of `port` goes to (the odd port is the even byte).
ViBusAddress writeOffset(int port) { return static_cast<ViBusAddress>(port % 2 ? 0x20 + port - 1 : 0x21 + port); }

// One module with no chassis around it, and a script attached to it by load(). The tests work it
// from outside, with SCPI messages through ask() and register writes through drive(), and see what
// the script did mostly from the messages it logged. The clock is declared before clockInUse,
// which takes its address, and both before the module, so they are in place when it is built and
// go after it.
struct BehaviourTest : ::testing::Test {
    qdclock::VirtualClock clock;
    testsupport::ClockInUse clockInUse{&clock};
    sim::Qd7210r module{24, 3, 0, sim::InterfaceKind::Vxi, "QD100240"};

    // Loads `source` as the module's script; "" when it loaded, else the error.
    std::string load(const std::string& source, const std::string& settings = "{}", sim::BehaviourLimits limits = {})
    {
        // The error stays empty on success, so a test compares the result with "" before it goes
        // on. The script is attached only if it loaded; script() dereferences what the module
        // holds, so it must not be called after a failed load.
        std::string error;
        auto behaviour = sim::Behaviour::load(module, "t.lua", source, settings, limits, &error);
        if (behaviour) module.attachBehaviour(std::move(behaviour));
        return error;
    }
    sim::Behaviour& script() { return *module.behaviour(); }
    std::string ask(const std::string& message)
    {
        // Commands without a reply go through here too, with the result ignored; a query's reply
        // is taken up to the 1024 asked for.
        module.receiveMessage(message);
        return module.takeReply(1024);
    }
    // Turning a port into an output makes it drive its latch (0 after a reset).
    void makeOutput(int port) { ask("SOUR:DATA:ENAB " + std::to_string(port) + ",ON"); }
    void drive(int port, uint8_t byte)
    {
        // A port that drives nothing is made an output first, so a script then hears two changes:
        // the latch, 0 after a reset, and then the byte. A failed ASSERT in here leaves only this
        // helper; the test that called it goes on.
        if (!module.drivenByte(port)) makeOutput(port);
        ASSERT_TRUE(module.writeRegister8(writeOffset(port), byte));
    }
    // back() needs at least one message, so a script that has logged nothing gives an empty
    // string.
    std::string lastMessage() { return script().messages().empty() ? "" : script().messages().back(); }
};

// The script logs each callback with its arguments, so the message count tells whether a callback
// ran and the last message what it was given. The count stands at 1 after makeOutput, at 2 after
// the byte 0x5A (90 in the log) and at 3 after the port is turned back to an input.
TEST_F(BehaviourTest, CallbacksHearTheOutputsTheTriggerAndTheReset)
{
    ASSERT_EQ(load(R"(
        function on_output(port, byte, t) log(string.format("out %d %s %d", port, tostring(byte), t)) end
        function on_trigger(line, t) log(string.format("trigger %d %d", line, t)) end
        function on_reset() log("reset " .. tostring(output(0))) end
    )"),
              "");
    clock.advanceMicroseconds(1500);
    makeOutput(0);
    EXPECT_EQ(lastMessage(), "t.lua: out 0 0 1500") << "an output drives its latch from the start";
    drive(0, 0x5A);
    EXPECT_EQ(lastMessage(), "t.lua: out 0 90 1500");
    ASSERT_TRUE(module.writeRegister8(writeOffset(0), 0x5A));
    EXPECT_EQ(script().messages().size(), 2u) << "the same byte again is no change";
    // The register is written directly, as drive() would first make port 3 an output.
    ASSERT_TRUE(module.writeRegister8(writeOffset(3), 0x11));
    EXPECT_EQ(script().messages().size(), 2u) << "an input port drives nothing";
    ask("SOUR:DATA:ENAB 0,OFF");
    EXPECT_EQ(lastMessage(), "t.lua: out 0 nil 1500") << "an output turned to an input stops driving";

    ask("TRIG:SEQ:IMM");
    EXPECT_EQ(script().messages().size(), 3u) << "the trigger output is off";
    ask("OUT:TTLT:STATE ON;:OUT:TTLT 6;:OUT:TTLT:SOUR IMM");
    // The clock moves only when told to, so the trigger's time is exactly 1500 + 500 = 2000.
    clock.advanceMicroseconds(500);
    ask("TRIG:SEQ:IMM");
    EXPECT_EQ(lastMessage(), "t.lua: trigger 6 2000");
    ask("OUT:TTLT:SOUR EXT 2;:TRIG:SEQ:IMM");
    EXPECT_EQ(lastMessage(), "t.lua: trigger 6 2000") << "another source drives the line";

    drive(1, 0xFF);
    ask("*RST");
    const auto& messages = script().messages();
    // The size is checked first because size() - 2 is unsigned and would wrap on a shorter list.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[messages.size() - 2], "t.lua: reset nil") << "on_reset sees the reset module";
    EXPECT_EQ(messages.back(), "t.lua: out 1 nil 2000") << "and the outputs it released are reported";
}

// Each port takes its byte from a different source: 2 from the loopback, 3 from set_input, 4 from
// input() and 5 from the pins. Where input() gives nil, the byte from set_input stands if there is
// one, and the wiring otherwise.
TEST_F(BehaviourTest, InputsComeFromTheScriptBeforeTheWiring)
{
    module.connectLoopback(0, 2);
    module.setInputPins(5, 0x55);
    ASSERT_EQ(load(R"(
        set_input(3, 0x33)
        function input(port, t)
          if port == 4 then return t // 1000 end  -- milliseconds since the script began
          if port == 5 then return nil end        -- the pins, as wired
        end
    )"),
              "");
    drive(0, 0xA5);
    EXPECT_EQ(module.inputPins(2), 0xA5) << "nil from input(): the loopback";
    EXPECT_EQ(module.inputPins(3), 0x33) << "set_input";
    EXPECT_EQ(module.inputPins(5), 0x55);
    // Lua's // rounds down, so 7300 // 1000 gives 7, the whole milliseconds passed.
    clock.advanceMicroseconds(7'300);
    EXPECT_EQ(module.inputPins(4), 7);
    ViUInt16 word = 0;
    // The word at 0x24 holds two ports, 4 in the low byte and 5 in the high one: 0x07 from input()
    // and 0x55 from the pins make 0x5507.
    ASSERT_TRUE(module.readRegister(0x24, &word));
    EXPECT_EQ(word, 0x5507) << "a register read asks the script for each port";
}

// The timers are set at time 0, so a is due at 1000 us, b and d at 2000. a itself sets c, which
// counts from a's own time: 1000 + 500 = 1500. b and d fall due together and run in the order they
// were set.
TEST_F(BehaviourTest, TimersRunInTheOrderOfTheirTimesOnTheSimulatorsClock)
{
    ASSERT_EQ(load(R"(
        local seen = {}
        function on_output(port, byte)
          if byte ~= 1 then return end
          after(2, function() seen[#seen + 1] = "b@" .. now_us() end)
          after(1, function()
            seen[#seen + 1] = "a@" .. now_us()
            after(0.5, function() seen[#seen + 1] = "c@" .. now_us() end)
          end)
          after(2, function() seen[#seen + 1] = "d@" .. now_us() end)
        end
        function input(port) log(table.concat(seen, " ")) end
    )"),
              "");
    // drive() makes the port an output first, and on_output hears byte 0; the script's check for 1
    // keeps that call from setting the timers as well.
    drive(0, 1);
    clock.advanceMicroseconds(1'200);
    // Asking for an input is what touches the module: the timers due by now run, and then input()
    // logs what they left in seen. At 1200 us that is only a.
    module.inputPins(2);
    EXPECT_EQ(lastMessage(), "t.lua: a@1000");
    // The clock jumps from 1200 to 11200 us, past the three remaining timers, and one touch runs
    // them all. c still reads 1500, neither 1700 nor 11200.
    clock.advanceMicroseconds(10'000);
    module.inputPins(2);
    EXPECT_EQ(lastMessage(), "t.lua: a@1000 c@1500 b@2000 d@2000")
        << "each timer sees its own time however late the module is next touched";
}

TEST_F(BehaviourTest, LogGoesToTheTraceAndTriggerPulsesReachTheTriggerInput)
{
    // The trace is shared by the whole process, so rows from before are cleared. It must be
    // started before the load, because print() is called while the script loads.
    visa::trace().clear();
    visa::trace().start();
    // on_output compares byte with 0, which would be an error on the nil of a released port, so
    // this test leaves port 0 an output to the end.
    ASSERT_EQ(load(R"(
        function on_output(port, byte) if byte > 0 then log("taken " .. tostring(pulse_trigger_in(byte))) end end
        print("loaded", 1, nil)
    )"),
              "");
    ask("INP:TTLT:STATE ON;:INP:TTLT 4");
    drive(0, 4);
    drive(0, 5);
    visa::trace().stop();
    EXPECT_EQ(module.triggersIn(), 1);
    std::vector<std::string> notes;
    // The script's rows are those whose function is "script", with the message in call; whatever
    // else was traced is passed over.
    for (const visa::TraceRow& row : visa::trace().rowsFrom(0))
        if (row.function == "script") notes.push_back(row.call);
    // print() joins its arguments with tabs, spells out nil and gets the same script name in front
    // as log().
    EXPECT_EQ(notes, (std::vector<std::string>{"t.lua: loaded\t1\tnil", "t.lua: taken true", "t.lua: taken false"}));
}

TEST_F(BehaviourTest, RandomNumbersFollowTheSeed)
{
    // Each draw loads the script anew on a module of its own, so no generator state carries over
    // from the draw before. The script logs while it loads, so its message is there without
    // attaching it or calling anything.
    auto draws = [&](const std::string& settings) {
        sim::Qd7210r other{32, 4, 0, sim::InterfaceKind::Vxi};
        std::string error;
        auto behaviour = sim::Behaviour::load(other, "r.lua",
                                              "log(math.random(1, 1000000) .. ' ' .. math.random(1, 1000000))",
                                              settings, {}, &error);
        // ASSERT cannot be used in a function that returns a value, so a failed load is reported
        // here and the return below gives "" instead of dereferencing null.
        EXPECT_TRUE(behaviour) << error;
        return behaviour ? behaviour->messages().back() : "";
    };
    EXPECT_EQ(draws("{}"), draws("{}")) << "a fixed default seed";
    EXPECT_EQ(draws(R"({"seed": 42})"), draws(R"({"seed": 42})"));
    // Two numbers of up to a million each are compared, so different seeds have next to no chance
    // of agreeing.
    EXPECT_NE(draws(R"({"seed": 42})"), draws(R"({"seed": 43})"));
}

TEST_F(BehaviourTest, SettingsArriveAsATable)
{
    // The script flattens the table into one line: the sorted keys, then one value of each kind.
    // Lua lists count from 1, so list[2] is 20, and math.type tells that 3 arrived as an integer
    // and not as 3.0.
    ASSERT_EQ(load(R"(
        local keys = {}
        for key in pairs(settings) do keys[#keys + 1] = key end
        table.sort(keys)  -- pairs has no fixed order
        log(table.concat(keys, ",") .. " " .. settings.list[2] .. " " .. settings.nested.text ..
            " " .. math.type(settings.whole) .. " " .. settings.half .. " " .. tostring(settings.flag))
    )",
                   R"({"whole": 3, "half": 0.5, "flag": false, "list": [10, 20], "nested": {"text": "a\"b\\c\n9"}})"),
              "");
    // The text is written in two kinds of escapes, JSON's in the settings and C++'s here. Both
    // stand for a, a quote, b, a backslash, c, a line break and 9.
    EXPECT_EQ(lastMessage(), "t.lua: flag,half,list,nested,whole 20 a\"b\\c\n9 integer 0.5 false");
}

// What a script cannot reach.
TEST_F(BehaviourTest, TheSandboxHasNoFilesProcessesDebugOrBytecode)
{
    // The list named absent gathers the names the script can still reach, so it must stay empty.
    // ("").dump asks for the same function by way of a string value, which finds its methods
    // through the string metatable.
    ASSERT_EQ(load(R"(
        local absent = {}
        for _, name in ipairs({"io", "os", "package", "debug", "require", "dofile", "loadfile"}) do
          if _G[name] ~= nil then absent[#absent + 1] = name end
        end
        if string.dump ~= nil or ("").dump ~= nil then absent[#absent + 1] = "string.dump" end
        log("present: " .. table.concat(absent, ","))
        local ok, err = load("\27LuaT\0\25\147\r\n\26\n\4\8\8")
        log("bytecode: " .. tostring(ok) .. " " .. tostring(err))
        local f = load("return 6 * 7", "text", "b")
        log("text with mode b: " .. f())
        log("gc: " .. select(2, pcall(function() setmetatable({}, {__gc = print}) end)))
    )"),
              "");
    const auto& messages = script().messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], "t.lua: present: ");
    // Lua's load() returns nil and the error text instead of raising the error, so the script goes
    // on to its next step.
    EXPECT_EQ(messages[1], "t.lua: bytecode: nil attempt to load a binary chunk (mode is 't')");
    EXPECT_EQ(messages[2], "t.lua: text with mode b: 42") << "the mode is always text";
    EXPECT_EQ(messages[3], "t.lua: gc: t.lua:12: setmetatable: __gc is not available to scripts");
}

struct LimitCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits. BacktrackingPattern is also looked up by name in the test.
    const char* name;
    const char* body;  // the body of input(3); line 4 of the script is its first line
    // The stop to expect, which also decides the CPU time allowed: 50 ms for a CpuTime case, 10 s
    // for the others.
    sim::BehaviourStop reason;
    const char* message;  // how the stop message starts
};

// BehaviourTest is already a ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class BehaviourLimitTest : public BehaviourTest, public ::testing::WithParamInterface<LimitCase> {};

// The script can be seen working before the stop and must be silent after it. Reading port 3 runs
// the case's body, which reaches its limit or makes an error; a pcall inside the body must not
// bring the script back. From then on the fixed wiring answers for the inputs.
TEST_P(BehaviourLimitTest, StopsTheScriptForGoodWhateverItCatches)
{
    const LimitCase& limit = GetParam();
#if defined(__SANITIZE_THREAD__)
    if (std::string(limit.name) == "BacktrackingPattern")
        GTEST_SKIP() << "ThreadSanitizer holds signals back while uninstrumented code runs";
#endif
    module.connectLoopback(0, 2);
    sim::BehaviourLimits limits;
    // These figures appear in the expected messages of the cases, 1u << 20 bytes as 1024 KiB and
    // the instructions as they stand, so both places change together.
    limits.memoryBytes = 1u << 20;
    limits.instructionsPerCall = 2'000'000;
    // Only the limit a case is about can stop it: a loaded machine or a sanitizer slows the others' cases.
    limits.cpuMillisecondsPerCall = limit.reason == sim::BehaviourStop::CpuTime ? 50 : 10'000;
    const std::string source = std::string(
                                   "set_input(2, 0xEE)\nfunction input(port)\nif port ~= 3 then return nil end\n") +
                               limit.body + "\nreturn 0x11\nend\nfunction on_output() log('still here') end\n";
    ASSERT_EQ(load(source, "{}", limits), "");
    EXPECT_EQ(module.inputPins(2), 0xEE) << "set_input drives the port until the script stops";
    // The loopback now carries 0x5A to port 2, hidden behind the 0xEE of set_input until the
    // script stops.
    drive(0, 0x5A);
    EXPECT_EQ(module.inputPins(3), 0) << "the call that reaches the limit gives no byte";
    EXPECT_FALSE(script().running());
    EXPECT_EQ(script().stopReason(), limit.reason);
    EXPECT_EQ(script().stopMessage().rfind(limit.message, 0), 0u) << script().stopMessage();
    EXPECT_EQ(lastMessage(), script().stopMessage() + "; the script is switched off");
    EXPECT_EQ(module.inputPins(2), 0x5A) << "the fixed wiring again";
    // Port 3 has no loopback and no pins set, so its wiring reads 0.
    EXPECT_EQ(module.inputPins(3), 0);
    // on_output would log 'still here' for this change if the script still ran, so an unchanged
    // last message shows that it was not called.
    drive(0, 0x6B);
    EXPECT_EQ(lastMessage(), script().stopMessage() + "; the script is switched off") << "nothing more runs";
    // Only the script is switched off; the module itself goes on answering.
    EXPECT_EQ(ask("*IDN?"), "QUADRA DYNAMICS,QD7210R,QD100240,A.01.02\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BehaviourLimitTest,
    ::testing::Values(
        LimitCase{"EndlessLoop", "while true do end", sim::BehaviourStop::Instructions,
                  "t.lua:4: the instruction limit (2000000 per call) is reached"},
        LimitCase{"EndlessLoopUnderPcall", "while true do pcall(function() while true do end end) end",
                  sim::BehaviourStop::Instructions, "t.lua:4: the instruction limit"},
        LimitCase{"LoopInAnErrorHandler",
                  "xpcall(error, function() while true do end end)\nwhile true do pcall(error) end",
                  sim::BehaviourStop::Instructions, "t.lua:4: the instruction limit"},
        LimitCase{"LoopInACoroutine",
                  "local co = coroutine.wrap(function() while true do end end)\nwhile true do pcall(co) end",
                  sim::BehaviourStop::Instructions, "t.lua:4: the instruction limit"},
        LimitCase{"GrowingTableUnderPcall", "local t = {}\nwhile true do pcall(function() t[#t + 1] = {} end) end",
                  sim::BehaviourStop::Memory, "t.lua:5: the memory limit (1024 KiB) is reached"},
        LimitCase{"OneHugeString", "local ok = pcall(string.rep, 'x', 1 << 24)\nwhile true do end",
                  sim::BehaviourStop::Memory, "t.lua:4: the memory limit (1024 KiB) is reached"},
        LimitCase{"LongCallsOfAFunctionInC", "while true do pcall(string.rep, 'x', 500000) end",
                  sim::BehaviourStop::CpuTime, "t.lua:4: the CPU time limit (50 ms per call) is reached"},
        LimitCase{"BacktrackingPattern", "pcall(string.find, string.rep('a', 40), string.rep('a*', 40) .. 'b')",
                  sim::BehaviourStop::CpuTime, "t.lua:4: the CPU time limit (50 ms per call) is reached"},
        LimitCase{"AnError", "local t = nil\nlocal x = t.field", sim::BehaviourStop::Error,
                  "t.lua:5: attempt to index a nil value (local 't')"},
        LimitCase{"NotAByte", "do return 256 end", sim::BehaviourStop::Error,
                  "t.lua: input(3) must give a byte (0 to 255) or nil, not 256"},
        LimitCase{"AnOutOfRangeArgument", "set_input(6, 1)", sim::BehaviourStop::Error,
                  "t.lua:4: set_input: port 6 is out of range (0 to 5)"}),
    [](const ::testing::TestParamInfo<LimitCase>& caseInfo) { return caseInfo.param.name; });

// A file in a folder of this process's own (tests run at once in processes of their own).
struct ScriptFile {
    std::string path;
    // folder() makes the folder on its first use, before the body below writes the file into it.
    ScriptFile(const std::string& name, const std::string& text) : path(folder() + name)
    {
        // The unnamed stream is closed at the end of the statement, so the file is complete before
        // anyone reads it.
        std::ofstream(path) << text;
    }
    // Each file goes with its object. The exit handler relies on this, as rmdir removes only an
    // empty folder.
    ~ScriptFile() { std::remove(path.c_str()); }
    static std::string folder()
    {
        // The initialiser of a static runs once, so the first call makes the folder and later ones
        // return the same path.
        static const std::string made = [] {
            std::string path = ::testing::TempDir() + "behaviour-" + std::to_string(getpid()) + "/";
            mkdir(path.c_str(), 0700);
            static char removed[512];  // outlives the strings, which are gone at exit
            std::snprintf(removed, sizeof removed, "%s", path.c_str());
            // atexit takes a plain function, so the lambda can capture nothing and reads the path
            // from the static array.
            std::atexit([] { rmdir(removed); });
            return path;
        }();
        return made;
    }
};

// Script and description are written to the same folder, because the description names the script
// by a relative path. Each case must give no chassis and an error that leads to the field it is
// about.
TEST_F(BehaviourTest, AScriptThatDoesNotLoadMakesTheChassisFileBad)
{
    struct Case {
        const char* script;
        const char* uutExtra;
        const char* expected;  // after "chassis.json:<line>: instruments[0].uut."
    };
    // The first four fail in the script itself: in compiling, in running or in the type of a
    // callback. The others have an empty script and fail on what the uut object says beside it.
    const Case cases[] = {
        {"x = = 1", "", "script: bad.lua:1: unexpected symbol near '='"},
        {"error('no good')", "", "script: bad.lua:1: no good"},
        {"while true do end", "", "script: bad.lua:1: the instruction limit (10000000 per call) is reached"},
        {"on_output = 5", "", "script: bad.lua: on_output must be a function, not a number value"},
        {"", R"(, "settings": {"seed": "x"})", "script: bad.lua: settings.seed must be an integer"},
        {"", R"(, "settings": [1])", "settings: must be an object, not a list"},
        {"", R"(, "memoryMiB": 0)", "memoryMiB: 0 is out of range (1 to 1024)"},
        {"", R"(, "limit": 1)", "limit: unknown field"},
    };
    for (const Case& c : cases) {
        ScriptFile script("bad.lua", c.script);
        // uutExtra goes right after the script's name, so it brings its own leading comma. The
        // closing }}]} ends the uut, the instrument, the list and the description.
        const std::string chassis = std::string(R"({"interfaces": [{"name": "VXI0"}], "instruments": [
            {"interface": "VXI0", "logicalAddress": 24, "model": "QD7210R",
             "uut": {"script": "bad.lua")") +
                                    c.uutExtra + "}}]}";
        ScriptFile file("chassis.json", chassis);
        std::string error;
        EXPECT_EQ(sim::loadChassisFile(file.path, &error), nullptr) << c.script;
        // 3 is the line of the description that uut stands on. No limits are set there, so the
        // endless loop runs into the default of 10000000 instructions.
        const std::string prefix = file.path + ":3: instruments[0].uut.";
        EXPECT_EQ(error, prefix + c.expected);
    }
    std::string error;
    ScriptFile file("chassis.json", R"({"interfaces": [{"name": "VXI0"}], "instruments": [
        {"interface": "VXI0", "logicalAddress": 24, "model": "QD7210R", "uut": {"script": "absent.lua"}}]})");
    EXPECT_EQ(sim::loadChassisFile(file.path, &error), nullptr);
    EXPECT_EQ(error, file.path + ":2: instruments[0].uut.script: " + ScriptFile::folder() +
                         "absent.lua: cannot read the file: No such file or directory");
}

}  // namespace
