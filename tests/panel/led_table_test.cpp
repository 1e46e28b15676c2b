// SPDX-License-Identifier: MIT
// The LED grid and the direction displays the code addresses by number, checked
// against the panel file the program ships with: each id is the control of that name,
// and that control stands where the user reads its row and bit (beside the row's
// label, under the bit's number). After start-up each LED shows the file's colours.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <ostream>
#include <string>

#include "panel_fixture.h"

namespace {

// One control as the panel file describes it. The members are filled by position in
// mainPanelControls, so their order matters there. A text or number absent from the file comes out
// empty or 0.
struct FileControl {
    std::string name;
    std::string kind;
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;
    // Colours run from 0 upwards, so -1 cannot be mistaken for one, not even for black.
    int onColor = -1, offColor = -1;
};

// Colours in the file are text "0xRRGGBB"; -1 where there is none.
int colorOf(const QJsonValue& value)
{
    // A value that is not text gives an empty string here and fails the prefix check. "0x00FF00"
    // loses its first two characters and is read as hexadecimal 65280; bad digits leave ok false
    // and give -1.
    const QString text = value.toString();
    if (!text.startsWith(QLatin1String("0x"))) return -1;
    bool ok = false;
    const int rgb = text.mid(2).toInt(&ok, 16);
    return ok ? rgb : -1;
}

// The main panel's controls in the shipped file, by id.
std::map<int, FileControl> mainPanelControls()
{
    // The file is looked for beside the test program, so the working directory does not matter. If
    // it cannot be opened the map is empty, and so it is when the content is not JSON; the tests
    // then fail on their first look into it.
    QFile file(QDir(QCoreApplication::applicationDirPath()).filePath(kPanelFile));
    if (!file.open(QIODevice::ReadOnly)) return {};
    std::map<int, FileControl> controls;
    for (const QJsonValue panel : QJsonDocument::fromJson(file.readAll()).object()["panels"].toArray()) {
        if (panel["name"].toString() != QLatin1String("PANEL_MAIN")) continue;
        for (const QJsonValue control : panel["controls"].toArray()) {
            // The values stand in the order of FileControl's members. The default goes through a
            // variant because it may be a number, for which toString on the JSON value itself
            // would give empty text. Should an id occur twice, the later control wins.
            controls[control["id"].toInt()] = {control["name"].toString().toStdString(),
                                               control["kind"].toString().toStdString(),
                                               control["default"].toVariant().toString().toStdString(),
                                               control["x"].toInt(),
                                               control["y"].toInt(),
                                               control["width"].toInt(),
                                               control["height"].toInt(),
                                               colorOf(control["onColor"]),
                                               colorOf(control["offColor"])};
        }
    }
    return controls;
}

// True when the horizontal centre of the other control lies within this one; the right edge itself
// is outside. Another control at x 100 with width 21 has its centre at 110, which a control at 105
// with width 10 covers.
bool spansColumnOf(const FileControl& control, const FileControl& other)
{
    const int centre = other.x + other.width / 2;
    return centre >= control.x && centre < control.x + control.width;
}

// The same test for the vertical direction. It is not symmetric: only the centre of the second
// control counts, not its height.
bool spansRowOf(const FileControl& control, const FileControl& other)
{
    const int centre = other.y + other.height / 2;
    return centre >= control.y && centre < control.y + control.height;
}

// One row of the grid as the user sees it; group is the row's index in kLedIds.
struct Row {
    int group;
    const char* namePrefix;  // followed by the bit number
    int label;               // the text beside the row
    const char* labelText;
};

// GoogleTest finds this by the argument's type and uses it to print the parameter, so it has to
// stay in the same namespace as Row.
void PrintTo(const Row& row, std::ostream* out) { *out << row.namePrefix << "0-7"; }

// The six ports must come first and in order, because the test of the direction displays takes the
// label of a port from kRows[port].
const Row kRows[] = {
    {0, "MAIN_DATA_LED_0_", MAIN_PORT_LABEL_0, "Port 0"},
    {1, "MAIN_DATA_LED_1_", MAIN_PORT_LABEL_1, "Port 1"},
    {2, "MAIN_DATA_LED_2_", MAIN_PORT_LABEL_2, "Port 2"},
    {3, "MAIN_DATA_LED_3_", MAIN_PORT_LABEL_3, "Port 3"},
    {4, "MAIN_DATA_LED_4_", MAIN_PORT_LABEL_4, "Port 4"},
    {5, "MAIN_DATA_LED_5_", MAIN_PORT_LABEL_5, "Port 5"},
    {kOvercurrentGroup, "MAIN_OVERCURRENT_LED_", MAIN_OVERCURRENT_LABEL, "Over-current"},
};

// Indexed by bit number, like the second index of kLedIds.
const int kBitHeaders[8] = {MAIN_BIT_0, MAIN_BIT_1, MAIN_BIT_2, MAIN_BIT_3,
                            MAIN_BIT_4, MAIN_BIT_5, MAIN_BIT_6, MAIN_BIT_7};

class LedRows : public ::testing::TestWithParam<Row> {};

// Runs once for each entry of kRows. The id from the table is looked up in the file, then its
// name, kind and position are checked, so two swapped ids fail even though both exist.
TEST_P(LedRows, EachLedIsTheFilesControlForItsRowAndBit)
{
    const Row& row = GetParam();
    const std::map<int, FileControl> controls = mainPanelControls();
    ASSERT_FALSE(controls.empty()) << kPanelFile << " beside the test program";
    // Checked before at(), which throws for an id that is not there.
    ASSERT_EQ(controls.count(row.label), 1u);
    const FileControl& label = controls.at(row.label);
    EXPECT_EQ(label.text, row.labelText);
    for (int bit = 0; bit < 8; ++bit) {
        SCOPED_TRACE("bit " + std::to_string(bit));
        const int id = kLedIds[row.group][bit];
        ASSERT_EQ(controls.count(id), 1u) << "id " << id;
        const FileControl& led = controls.at(id);
        EXPECT_EQ(led.name, row.namePrefix + std::to_string(bit));
        EXPECT_EQ(led.kind, "led");
        // The centre of the label's height must fall within the LED, and below, the centre of the
        // header's width.
        EXPECT_TRUE(spansRowOf(led, label)) << led.name << " is not beside " << label.text;
        const FileControl& header = controls.at(kBitHeaders[bit]);
        EXPECT_EQ(header.text, std::to_string(bit));
        EXPECT_TRUE(spansColumnOf(led, header)) << led.name << " is not under bit " << header.text;
    }
}

// Test names may hold only letters, digits and underscores and must differ, so they are made from
// the group number, as in "Row0".
INSTANTIATE_TEST_SUITE_P(Grid, LedRows, ::testing::ValuesIn(kRows),
                         [](const auto& caseInfo) { return "Row" + std::to_string(caseInfo.param.group); });

TEST(DirectionDisplays, EachIsTheFilesControlBesideItsPortsRow)
{
    const std::map<int, FileControl> controls = mainPanelControls();
    ASSERT_FALSE(controls.empty()) << kPanelFile << " beside the test program";
    for (int port = 0; port < kPortCount; ++port) {
        SCOPED_TRACE("port " + std::to_string(port));
        ASSERT_EQ(controls.count(kDirectionIds[port]), 1u);
        const FileControl& display = controls.at(kDirectionIds[port]);
        EXPECT_EQ(display.name, "MAIN_DIRECTION_" + std::to_string(port));
        EXPECT_EQ(display.kind, "textDisplay");
        // Relies on the order of kRows: entry n is the row of port n.
        const FileControl& label = controls.at(kRows[port].label);
        EXPECT_TRUE(spansRowOf(display, label)) << display.name << " is not beside " << label.text;
    }
}

using LedColours = paneltest::StartedPanelTest;

TEST_F(LedColours, EveryLedShowsTheColoursTheFileGivesIt)
{
    const std::map<int, FileControl> controls = mainPanelControls();
    // Covers the over-current row as well as the ports. With an unreadable file the map is empty
    // and the first id already fails.
    for (const auto& groupIds : kLedIds) {
        for (const int id : groupIds) {
            ASSERT_EQ(controls.count(id), 1u) << "id " << id;
            const FileControl& led = controls.at(id);
            // Asserted first, so that a colour absent from the file is reported as such and -1 is
            // never compared with the panel.
            ASSERT_GE(led.onColor, 0) << led.name << " has no on colour in the file";
            ASSERT_GE(led.offColor, 0) << led.name << " has no off colour in the file";
            EXPECT_EQ(toolkit::testing::onColor(handle, id), led.onColor) << led.name;
            EXPECT_EQ(toolkit::testing::offColor(handle, id), led.offColor) << led.name;
        }
    }
}

}  // namespace
