// The standard C entry points of the loadable simulated VISA library. They serve
// the default chassis, created at first use and kept for the life of the process.
#include "chassis.h"

namespace {
sim::Chassis& chassis()
{
    static std::unique_ptr<sim::Chassis> instance = sim::makeDefaultChassis();
    return *instance;
}
}  // namespace

extern "C" {

ViStatus viOpenDefaultRM(ViSession* resourceManager)
{
    return chassis().openDefaultRM(resourceManager);
}
ViStatus viFindRsrc(ViSession resourceManager, const char* expression, ViFindList* list,
                    ViUInt32* count, char description[VI_FIND_BUFLEN])
{
    return chassis().findRsrc(resourceManager, expression, list, count, description);
}
ViStatus viFindNext(ViFindList list, char description[VI_FIND_BUFLEN])
{
    return chassis().findNext(list, description);
}
ViStatus viOpen(ViSession resourceManager, const char* name, ViAccessMode mode, ViUInt32 timeout,
                ViSession* session)
{
    return chassis().open(resourceManager, name, mode, timeout, session);
}
ViStatus viClose(ViObject object) { return chassis().close(object); }
ViStatus viSetAttribute(ViObject object, ViAttr attribute, ViAttrState value)
{
    return chassis().setAttribute(object, attribute, value);
}
ViStatus viGetAttribute(ViObject object, ViAttr attribute, void* value)
{
    return chassis().getAttribute(object, attribute, value);
}
ViStatus viStatusDesc(ViObject object, ViStatus status, char description[VI_FIND_BUFLEN])
{
    return chassis().statusDesc(object, status, description);
}
ViStatus viClear(ViSession session) { return chassis().clear(session); }
ViStatus viWrite(ViSession session, const unsigned char* buffer, ViUInt32 count, ViUInt32* written)
{
    return chassis().write(session, buffer, count, written);
}
ViStatus viRead(ViSession session, unsigned char* buffer, ViUInt32 count, ViUInt32* received)
{
    return chassis().read(session, buffer, count, received);
}
ViStatus viIn16(ViSession session, ViUInt16 space, ViBusAddress offset, ViUInt16* value)
{
    return chassis().in16(session, space, offset, value);
}
ViStatus viOut8(ViSession session, ViUInt16 space, ViBusAddress offset, ViUInt8 value)
{
    return chassis().out8(session, space, offset, value);
}

}  // extern "C"
