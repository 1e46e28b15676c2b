// SPDX-License-Identifier: MIT
// Where a qdioserver listens and how a client names it: "unix:PATH" (or an
// absolute PATH) for a Unix socket. Without an address a program uses
// QDIO_SERVER, or else the default socket of the user.
#pragma once

#include <string>

namespace visa::remote {

// $XDG_RUNTIME_DIR/qdio/server.sock, or qdio-UID/server.sock in the system's
// temporary folder ($TMPDIR, else /tmp) when XDG_RUNTIME_DIR is unset.
std::string defaultSocketPath();

// "unix:" and the default socket path.
std::string defaultAddress();

// The address a client uses: `given` when not empty, else QDIO_SERVER when set and
// not empty, else the default.
std::string chosenAddress(const std::string& given);

// The socket path an address names; false with `error` set for an address of no
// form this build knows.
bool unixSocketPath(const std::string& address, std::string* path, std::string* error);

}  // namespace visa::remote
