// SPDX-License-Identifier: MIT
// sim/README.md's table of the attributes the simulated library answers, made from
// the attribute descriptors (type, access, states) and the simulator's rows (which
// objects answer, what, and a writable one's value at first):
//     readme_attribute_table --check sim/README.md   fails when the table is not current
//     readme_attribute_table --write sim/README.md   rewrites it between its markers
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "chassis.h"
#include "visa_names.h"

namespace {

// Joins the attribute descriptors with the simulator's answer rows into a Markdown table and
// compares it with the text between two marker lines of a file. main reads the file and finds the
// markers before it calls table, which opens a session on the built-in chassis to learn starting
// values. Text that matches ends the run with status 0 in either mode. Otherwise --check prints
// the wanted table and fails, while --write puts it between the markers, which stay in place for
// the next run.
const char kBegin[] =
    "<!-- The attribute table, made from the attribute descriptors: "
    "readme_attribute_table --write sim/README.md -->\n";
// Both markers end in a newline and are matched byte for byte, so a marker line ending in a
// carriage return and newline is not recognised.
const char kEnd[] = "<!-- End of the attribute table -->\n";

const char* typeName(visa::AttributeType type)
{
    switch (type) {
    case visa::AttributeType::UInt8: return "ViUInt8";
    case visa::AttributeType::Boolean: return "ViBoolean";
    case visa::AttributeType::Int16: return "ViInt16";
    case visa::AttributeType::UInt16: return "ViUInt16";
    case visa::AttributeType::Hex16: return "ViUInt16, hex";
    case visa::AttributeType::UInt32: return "ViUInt32";
    case visa::AttributeType::Version: return "ViVersion";
    case visa::AttributeType::Text: return "text";
    }
    // Reached by a value outside the enumerators; the switch has no default, so a compiler can
    // warn when a new one lacks a case.
    return "?";
}

std::string objectsOf(unsigned objects)
{
    const std::pair<unsigned, const char*> kNames[] = {
        {sim::Chassis::kAnsweredByResourceManager, "resource manager"},
        {sim::Chassis::kAnsweredBySession, "instrument session"},
        {sim::Chassis::kAnsweredByEvent, "event"},
    };
    std::string text;
    // Names come in the order of the array: session and event bits together give "instrument
    // session, event".
    for (const auto& [bit, name] : kNames)
        if (objects & bit) text += (text.empty() ? "" : ", ") + std::string(name);
    return text;
}

// A writable attribute's value on a session just opened on the built-in chassis.
std::string valueAtFirst(sim::Chassis& chassis, ViSession session, const visa::AttributeInfo& descriptor)
{
    unsigned long long value = 0;  // the attribute's own width is written, the rest stays 0
    // The eight bytes of value hold a number but not a text, so call this for numeric attributes.
    if (chassis.getAttribute(session, descriptor.attribute, &value) != VI_SUCCESS) return "?";
    if (descriptor.type == visa::AttributeType::Boolean) return value ? "VI_TRUE" : "VI_FALSE";
    return std::to_string(value);
}

std::string table()
{
    const std::unique_ptr<sim::Chassis> built = sim::makeDefaultChassis();
    sim::Chassis& chassis = *built;
    ViSession rm = 0, session = 0;
    ViFindList list = 0;
    ViUInt32 count = 0;
    char name[VI_FIND_BUFLEN] = "";
    // Each call feeds the next, and || stops at the first failure; the session lands on whichever
    // INSTR resource the search lists first.
    if (chassis.openDefaultRM(&rm) != VI_SUCCESS ||
        chassis.findRsrc(rm, "?*INSTR", &list, &count, name) != VI_SUCCESS ||
        chassis.open(rm, name, VI_NULL, 0, &session) != VI_SUCCESS) {
        std::cerr << "readme_attribute_table: the built-in chassis opens no session\n";
        std::exit(1);
    }
    const auto answered = sim::Chassis::answeredAttributes();
    std::ostringstream out;
    out << "| Attribute | Type (bytes) | Access | States | Answered by | The simulator answers |\n"
        << "|---|---|---|---|---|---|\n";
    for (const visa::AttributeInfo& descriptor : visa::attributeTable()) {
        // A descriptor with no answer row gives no line; one with two rows gives two.
        for (const sim::Chassis::AnsweredAttribute& row : answered) {
            if (row.attribute != descriptor.attribute) continue;
            out << "| " << descriptor.name << " | " << typeName(descriptor.type) << " ("
                << visa::attributeWidth(descriptor.type) << ") | "
                << (descriptor.readOnly ? "read only" : "read and write") << " | " << descriptor.states << " | "
                << objectsOf(row.objects) << " | " << row.answer;
            if (row.writable) out << "; at first " << valueAtFirst(chassis, session, descriptor);
            out << " |\n";
        }
    }
    return out.str();
}

bool readFile(const char* path, std::string* text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream content;
    // An empty file sets failbit on content, not on file; str() is then empty and the read still
    // counts as done.
    content << file.rdbuf();
    *text = content.str();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool write = argc == 3 && std::strcmp(argv[1], "--write") == 0;
    if (argc != 3 || (!write && std::strcmp(argv[1], "--check") != 0)) {
        std::cerr << "usage: readme_attribute_table --check|--write README.md\n";
        return 2;
    }
    std::string readme;
    if (!readFile(argv[2], &readme)) {
        std::cerr << argv[2] << ": cannot be read: " << std::strerror(errno) << "\n";
        return 1;
    }
    const size_t begin = readme.find(kBegin);
    // With no begin marker this is npos too, so one test covers either marker missing; an end
    // marker above the begin marker does not count.
    const size_t end = begin == std::string::npos ? begin : readme.find(kEnd, begin);
    if (end == std::string::npos) {
        std::cerr << argv[2] << ": the attribute table's markers are missing:\n" << kBegin << kEnd;
        return 1;
    }
    const size_t tableStart = begin + std::strlen(kBegin);
    const std::string wanted = table();
    if (readme.compare(tableStart, end - tableStart, wanted) == 0) return 0;
    if (!write) {
        std::cerr << argv[2] << ": the attribute table differs from the attribute descriptors; it reads now:\n"
                  << wanted << "Refresh it with: " << argv[0] << " --write " << argv[2] << "\n";
        return 1;
    }
    readme.replace(tableStart, end - tableStart, wanted);
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    // flush brings out a write error, such as a full disk, while it can still be reported; the
    // destructor would drop it.
    if (!(file << readme) || !file.flush()) {
        std::cerr << argv[2] << ": cannot be written: " << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}
