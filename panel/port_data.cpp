// SPDX-License-Identifier: MIT
// The main panel's data path: the LED patterns of the output ports go to the module,
// the input ports and the over-current bits come back onto the LEDs. The module's
// own answer decides each port's direction, never what the panel shows.
#include <cstdio>

#include "port_direction.h"
#include "qdiopanel.h"
#include "toolkit.h"

namespace {

// Both commands walk the ports in order, ask queryPortDirection about each, skip those pointing
// the other way and transfer one byte through slowCall. The first failure shows an error and ends
// the command, so ports handled before it keep their new state.
constexpr int kOutputPort = QDIO_PORT_OUTPUT;
constexpr int kInputPort = QDIO_PORT_INPUT;

// Packs a row into a byte with LED n as bit n: LEDs 0 and 3 lit give 0x01 | 0x08 = 0x09.
ViInt16 byteOfLeds(int panel, int group)
{
    ViInt16 byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
        int lit = 0;
        GetCtrlVal(panel, kLedIds[group][bit], &lit);
        byte = static_cast<ViInt16>(byte | ((lit & 1) << bit));
    }
    return byte;
}

void showByteOnLeds(int panel, int group, ViInt16 data)
{
    // ViInt16 is signed, so the mask drops any sign extension: -1 becomes 0xFF and lights all
    // eight LEDs.
    const int byte = data & 0xFF;
    for (int bit = 0; bit < 8; ++bit) SetCtrlVal(panel, kLedIds[group][bit], (byte >> bit) & 1);
    showPortByte(group);
}

// The format must hold exactly one %d, which receives the port number.
void showPortError(const char* format, int port)
{
    char text[64];
    std::snprintf(text, sizeof text, format, port);
    showError(text);
}

}  // namespace

int WritePortApply(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    bool wroteAnyPort = false;
    for (int port = 0; port < kPortCount; ++port) {
        int direction = 0;
        if (queryPortDirection(port, &direction) < VI_SUCCESS) {
            showError("Error querying the port type");
            return 0;
        }
        // A reply that is neither 1 nor 0 matches neither command, so such a port is skipped by
        // both.
        if (direction != kOutputPort) continue;
        const ViSession vi = instrHndl;
        const ViInt16 byte = byteOfLeds(panel, port);
        const ViStatus status = slowCall([=] { return qdio_sourceData(vi, static_cast<ViInt16>(port), byte); });
        setError(status);
        // VISA warnings are positive and count as success; only negative statuses stop the loop.
        if (status < VI_SUCCESS) {
            showPortError("Error writing to Port %d", port);
            return 0;
        }
        wroteAnyPort = true;
    }
    if (!wroteAnyPort) showError("No output ports have been defined");
    return 0;
}

int ReadPortApply(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    bool readAnyPort = false;
    for (int port = 0; port < kPortCount; ++port) {
        int direction = 0;
        if (queryPortDirection(port, &direction) < VI_SUCCESS) {
            showError("Error querying the port type");
            return 0;
        }
        if (direction != kInputPort) continue;
        ViInt16 data = 0;
        const ViSession vi = instrHndl;
        // Capturing data by reference works because slowCall hands back the status only after the
        // call has run.
        const ViStatus status = slowCall([&] { return qdio_readInstrument(vi, static_cast<ViInt16>(port), &data); });
        setError(status);
        if (status < VI_SUCCESS) {
            showPortError("Error reading from Port %d", port);
            return 0;
        }
        showByteOnLeds(panel, port, data);
        readAnyPort = true;
    }
    // Does not return: the over-current row is refreshed even when no port is an input.
    if (!readAnyPort) showError("No input ports have been defined");

    ViInt16 overcurrent = 0;
    const ViStatus status = qdio_readOvercurrent(instrHndl, &overcurrent);
    if (!reportCall(status, "Error reading Over current")) return 0;
    showByteOnLeds(panel, kOvercurrentGroup, overcurrent);
    return 0;
}
