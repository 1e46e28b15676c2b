// The SCPI command table row and the context a command handler runs in.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sim {

class Instrument;

struct CommandContext;

// One row of the command table: the header with long/short forms written once
// ("SOURce:DATA:ENABle", "SYSTem:ERRor[:NEXT]?"), and what it does.
struct ScpiCommand {
    std::string pattern;
    std::function<void(CommandContext&)> handler;
};

}  // namespace sim
