// SPDX-License-Identifier: MIT
// The panel file checked as a whole on load: damaged copies of the file the program
// ships with, each refused with a message naming the panel and the control; and a
// child panel that cannot be loaded tells the user so.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "panel_fixture.h"

namespace {

using paneltest::PanelTest;
using paneltest::StartedPanelTest;

// Reads the panel file beside the test program afresh on each call, so a case can damage its copy
// freely. A file that cannot be opened or parsed gives an empty object, which the test asserts
// against.
QJsonObject shippedFile()
{
    QFile file(QDir(QCoreApplication::applicationDirPath()).filePath(kPanelFile));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Applies `change` to the controls of the panel named `panelName`.
void editControls(QJsonObject& document, const QString& panelName, const std::function<void(QJsonArray&)>& change)
{
    // Qt's JSON values are copied out, not referenced, so a change has to be put back at each
    // level: controls into the panel, the panel into its entry, the array into the document.
    // Leaving one step out would lose the damage silently.
    QJsonArray panels = document["panels"].toArray();
    for (auto&& entry : panels) {
        QJsonObject panel = entry.toObject();
        // A name that matches no panel leaves the document as it was; the test would then fail
        // because the load succeeds.
        if (panel["name"].toString() != panelName) continue;
        QJsonArray controls = panel["controls"].toArray();
        change(controls);
        panel["controls"] = controls;
        // The entry is a reference into the panels array, so this assignment changes the array
        // itself.
        entry = panel;
    }
    document["panels"] = panels;
}

// Gives the first control with exactly this name, or -1. The damage functions use the result as an
// index without a check, so they must be given names that the shipped file contains.
int indexOfControl(const QJsonArray& controls, const QString& name)
{
    for (int i = 0; i < controls.size(); ++i)
        if (controls[i].toObject()["name"].toString() == name) return i;
    return -1;
}

// Returns the damage as a function to be run later on the test's own document. The names are
// captured as pointers, so they must outlive the returned function, as the string literals in the
// table do.
std::function<void(QJsonObject&)> withoutControl(const char* panel, const char* control)
{
    return [=](QJsonObject& document) {
        editControls(document, panel,
                     [&](QJsonArray& controls) { controls.removeAt(indexOfControl(controls, control)); });
    };
}

// Changes what a control is but keeps its id, name and place, so the load finds the control and
// has to object to its kind.
std::function<void(QJsonObject&)> withKind(const char* panel, const char* control, const char* kind)
{
    return [=](QJsonObject& document) {
        editControls(document, panel, [&](QJsonArray& controls) {
            const int at = indexOfControl(controls, control);
            QJsonObject changed = controls[at].toObject();
            changed["kind"] = kind;
            // The callback goes with the old kind, so that the message is about the kind and not
            // about a callback.
            changed.remove("callback");
            controls[at] = changed;
        });
    };
}

// One kind of damage, the panel whose load must notice it, and what the message must say.
struct DamageCase {
    const char* what;
    int panelId;
    // Edits the parsed document in place, before it is written out again.
    std::function<void(QJsonObject&)> damage;
    std::vector<std::string> messageParts;  // each must be in the load's message
};

// Lets the test framework print a case as its description.
std::ostream& operator<<(std::ostream& out, const DamageCase& row) { return out << row.what; }

class DamagedPanelFileTest : public PanelTest, public ::testing::WithParamInterface<DamageCase> {};

// The same path is loaded twice, first intact and then damaged. Since the first load succeeds, the
// refusal of the second can come only from the damage, not from the copying or the rewritten JSON.
TEST_P(DamagedPanelFileTest, LoadFailsNamingPanelAndControl)
{
    const DamageCase& row = GetParam();
    QJsonObject document = shippedFile();
    ASSERT_FALSE(document.isEmpty());
    QTemporaryDir folder;
    const QString path = folder.filePath("damaged.uir");
    {
        // The block ends the file object's life, which flushes and closes the file before
        // LoadPanel reads it.
        QFile intact(path);
        ASSERT_TRUE(intact.open(QIODevice::WriteOnly));
        intact.write(QJsonDocument(document).toJson());
    }
    const int intactHandle = LoadPanel(0, path.toUtf8().constData(), row.panelId);
    ASSERT_GT(intactHandle, 0) << "the undamaged file fails: " << GetToolkitErrorText();
    // Discarded so that the last check, that no panel is loaded, speaks for the damaged file
    // alone.
    DiscardPanel(intactHandle);

    row.damage(document);
    QFile damaged(path);
    // The damaged document is often shorter than the intact one at the same path; bytes left over
    // from the old one would break the JSON and hide the fault under test.
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write(QJsonDocument(document).toJson());
    // This file object lives to the end of the test, so it has to be closed by hand before the
    // load.
    damaged.close();

    EXPECT_EQ(LoadPanel(0, path.toUtf8().constData(), row.panelId), TOOLKIT_ERR_FILE);
    const std::string message = GetToolkitErrorText();
    // Only parts are compared, so the wording around them may change as long as the panel, the
    // control and the fault are named.
    for (const std::string& part : row.messageParts) EXPECT_NE(message.find(part), std::string::npos) << message;
    // A refused load must not leave a half-built panel behind.
    EXPECT_TRUE(toolkit::testing::loadedPanels().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedPanelFileTest,
    ::testing::Values(
        DamageCase{"main panel without its error LED",
                   PANEL_MAIN,
                   withoutControl("PANEL_MAIN", "MAIN_ERROR"),
                   {"PANEL_MAIN", "MAIN_ERROR", "missing"}},
        DamageCase{"error LED made a command",
                   PANEL_MAIN,
                   withKind("PANEL_MAIN", "MAIN_ERROR", "command"),
                   {"PANEL_MAIN", "MAIN_ERROR", "is a command", "needs a led"}},
        DamageCase{"one LED of port 2 gone",
                   PANEL_MAIN,
                   withoutControl("PANEL_MAIN", "MAIN_DATA_LED_2_3"),
                   {"PANEL_MAIN", "data LED port 2 bit 3", "id 32"}},
        DamageCase{"a direction display made a message",
                   PANEL_MAIN,
                   withKind("PANEL_MAIN", "MAIN_DIRECTION_4", "textMessage"),
                   {"PANEL_MAIN", "MAIN_DIRECTION port 4", "textMessage", "textDisplay"}},
        DamageCase{"poll toggle made a ring",
                   PANEL_STATUS,
                   withKind("PANEL_STATUS", "STATUS_POLL_TOGGLE", "ring"),
                   {"PANEL_STATUS", "STATUS_POLL_TOGGLE", "toggle or binarySwitch"}},
        DamageCase{"direct I/O without its reply box",
                   PANEL_DIRECTIO,
                   withoutControl("PANEL_DIRECTIO", "DIRECTIO_REPLY"),
                   {"PANEL_DIRECTIO", "DIRECTIO_REPLY"}},
        // The port panel's list comes from its table of settings: an editor and the rest.
        DamageCase{"port panel without its polarity editor",
                   PANEL_CONFIGPORT,
                   withoutControl("PANEL_CONFIGPORT", "CONFIGPORT_POLARITY"),
                   {"PANEL_CONFIGPORT", "CONFIGPORT_POLARITY", "missing"}},
        DamageCase{"port panel's source ring made a switch",
                   PANEL_CONFIGPORT,
                   withKind("PANEL_CONFIGPORT", "CONFIGPORT_SOURCE", "binarySwitch"),
                   {"PANEL_CONFIGPORT", "CONFIGPORT_SOURCE", "needs a ring"}},
        DamageCase{"port panel without its review list",
                   PANEL_CONFIGPORT,
                   withoutControl("PANEL_CONFIGPORT", "CONFIGPORT_PORTLIST"),
                   {"PANEL_CONFIGPORT", "CONFIGPORT_PORTLIST", "missing"}},
        DamageCase{"register panel's polarity switch made a ring",
                   PANEL_CONFIGREG,
                   withKind("PANEL_CONFIGREG", "CONFIGREG_POLARITY", "ring"),
                   {"PANEL_CONFIGREG", "CONFIGREG_POLARITY", "toggle or binarySwitch"}},
        DamageCase{"hub without its close command",
                   PANEL_CONFIG,
                   withoutControl("PANEL_CONFIG", "CONFIG_CLOSE"),
                   {"PANEL_CONFIG", "CONFIG_CLOSE"}},
        DamageCase{"two controls with one id",
                   PANEL_TRIGGER,
                   [](QJsonObject& document) {
                       editControls(document, "PANEL_TRIGGER", [](QJsonArray& controls) {
                           QJsonObject copy = controls[indexOfControl(controls, "TRIGGER_IN_LINE")].toObject();
                           // The copy keeps its id and gets a new name, so the id is the only
                           // thing repeated.
                           copy["name"] = "TRIGGER_SPARE";
                           controls.append(copy);
                       });
                   },
                   {"PANEL_TRIGGER", "TRIGGER_SPARE", "repeated id"}},
        DamageCase{"two controls with one name",
                   PANEL_INTERRUPT,
                   [](QJsonObject& document) {
                       editControls(document, "PANEL_INTERRUPT", [](QJsonArray& controls) {
                           QJsonObject copy = controls[indexOfControl(controls, "INTERRUPT_EDGE")].toObject();
                           // The reverse of the case above: the name stays and the id changes. 250
                           // must be an id that the panel does not use, or the id would be
                           // repeated as well.
                           copy["id"] = 250;
                           controls.append(copy);
                       });
                   },
                   {"PANEL_INTERRUPT", "INTERRUPT_EDGE", "used twice"}},
        DamageCase{"two panels with one id",
                   PANEL_ABOUT,
                   [](QJsonObject& document) {
                       QJsonArray panels = document["panels"].toArray();
                       // Takes the first panel of the file, which has to be PANEL_ABOUT with id 1
                       // for the expected message to fit; a new order of panels in the file would
                       // break this case.
                       QJsonObject copy = panels[0].toObject();
                       copy["name"] = "PANEL_ABOUT_AGAIN";
                       panels.append(copy);
                       document["panels"] = panels;
                   },
                   {"panel id 1", "PANEL_ABOUT, PANEL_ABOUT_AGAIN"}},
        DamageCase{"a newer format version",
                   PANEL_MAIN,
                   [](QJsonObject& document) { document["version"] = 2; },
                   {"format version 2 is not known"}},
        DamageCase{"no format version",
                   PANEL_MAIN,
                   [](QJsonObject& document) { document.remove("version"); },
                   {"format version (none)"}}),
    [](const ::testing::TestParamInfo<DamageCase>& caseInfo) {
        // Test names may hold only letters, digits and underscores, so "one LED of port 2 gone"
        // becomes "one_LED_of_port_2_gone". Two descriptions must not become equal this way, since
        // names have to be unique.
        std::string name;
        for (const char* c = caseInfo.param.what; *c != '\0'; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// A child panel whose check fails: the user is told, the parent stays usable.
TEST_F(StartedPanelTest, ChildPanelThatCannotBeLoadedIsReportedInAPopup)
{
    // The first requirement is met by the shipped panel; the second asks for id 240, which the
    // panel does not have, so the file stays intact and only the check fails.
    const ControlRequirement more[] = {{DIRECTIO_COMMAND, "DIRECTIO_COMMAND", KIND_STRING},
                                       {240, "DIRECTIO_HISTORY", KIND_LIST_BOX}};
    RequirePanelControls(PANEL_DIRECTIO, more, 2);

    clickMain(MAIN_DIRECTIO);
    // The requirements outlive the test, so the program's own are registered again for the tests
    // that follow. This comes before the checks because a failed ASSERT would leave the function
    // early.
    registerPanelRequirements();

    // The handle must stay 0, since no child panel exists.
    EXPECT_EQ(directIOHndl, 0);
    // An ASSERT, because the lines below index the first popup.
    ASSERT_EQ(popups().size(), 1u);
    EXPECT_EQ(popups()[0].title, "ERROR");
    EXPECT_NE(popups()[0].text.find("PANEL_DIRECTIO"), std::string::npos) << popups()[0].text;
    EXPECT_NE(popups()[0].text.find("DIRECTIO_HISTORY (id 240) is missing"), std::string::npos) << popups()[0].text;
    EXPECT_FALSE(toolkit::testing::isDimmed(handle));
    // Only the main panel is left, and the line above shows that it was not left dimmed as if a
    // child were open.
    EXPECT_EQ(toolkit::testing::loadedPanels(), std::vector<int>{handle});
}

}  // namespace
