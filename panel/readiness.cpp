// SPDX-License-Identifier: MIT
// What every session the panel opens is set to: the readiness mode --readiness
// chose (or else the one the driver starts a new session in: QDIO_READINESS, or
// paced), exchange locking when the chassis is shared through a server, and how it
// connects when it attaches to a module another program uses.
#include <cstdlib>
#include <optional>

#include "qdiopanel.h"
#include "readiness_names.h"
#include "viconstants.h"
#include "visa.h"

namespace {

std::optional<ViInt32> chosenMode;  // --readiness
bool exchangeLocking = false;       // --server: other programs use the module too
bool attaching = false;             // --attach: a session opened without a reset changes nothing

// Whether the VISA in use lets this program change the module at all: a VISA
// server refuses a lock (as everything else that changes the module) to a client
// with an observer's token. A module locked by another program, or a library
// without locks, says nothing either way and counts as allowed.
bool mayChangeTheModule(ViSession vi)
{
    char key[VI_FIND_BUFLEN] = {};
    const ViStatus status = visa::viLock(vi, VI_EXCLUSIVE_LOCK, 0, VI_NULL, key);
    if (status >= VI_SUCCESS) visa::viUnlock(vi);
    return status != VI_ERROR_NPERMISSION;
}

}  // namespace

const char kControlTokenNeeded[] =
    "The VISA server lets this panel only watch the module: its token is an observer's. "
    "The panel needs a control token (in the file QDIO_SERVER_TOKEN_FILE names, else ~/.config/qdio/token).";

void chooseReadinessMode(std::optional<ViInt32> mode) { chosenMode = mode; }

void chooseExchangeLocking(bool on) { exchangeLocking = on; }

void chooseAttaching(bool on) { attaching = on; }

ViStatus openSession(const char* resource, ViBoolean idQuery, ViBoolean reset, ViSession* vi)
{
    const bool attaches = attaching && reset == VI_FALSE;
    const ViStatus status = attaches ? qdio_attach(resource, idQuery, vi) : qdio_init(resource, idQuery, reset, vi);
    if (status < VI_SUCCESS) return status;
    if (attaches && !mayChangeTheModule(*vi)) {
        qdio_close(*vi);
        *vi = 0;
        return VI_ERROR_NPERMISSION;
    }
    if (exchangeLocking) {
        const ViStatus lockingStatus = qdio_setExchangeLocking(*vi, VI_TRUE);
        if (lockingStatus < VI_SUCCESS) return lockingStatus;
    }
    if (!chosenMode) return status;
    const ViStatus modeStatus = qdio_setReadinessMode(*vi, *chosenMode);
    return modeStatus < VI_SUCCESS ? modeStatus : status;
}

std::string readinessText(ViInt32 mode)
{
    const char* name = qdio::readinessModeName(mode);
    if (name == nullptr) return "unknown";
    return mode == QDIO_READINESS_IMMEDIATE ? std::string(name) + " (as fast as the module answers)"
                                            : std::string(name) + " (1 ms before every register read)";
}

std::string readinessSummary()
{
    ViInt32 mode = QDIO_READINESS_PACED;
    if (instrHndl != 0 && qdio_getReadinessMode(instrHndl, &mode) >= VI_SUCCESS) return readinessText(mode);
    if (chosenMode) return readinessText(*chosenMode) + ", from --readiness";
    if (qdio::readinessModeOfName(std::getenv("QDIO_READINESS"), &mode))
        return readinessText(mode) + ", from QDIO_READINESS";
    return readinessText(QDIO_READINESS_PACED);
}
