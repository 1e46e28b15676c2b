// SPDX-License-Identifier: MIT
// What every session the panel opens is set to: the readiness mode --readiness
// chose (or else the one the driver starts a new session in: QDIO_READINESS, or
// paced), and exchange locking when the chassis is shared through a server.
#include <cstdlib>
#include <optional>

#include "qdiopanel.h"
#include "readiness_names.h"

namespace {

std::optional<ViInt32> chosenMode;  // --readiness
bool exchangeLocking = false;       // --server: other programs use the module too

}  // namespace

void chooseReadinessMode(std::optional<ViInt32> mode) { chosenMode = mode; }

void chooseExchangeLocking(bool on) { exchangeLocking = on; }

ViStatus openSession(const char* resource, ViBoolean idQuery, ViBoolean reset, ViSession* vi)
{
    const ViStatus status = qdio_init(resource, idQuery, reset, vi);
    if (status < VI_SUCCESS) return status;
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
