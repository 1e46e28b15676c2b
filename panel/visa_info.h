// SPDX-License-Identifier: MIT
// qdiopanel --visa-info: which VISA library the panel would use and why, what the
// implementation says of itself, and what the chassis scan's pattern finds.
#pragma once

#include <functional>
#include <string>

#include "remote_backend.h"

// The whole report, lines ending "\n", for the back end in use (the platform
// library, or a simulated chassis in process). `libraryLoaded` (may be null) is set
// to whether there is a VISA library (or the simulated chassis) to talk to.
std::string visaInfoReport(bool* libraryLoaded);

// The start-up note when no usable library was loaded: one line naming the first
// reason and what to try; "" when the library is usable or not in use.
std::string libraryProblemLine();

// For the About panel: the file of the VISA library in use ("none loaded", or the
// simulated chassis), and the implementation's manufacturer and version as it
// reports them ("not given" for what it refuses).
std::string visaLibrarySummary();
std::string visaImplementationSummary();

// With --server: what the remote back end knows of its server, asked for the
// report and the summaries instead of the platform library.
void setServerInfoSource(std::function<visa::RemoteServerInfo()> source);
