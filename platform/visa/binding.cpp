// The visa:: entry points: each forwards to the back end in use.
#include "backend.h"
#include "visa.h"

namespace visa {
namespace {
Backend* backendInUse = nullptr;
}

void useBackend(Backend* backend) { backendInUse = backend; }

Backend& currentBackend() { return backendInUse ? *backendInUse : platformLibrary(); }

ViStatus viOpenDefaultRM(ViSession* resourceManager)
{
    return currentBackend().openDefaultRM(resourceManager);
}
ViStatus viFindRsrc(ViSession resourceManager, const char* expression, ViFindList* list,
                    ViUInt32* count, char description[VI_FIND_BUFLEN])
{
    return currentBackend().findRsrc(resourceManager, expression, list, count, description);
}
ViStatus viFindNext(ViFindList list, char description[VI_FIND_BUFLEN])
{
    return currentBackend().findNext(list, description);
}
ViStatus viOpen(ViSession resourceManager, const char* name, ViAccessMode mode, ViUInt32 timeout,
                ViSession* session)
{
    return currentBackend().open(resourceManager, name, mode, timeout, session);
}
ViStatus viClose(ViObject object) { return currentBackend().close(object); }
ViStatus viSetAttribute(ViObject object, ViAttr attribute, ViAttrState value)
{
    return currentBackend().setAttribute(object, attribute, value);
}
ViStatus viGetAttribute(ViObject object, ViAttr attribute, void* value)
{
    return currentBackend().getAttribute(object, attribute, value);
}
ViStatus viStatusDesc(ViObject object, ViStatus status, char description[VI_FIND_BUFLEN])
{
    return currentBackend().statusDesc(object, status, description);
}
ViStatus viClear(ViSession session) { return currentBackend().clear(session); }
ViStatus viWrite(ViSession session, const unsigned char* buffer, ViUInt32 count, ViUInt32* written)
{
    return currentBackend().write(session, buffer, count, written);
}
ViStatus viRead(ViSession session, unsigned char* buffer, ViUInt32 count, ViUInt32* received)
{
    return currentBackend().read(session, buffer, count, received);
}
ViStatus viIn16(ViSession session, ViUInt16 space, ViBusAddress offset, ViUInt16* value)
{
    return currentBackend().in16(session, space, offset, value);
}
ViStatus viOut8(ViSession session, ViUInt16 space, ViBusAddress offset, ViUInt8 value)
{
    return currentBackend().out8(session, space, offset, value);
}

}  // namespace visa
