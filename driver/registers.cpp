// SPDX-License-Identifier: MIT
// Register clocking of a port. The module keeps one set for the input side and
// one for the output side; the set addressed is always the one of the port's
// direction as the module reports it now.
#include "keywords.h"
#include "qdio_internal.h"

namespace {

using namespace qdio::keywords;
namespace module = qdio::module;

// The settings of one side.
struct RegisterSide {
    const module::Setting& source;
    const module::Setting& polarity;
};

constexpr RegisterSide kInputSide = {module::kInputRegisterSource, module::kInputRegisterPolarity};
constexpr RegisterSide kOutputSide = {module::kOutputRegisterSource, module::kOutputRegisterPolarity};

ViStatus sideOfPort(ViSession vi, ViInt16 port, const RegisterSide** side)
{
    ViInt16 direction = 0;
    const ViStatus status = qdio::queryPortDirection(vi, port, &direction);
    if (status < VI_SUCCESS) return status;
    *side = direction == QDIO_PORT_INPUT ? &kInputSide : &kOutputSide;
    return VI_SUCCESS;
}

}  // namespace

extern "C" {

QDIO_API ViStatus qdio_configRegister(ViSession vi, ViInt16 port, ViInt16 registerSource, ViBoolean registerPolarity)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    status = qdio_invalidIntegerRange(port, 0, qdio::kLastPort, VI_ERROR_PARAMETER2);
    if (status < VI_SUCCESS) return status;
    status = invalidValue(module::kInputRegisterSource, registerSource, VI_ERROR_PARAMETER3);
    if (status < VI_SUCCESS) return status;
    // The polarity is checked before the direction query: nothing goes to the
    // module for a call that is then refused.
    const bool hasPolarity = module::takesPolarity(module::kInputRegisterSource, registerSource);
    if (hasPolarity) {
        status = invalidValue(module::kInputRegisterPolarity, registerPolarity, VI_ERROR_PARAMETER4);
        if (status < VI_SUCCESS) return status;
    }

    const RegisterSide* side = nullptr;
    status = sideOfPort(vi, port, &side);
    if (status < VI_SUCCESS) return status;

    std::string command = setUnit(side->source, port, registerSource);
    if (hasPolarity) command = join(command, setUnit(side->polarity, port, registerPolarity));
    return qdio::commandStep(vi, command.c_str());
}

QDIO_API ViStatus qdio_getRegisterStatus(ViSession vi, ViInt16 port, ViInt16* registerSource,
                                         ViBoolean* registerPolarity)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    status = qdio_invalidIntegerRange(port, 0, qdio::kLastPort, VI_ERROR_PARAMETER2);
    if (status < VI_SUCCESS) return status;
    if (registerSource == nullptr) return VI_ERROR_PARAMETER3;

    const RegisterSide* side = nullptr;
    status = sideOfPort(vi, port, &side);
    if (status < VI_SUCCESS) return status;

    int source = 0;
    status = queryKeyword(vi, queryOf(side->source, port), side->source, &source);
    if (status < VI_SUCCESS) return status;

    int polarity = 0;
    const bool hasPolarity = module::takesPolarity(side->source, source);
    if (hasPolarity) {
        if (registerPolarity == nullptr) return VI_ERROR_PARAMETER4;
        status = queryKeyword(vi, queryOf(side->polarity, port), side->polarity, &polarity);
        if (status < VI_SUCCESS) return status;
    }
    *registerSource = static_cast<ViInt16>(source);
    if (hasPolarity) *registerPolarity = static_cast<ViBoolean>(polarity);
    return VI_SUCCESS;
}

}  // extern "C"
