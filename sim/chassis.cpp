// Skeleton: filled in by the implementation.
#include "chassis.h"

#include "scpi.h"

namespace sim {

Instrument::Instrument(int logicalAddress, int slot, int interfaceNumber, InterfaceKind kind,
                       ViUInt16 manufacturerId, ViUInt16 modelCode, std::string identity)
    : logicalAddress_(logicalAddress), slot_(slot), interfaceNumber_(interfaceNumber), kind_(kind),
      manufacturerId_(manufacturerId), modelCode_(modelCode), identity_(std::move(identity))
{
}
Instrument::~Instrument() = default;
std::string Instrument::resourceName() const { return {}; }
void Instrument::receiveMessage(const std::string&) {}
std::string Instrument::takeReply(size_t) { return {}; }
void Instrument::clearIo() {}
std::string Instrument::execute(const std::string&) { return {}; }
bool Instrument::readRegister(ViBusAddress, ViUInt16*) { return false; }
bool Instrument::writeRegister8(ViBusAddress, ViUInt8) { return false; }
ViUInt16 Instrument::responseRegister() const { return kResponseIdle; }
void Instrument::queueError(int) {}
std::vector<int> Instrument::errorQueue() const { return errors_; }
uint8_t Instrument::statusByte() const { return 0; }
const char* Instrument::errorText(int) { return ""; }
void Instrument::addCommands(const std::vector<ScpiCommand>&) {}

Qd7210r::Qd7210r(int logicalAddress, int slot, int interfaceNumber, InterfaceKind kind,
                 std::string serial)
    : Instrument(logicalAddress, slot, interfaceNumber, kind, kQd7210rManufacturerId,
                 kQd7210rModelCode, serial)
{
}
void Qd7210r::setInputPins(int, uint8_t) {}
uint8_t Qd7210r::inputPins(int) const { return 0; }
uint8_t Qd7210r::outputLatch(int) const { return 0; }
void Qd7210r::setOvercurrent(uint8_t) {}
uint8_t Qd7210r::overcurrent() const { return 0; }
void Qd7210r::connectLoopback(int, int) {}
bool Qd7210r::readRegister(ViBusAddress, ViUInt16*) { return false; }
bool Qd7210r::writeRegister8(ViBusAddress, ViUInt8) { return false; }
void Qd7210r::resetSettings() {}
uint8_t Qd7210r::portValue(int) const { return 0; }

struct Chassis::Object {};
Chassis::Chassis() = default;
Chassis::~Chassis() = default;
Qd7210r& Chassis::addModule(int la, int slot, int intf, InterfaceKind kind)
{
    instruments_.push_back(std::make_unique<Qd7210r>(la, slot, intf, kind));
    return static_cast<Qd7210r&>(*instruments_.back());
}
Instrument& Chassis::addForeignInstrument(int la, int slot, int intf, InterfaceKind kind,
                                          ViUInt16 manufacturerId, ViUInt16 modelCode)
{
    instruments_.push_back(
        std::make_unique<Instrument>(la, slot, intf, kind, manufacturerId, modelCode, ""));
    return *instruments_.back();
}
std::vector<Instrument*> Chassis::instruments() const { return {}; }
Instrument* Chassis::instrumentOfSession(ViSession) const { return nullptr; }
int Chassis::openSessionCount() const { return 0; }
void Chassis::closeSessionBehindDriver(ViSession) {}
std::vector<std::string> Chassis::messages() const { return {}; }
std::vector<std::string> Chassis::messages(ViSession) const { return {}; }
std::vector<TrafficEntry> Chassis::registerAccesses(bool) const { return {}; }
ViStatus Chassis::openDefaultRM(ViSession*) { return VI_ERROR_SYSTEM_ERROR; }
ViStatus Chassis::findRsrc(ViSession, const char*, ViFindList*, ViUInt32*, char*) { return VI_ERROR_SYSTEM_ERROR; }
ViStatus Chassis::findNext(ViFindList, char*) { return VI_ERROR_SYSTEM_ERROR; }
ViStatus Chassis::open(ViSession, const char*, ViAccessMode, ViUInt32, ViSession*) { return VI_ERROR_SYSTEM_ERROR; }
ViStatus Chassis::close(ViObject) { return VI_ERROR_SYSTEM_ERROR; }
ViStatus Chassis::setAttribute(ViObject, ViAttr, ViAttrState) { return VI_ERROR_SYSTEM_ERROR; }
ViStatus Chassis::getAttribute(ViObject, ViAttr, void*) { return VI_ERROR_SYSTEM_ERROR; }
ViStatus Chassis::statusDesc(ViObject, ViStatus, char*) { return VI_ERROR_SYSTEM_ERROR; }
ViStatus Chassis::clear(ViSession) { return VI_ERROR_SYSTEM_ERROR; }
ViStatus Chassis::write(ViSession, const unsigned char*, ViUInt32, ViUInt32*) { return VI_ERROR_SYSTEM_ERROR; }
ViStatus Chassis::read(ViSession, unsigned char*, ViUInt32, ViUInt32*) { return VI_ERROR_SYSTEM_ERROR; }
ViStatus Chassis::in16(ViSession, ViUInt16, ViBusAddress, ViUInt16*) { return VI_ERROR_SYSTEM_ERROR; }
ViStatus Chassis::out8(ViSession, ViUInt16, ViBusAddress, ViUInt8) { return VI_ERROR_SYSTEM_ERROR; }
Chassis::Object* Chassis::findObject(ViObject, int) { return nullptr; }

bool matchesResourcePattern(const std::string&, const std::string&) { return false; }
const char* visaStatusText(ViStatus) { return nullptr; }
std::unique_ptr<Chassis> makeDefaultChassis() { return std::make_unique<Chassis>(); }

}  // namespace sim
