// SPDX-License-Identifier: MIT
#include "writers.h"

#include <cstdio>
#include <ctime>

namespace capture {
namespace {

// VCD identifier codes are printable ASCII from '!'; 48 wires and 6 vectors fit
// in one character each.
char identifierOf(int index) { return static_cast<char>('!' + index); }

// One signal as the file declares it: `port` picks its byte in PortBytes, `bit` its place in that
// byte.
struct VcdWire {
    int port;
    int bit;  // -1: the port's 8-bit vector
    char identifier;
    std::size_t portIndex() const { return static_cast<std::size_t>(port); }
};

// Identifiers follow the position in the list, and the wires of one port stay together, which the
// header's scopes depend on. With ports 0 and 4 and vectors on, port 0 takes '!' to ')' and port 4
// starts at '*'.
std::vector<VcdWire> vcdWires(const Recording& recording, bool vectors)
{
    std::vector<VcdWire> wires;
    for (int port : recording.ports()) {
        for (int bit = 0; bit < kChannelsPerPort; ++bit)
            wires.push_back({port, bit, identifierOf(int(wires.size()))});
        if (vectors) wires.push_back({port, -1, identifierOf(int(wires.size()))});
    }
    return wires;
}

// For byte 0x3C, the wire of bit 2 with identifier '#' gives "1#", and a vector with identifier
// ')' gives "b00111100 )". VCD wants the space after a vector value and none after a single bit.
void writeValue(std::string& text, const VcdWire& wire, uint8_t byte)
{
    if (wire.bit >= 0) {
        text += char('0' + ((byte >> wire.bit) & 1));
    } else {
        text += 'b';
        for (int bit = kChannelsPerPort - 1; bit >= 0; --bit) text += char('0' + ((byte >> bit) & 1));
        text += ' ';
    }
    text += wire.identifier;
    text += '\n';
}

bool changed(const VcdWire& wire, uint8_t before, uint8_t after)
{
    // XOR leaves a 1 where the bytes differ: 0x3C to 0x3D changes bit 0 and the vector, but not
    // bit 3. The vector is handled first because its -1 is no valid shift count.
    return wire.bit < 0 ? before != after : ((before ^ after) >> wire.bit) & 1;
}

}  // namespace

namespace {

// Text goes out in pieces of about this size.
constexpr std::size_t kWriteBlock = 1 << 16;

// Progress is kept in next_ and the file's current values in written_, so each write() continues
// where the last one stopped. write(true) belongs once, at the very end: a second one could repeat
// the closing timestamp.
class VcdWriter final : public CaptureWriter {
public:
    VcdWriter(std::ostream& out, const Recording& recording, const VcdHeader& header, bool vectors)
        : out_(out), recording_(recording), wires_(vcdWires(recording, vectors))
    {
        std::string text;
        text += "$date\n   " + header.date + "\n$end\n";
        text += "$version\n   " + header.version + "\n$end\n";
        if (!header.comment.empty()) text += "$comment\n   " + header.comment + "\n$end\n";
        text += "$timescale 1 us $end\n";
        // -1 matches no port, so the first wire opens a scope without closing one before it.
        int scopePort = -1;
        for (const VcdWire& wire : wires_) {
            if (wire.port != scopePort) {
                if (scopePort >= 0) text += "$upscope $end\n";
                text += "$scope module port" + std::to_string(wire.port) + " $end\n";
                scopePort = wire.port;
            }
            if (wire.bit >= 0)
                text += std::string("$var wire 1 ") + wire.identifier + " ch" +
                        std::to_string(wire.port * kChannelsPerPort + wire.bit) + " $end\n";
            else
                text += std::string("$var wire 8 ") + wire.identifier + " port" + std::to_string(wire.port) +
                        " [7:0] $end\n";
        }
        if (scopePort >= 0) text += "$upscope $end\n";
        text += "$enddefinitions $end\n";
        out_ << text;
    }

