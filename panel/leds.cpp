// SPDX-License-Identifier: MIT
// The main panel's LED grid, one row of eight at a time: rows 0-5 are the ports'
// data LEDs, row 6 the over-current LEDs. Within a row the ids descend as the bit
// number rises, so bit 0 is the highest id of its row.
#include <cctype>
#include <cstdio>
#include <string>

#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "toolkit.h"

namespace {

bool isGroup(int group) { return group >= 0 && group < kLedGroupCount; }

// Each port row shows its byte in hexadecimal beside the LEDs; it follows the row's
// dimming and mode (typed on an output row, shown on an input row).
constexpr int kPortByteIds[kPortCount] = {MAIN_PORT_BYTE_0, MAIN_PORT_BYTE_1, MAIN_PORT_BYTE_2,
                                          MAIN_PORT_BYTE_3, MAIN_PORT_BYTE_4, MAIN_PORT_BYTE_5};

void setRowAttribute(int group, int attribute, int value)
{
    for (int bit = 0; bit < 8; ++bit) SetCtrlAttribute(handle, kLedIds[group][bit], attribute, value);
    if (isPort(group)) SetCtrlAttribute(handle, kPortByteIds[group], attribute, value);
}

int byteOfRow(int group)
{
    int byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
        int lit = 0;
        GetCtrlVal(handle, kLedIds[group][bit], &lit);
        byte |= (lit & 1) << bit;
    }
    return byte;
}

// "A5", "a5", "5": one byte in hexadecimal; -1 for anything else.
int parseHexByte(const char* text)
{
    std::string digits = text;
    while (!digits.empty() && digits.front() == ' ') digits.erase(digits.begin());
    while (!digits.empty() && digits.back() == ' ') digits.pop_back();
    if (digits.empty() || digits.size() > 2) return -1;
    int byte = 0;
    for (char digit : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(digit))) return -1;
        byte = byte * 16 +
               (std::isdigit(static_cast<unsigned char>(digit)) ? digit - '0' : std::toupper(digit) - 'A' + 10);
    }
    return byte;
}

// The column headers above the grid belong to every row: dimmed once no row is in use.
constexpr int kBitHeaders[] = {MAIN_BIT_0, MAIN_BIT_1, MAIN_BIT_2, MAIN_BIT_3,       MAIN_BIT_4,
                               MAIN_BIT_5, MAIN_BIT_6, MAIN_BIT_7, MAIN_BYTE_CAPTION};

void dimBitHeadersWithRows()
{
    int rowsDimmed = 0;
    for (const auto& groupIds : kLedIds) {
        int dimmed = 0;
        GetCtrlAttribute(handle, groupIds[0], ATTR_DIMMED, &dimmed);
        rowsDimmed += dimmed != 0;
    }
    for (int header : kBitHeaders) SetCtrlAttribute(handle, header, ATTR_DIMMED, rowsDimmed == kLedGroupCount);
}

}  // namespace

// The grid by the names the panel file gives its controls, so the ids are the file's own.
#define DATA_LED_ROW(port)                                                                                         \
    {                                                                                                              \
        MAIN_DATA_LED_##port##_0, MAIN_DATA_LED_##port##_1, MAIN_DATA_LED_##port##_2, MAIN_DATA_LED_##port##_3,    \
            MAIN_DATA_LED_##port##_4, MAIN_DATA_LED_##port##_5, MAIN_DATA_LED_##port##_6, MAIN_DATA_LED_##port##_7 \
    }
const int kLedIds[kLedGroupCount][8] = {
    DATA_LED_ROW(0),
    DATA_LED_ROW(1),
    DATA_LED_ROW(2),
    DATA_LED_ROW(3),
    DATA_LED_ROW(4),
    DATA_LED_ROW(5),
    {MAIN_OVERCURRENT_LED_0, MAIN_OVERCURRENT_LED_1, MAIN_OVERCURRENT_LED_2, MAIN_OVERCURRENT_LED_3,
     MAIN_OVERCURRENT_LED_4, MAIN_OVERCURRENT_LED_5, MAIN_OVERCURRENT_LED_6, MAIN_OVERCURRENT_LED_7},
};
#undef DATA_LED_ROW
const int kDirectionIds[kPortCount] = {MAIN_DIRECTION_0, MAIN_DIRECTION_1, MAIN_DIRECTION_2,
                                       MAIN_DIRECTION_3, MAIN_DIRECTION_4, MAIN_DIRECTION_5};

// The colours are the panel file's: each row takes the ones the file gives its bit 0
// LED, read before anything else sets them.
void SetOnOffForLEDs()
{
    for (int group = 0; group < kLedGroupCount; ++group) {
        int onColor = 0;
        int offColor = 0;
        GetCtrlAttribute(handle, kLedIds[group][0], ATTR_ON_COLOR, &onColor);
        GetCtrlAttribute(handle, kLedIds[group][0], ATTR_OFF_COLOR, &offColor);
        setRowAttribute(group, ATTR_ON_COLOR, onColor);
        setRowAttribute(group, ATTR_OFF_COLOR, offColor);
    }
}

void EnableLEDs(int group)
{
    if (!isGroup(group)) return;
    setRowAttribute(group, ATTR_DIMMED, 0);
    dimBitHeadersWithRows();
}

void DisableLEDs(int group)
{
    if (!isGroup(group)) return;
    setRowAttribute(group, ATTR_DIMMED, 1);
    dimBitHeadersWithRows();
}

void switchOffLEDs(int group)
{
    if (!isGroup(group)) return;
    for (int bit = 0; bit < 8; ++bit) SetCtrlVal(handle, kLedIds[group][bit], 0);
    showPortByte(group);
}

void showPortByte(int port)
{
    if (!isPort(port)) return;
    char text[16];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(byteOfRow(port)) & 0xFFu);
    SetCtrlVal(handle, kPortByteIds[port], text);
}

void showPortBytes()
{
    for (int port = 0; port < kPortCount; ++port) showPortByte(port);
}

int PortLedToggled(int, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    for (int port = 0; port < kPortCount; ++port)
        for (int bit = 0; bit < 8; ++bit)
            if (kLedIds[port][bit] == control) showPortByte(port);
    return 0;
}

int PortByteEntered(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    for (int port = 0; port < kPortCount; ++port) {
        if (kPortByteIds[port] != control) continue;
        char text[16] = "";
        GetCtrlVal(panel, control, text, sizeof text);
        const int byte = parseHexByte(text);
        if (byte < 0)
            showError("Type the port's byte as hexadecimal, 00 to FF");
        else
            for (int bit = 0; bit < 8; ++bit) SetCtrlVal(handle, kLedIds[port][bit], (byte >> bit) & 1);
        showPortByte(port);
    }
    return 0;
}

void MakeLEDControls(int port)
{
    if (isPort(port)) setRowAttribute(port, ATTR_CTRL_MODE, VAL_HOT);
}

void MakeLEDIndicators(int port)
{
    if (isPort(port)) setRowAttribute(port, ATTR_CTRL_MODE, VAL_INDICATOR);
}
