// SPDX-License-Identifier: MIT
#include "writers.h"

#include <cstdio>
#include <ctime>

namespace capture {
namespace {

// VCD identifier codes are printable ASCII from '!'; 48 wires and 6 vectors fit
// in one character each.
char identifierOf(int index) { return static_cast<char>('!' + index); }

struct VcdWire {
    int port;
    int bit;  // -1: the port's 8-bit vector
    char identifier;
};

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
    return wire.bit < 0 ? before != after : ((before ^ after) >> wire.bit) & 1;
}

}  // namespace

void writeVcd(std::ostream& out, const Recording& recording, const VcdHeader& header, bool vectors)
{
    const std::vector<VcdWire> wires = vcdWires(recording, vectors);
    std::string text;
    text += "$date\n   " + header.date + "\n$end\n";
    text += "$version\n   " + header.version + "\n$end\n";
    if (!header.comment.empty()) text += "$comment\n   " + header.comment + "\n$end\n";
    text += "$timescale 1 us $end\n";
    int scopePort = -1;
    for (const VcdWire& wire : wires) {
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
    out << text;
    if (recording.empty()) return;

    text = "#0\n$dumpvars\n";
    for (const VcdWire& wire : wires) writeValue(text, wire, recording.change(0).ports[wire.port]);
    text += "$end\n";
    for (std::size_t index = 1; index < recording.changeCount(); ++index) {
        const Change& before = recording.change(index - 1);
        const Change& after = recording.change(index);
        text += '#' + std::to_string(after.time) + '\n';
        for (const VcdWire& wire : wires)
            if (changed(wire, before.ports[wire.port], after.ports[wire.port]))
                writeValue(text, wire, after.ports[wire.port]);
        if (text.size() > 1 << 16) {
            out << text;
            text.clear();
        }
    }
    if (recording.endTime() > recording.change(recording.changeCount() - 1).time)
        text += '#' + std::to_string(recording.endTime()) + '\n';
    out << text;
}

void writeCsv(std::ostream& out, const Recording& recording, CsvValues values)
{
    const char* valueFormat = values == CsvValues::Hex ? ",0x%02X" : ",%u";
    std::string text = "time_us";
    for (int port : recording.ports()) text += ",port" + std::to_string(port);
    text += '\n';
    const std::size_t changes = recording.changeCount();
    const bool endsLater = changes > 0 && recording.endTime() > recording.change(changes - 1).time;
    for (std::size_t row = 0; row < changes + (endsLater ? 1 : 0); ++row) {
        const Change& change = recording.change(row < changes ? row : changes - 1);
        text += std::to_string(row < changes ? change.time : recording.endTime());
        for (int port : recording.ports()) {
            char byte[8];
            std::snprintf(byte, sizeof byte, valueFormat, unsigned(change.ports[port]));
            text += byte;
        }
        text += '\n';
        if (text.size() > 1 << 16) {
            out << text;
            text.clear();
        }
    }
    out << text;
}

std::string vcdDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &local);
    return text;
}

}  // namespace capture