    // The changes of one time are written as one: VCD has one timestamp per time,
    // and the last bytes of that microsecond are the ones that held. So only the
    // changes before the newest sample's time are settled; a later sample can still
    // join the newest time.
    void write(bool final) override
    {
        // Read before the count: a change added between the two reads then has a time at or after
        // endTime and is held back. The other way round, a newer endTime could settle a time whose
        // last change is not in the count yet.
        const long long endTime = recording_.endTime();
        std::size_t settled = recording_.changeCount();
        while (!final && settled > next_ && recording_.change(settled - 1).time >= endTime) --settled;
        std::string text;
        while (next_ < settled) {
            const long long time = recording_.change(next_).time;
            while (next_ + 1 < settled && recording_.change(next_ + 1).time == time) ++next_;
            // next_ now stands on the last change of this time: with changes at 10, 10 and 12, the
            // second one is written for 10 and the first is skipped.
            writeChange(text, time, recording_.change(next_++).ports);
            if (text.size() > kWriteBlock) {
                out_ << text;
                text.clear();
            }
        }
        // Compared with the time last written, not that of the last change, so a final change that
        // cancelled itself out still leaves an end timestamp. An empty recording gets none.
        if (final && settled > 0 && endTime > writtenTime_) text += '#' + std::to_string(endTime) + '\n';
        out_ << text;
    }

private:
    void writeChange(std::string& text, long long time, const PortBytes& ports)
    {
        // The first change gives every wire a value, since later ones are written only as
        // differences from written_.
        if (!started_) {
            text += "#" + std::to_string(time) + "\n$dumpvars\n";
            for (const VcdWire& wire : wires_) writeValue(text, wire, ports[wire.portIndex()]);
            text += "$end\n";
        } else {
            bool any = false;
            for (const VcdWire& wire : wires_)
                any = any || changed(wire, written_[wire.portIndex()], ports[wire.portIndex()]);
            if (!any) return;  // changed and back within the microsecond
            text += '#' + std::to_string(time) + '\n';
            for (const VcdWire& wire : wires_)
                if (changed(wire, written_[wire.portIndex()], ports[wire.portIndex()]))
                    writeValue(text, wire, ports[wire.portIndex()]);
        }
        // The early return above skips these updates, because nothing reached the file for that
        // time.
        started_ = true;
        written_ = ports;
        writtenTime_ = time;
    }

    std::ostream& out_;
    const Recording& recording_;
    const std::vector<VcdWire> wires_;
    std::size_t next_ = 0;  // the first change not written yet
    bool started_ = false;
    PortBytes written_{};  // the bytes as the file has them so far
    long long writtenTime_ = 0;
};

// Rows may share a time: two changes within one microsecond give two lines, where the VCD file
// keeps only the last.
class CsvWriter final : public CaptureWriter {
public:
    CsvWriter(std::ostream& out, const Recording& recording, CsvValues values)
        : out_(out), recording_(recording), valueFormat_(values == CsvValues::Hex ? ",0x%02X" : ",%u")
    {
        std::string text = "time_us";
        for (int port : recording.ports()) text += ",port" + std::to_string(port);
        text += '\n';
        out_ << text;
    }

    // Every change is a line of its own, so every change is settled; the end adds
    // a line at the time of the last sample.
    void write(bool final) override
    {
        const long long endTime = recording_.endTime();
        const std::size_t changes = recording_.changeCount();
        std::string text;
        for (; next_ < changes; ++next_) {
            const Change& change = recording_.change(next_);
            writeRow(text, change.time, change);
            if (text.size() > kWriteBlock) {
                out_ << text;
                text.clear();
            }
        }
        // When the last sample has the same time as the last change, that change's own row already
        // marks the end.
        if (final && changes > 0 && endTime > recording_.change(changes - 1).time)
            writeRow(text, endTime, recording_.change(changes - 1));
        out_ << text;
    }

private:
    void writeRow(std::string& text, long long time, const Change& change) const
    {
        text += std::to_string(time);
        for (int port : recording_.ports()) {
            // The longest cell, ",0xFF", needs five characters and the terminator.
            char byte[8];
            std::snprintf(byte, sizeof byte, valueFormat_, unsigned(change.ports[static_cast<std::size_t>(port)]));
            text += byte;
        }
        text += '\n';
    }

    std::ostream& out_;
    const Recording& recording_;
    const char* valueFormat_;
    std::size_t next_ = 0;
};

}  // namespace

std::unique_ptr<CaptureWriter> makeVcdWriter(std::ostream& out, const Recording& recording, const VcdHeader& header,
                                             bool vectors)
{
    return std::make_unique<VcdWriter>(out, recording, header, vectors);
}

std::unique_ptr<CaptureWriter> makeCsvWriter(std::ostream& out, const Recording& recording, CsvValues values)
{
    return std::make_unique<CsvWriter>(out, recording, values);
}

void writeVcd(std::ostream& out, const Recording& recording, const VcdHeader& header, bool vectors)
{
    // A single final write settles every change at once, so the recording must be finished by now.
    makeVcdWriter(out, recording, header, vectors)->write(true);
}

void writeCsv(std::ostream& out, const Recording& recording, CsvValues values)
{
    makeCsvWriter(out, recording, values)->write(true);
}

std::string vcdDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct, so calls from several threads do not share a result
    // buffer.
    localtime_r(&now, &local);
    char text[64];
    // The day and month names follow the program's C locale, and are English in the default "C"
    // locale.
    std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &local);
    return text;
}

}  // namespace capture
