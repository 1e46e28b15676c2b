/* SPDX-License-Identifier: MIT */
/* qdio: instrument driver of the QD7210R 48-channel VXIbus digital I/O module.
 *
 * Every function returns a ViStatus: VI_SUCCESS (0), or a negative error code;
 * qdio_error_message turns any status into a text. Every argument is checked
 * before anything is sent, so a refused call leaves the module as it was, and
 * outputs are written through the caller's pointers only when the whole call
 * succeeded. A reply the driver cannot read (one that does not begin with a
 * number where a number is read, or is none of the keywords the query answers)
 * gives QDIO_ERROR_INVALID_RESPONSE. A wait in which the module flags an error
 * (ERR*) ends at once with QDIO_ERROR_INSTR_ERROR, the module's event status
 * read out so that the next call starts clean. Text buffers that the driver
 * fills have room for 1024 bytes unless stated.
 *
 * Threads: every function may be called from any thread, and sessions used
 * from different threads run in parallel. A session shared by several threads
 * is safe too: each call's exchange with the module is done whole before
 * another thread's call on that session begins, and waiting calls go in the
 * order they were made.
 *
 * Several sessions on one module: within one process the driver serialises
 * their message exchanges (a command, or a query and its reply, each with the
 * error check after it), so a reply always reaches the call that asked for it;
 * register accesses (qdio_readAllPorts, the data access of the port data
 * functions) never wait for another session's exchange. The module is told
 * apart as VISA names it: interface type and number, logical address, and the
 * server of a visa:// resource. Across processes the driver cannot see the
 * other sessions: turn on exchange locking (qdio_setExchangeLocking, or
 * QDIO_EXCHANGE_LOCKING=1) in every process that shares the module, and each
 * exchange then holds an exclusive VISA lock. Without it, programs in
 * different processes can receive each other's replies. Either way a call of
 * several exchanges (qdio_getPortParameters) may see another session's change
 * between its exchanges. */
#ifndef QDIO_H
#define QDIO_H

#include "vitypes.h"

#if defined(QDIO_BUILDING_LIBRARY)
#define QDIO_API __attribute__((visibility("default")))
#else
#define QDIO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The driver's own status codes. Published values never change. */
#define QDIO_ERROR_INVALID_MANF_ID ((ViStatus)0xBFFC0800u)
#define QDIO_ERROR_INVALID_MODEL_CODE ((ViStatus)0xBFFC0801u)
#define QDIO_ERROR_READ_OUTPUT_PORT ((ViStatus)0xBFFC0802u)
#define QDIO_ERROR_WRITE_INPUT_PORT ((ViStatus)0xBFFC0803u)
#define QDIO_ERROR_LOG_OPEN ((ViStatus)0xBFFC0804u)
#define QDIO_ERROR_LOG_CLOSE ((ViStatus)0xBFFC0805u)
#define QDIO_ERROR_DOR_TIMEOUT ((ViStatus)0xBFFC0806u)
#define QDIO_ERROR_NOT_READY ((ViStatus)0xBFFC0807u)
#define QDIO_ERROR_LOW_RESOURCES ((ViStatus)0xBFFC0808u)
#define QDIO_ERROR_LOG_WRITE ((ViStatus)0xBFFC0809u)
#define QDIO_ERROR_INSTR_ERROR ((ViStatus)0xBFFC0810u)
#define QDIO_ERROR_WRITE_COUNT ((ViStatus)0xBFFC0811u)
#define QDIO_ERROR_PORT_SETUP ((ViStatus)0xBFFC0812u)
#define QDIO_ERROR_REGISTER_SETUP ((ViStatus)0xBFFC0813u)
#define QDIO_ERROR_INVALID_RESPONSE ((ViStatus)0xBFFC0814u)
#define QDIO_ERROR_OUT_OF_RANGE ((ViStatus)0xBFFC0815u)

/* Names of the enumerated values that callers pass and get back. Like the
 * status codes, published names and values never change. */

/* Port direction (qdio_configPort, qdio_getPortParameters). */
#define QDIO_PORT_INPUT 0
#define QDIO_PORT_OUTPUT 1
/* Output clock enable. */
#define QDIO_CLOCK_DISABLED 0
#define QDIO_CLOCK_ENABLED 1
/* Output clock sources. */
#define QDIO_CLOCK_IMMEDIATE 0
#define QDIO_CLOCK_TTL_TRIGGER 1
#define QDIO_CLOCK_GLOBAL 2
#define QDIO_CLOCK_NONE 3
/* Clock, register, trigger output and trigger edge polarity. */
#define QDIO_POLARITY_NORMAL 0
#define QDIO_POLARITY_INVERTED 1
/* Register clock sources (qdio_configRegister, qdio_getRegisterStatus). */
#define QDIO_REGISTER_IMMEDIATE 0
#define QDIO_REGISTER_TTL_TRIGGER 1
#define QDIO_REGISTER_GLOBAL 2
#define QDIO_REGISTER_NONE 3
#define QDIO_REGISTER_EXTERNAL 4
/* Trigger input and output state, and the TTL trigger lines 0..7. */
#define QDIO_TRIGGER_OFF 0
#define QDIO_TRIGGER_ON 1
#define QDIO_TRIGGER_LINE_FIRST 0
#define QDIO_TRIGGER_LINE_LAST 7
/* Trigger output sources: external source 0..5, immediate, none. */
#define QDIO_TRIGGER_SOURCE_EXTERNAL(n) (n)
#define QDIO_TRIGGER_SOURCE_EXTERNAL_LAST 5
#define QDIO_TRIGGER_SOURCE_IMMEDIATE 6
#define QDIO_TRIGGER_SOURCE_NONE 7
/* Trigger edge (qdio_triggerEdge). */
#define QDIO_TRIGGER_EDGE_NORMAL 0
#define QDIO_TRIGGER_EDGE_INVERTED 1
/* Interrupt sources: external source 0..5, global, none. */
#define QDIO_INTERRUPT_EXTERNAL(n) (n)
#define QDIO_INTERRUPT_EXTERNAL_LAST 5
#define QDIO_INTERRUPT_GLOBAL 6
#define QDIO_INTERRUPT_NONE 7
/* Interrupt edges. */
#define QDIO_INTERRUPT_RISING 0
#define QDIO_INTERRUPT_FALLING 1
/* Registers read by qdio_queryDeviceStatusReg. */
#define QDIO_STATUS_BYTE 0
#define QDIO_STATUS_EVENT_STATUS 1
#define QDIO_STATUS_SERVICE_REQUEST_ENABLE 2
#define QDIO_STATUS_EVENT_STATUS_ENABLE 3
#define QDIO_STATUS_OPERATION_ENABLE 4
#define QDIO_STATUS_OPERATION_CONDITION 5
/* Command log state: note that 0 switches logging on. */
#define QDIO_LOG_ON 0
#define QDIO_LOG_OFF 1
/* Readiness modes (qdio_setReadinessMode, qdio_getReadinessMode). */
#define QDIO_READINESS_PACED 0
#define QDIO_READINESS_IMMEDIATE 1

/* Status texts. errorMessage: at least 256 bytes. vi may be 0. */
QDIO_API ViStatus qdio_error_message(ViSession vi, ViStatus statusCode, ViChar errorMessage[]);

/* Command log: logState QDIO_LOG_ON (0) switches logging on into logPath (at
 * most 123 characters), QDIO_LOG_OFF (1) switches it off. */
QDIO_API ViStatus qdio_enableDisableSCPILog(ViInt16 logState, const ViChar* logPath);

/* Session lifecycle and identity. */
QDIO_API ViStatus qdio_init(const ViChar* resourceName, ViBoolean idQuery, ViBoolean resetDevice,
                            ViSession* vi);
QDIO_API ViStatus qdio_close(ViSession vi);
QDIO_API ViStatus qdio_reset(ViSession vi);
QDIO_API ViStatus qdio_self_test(ViSession vi, ViInt16* testResult, ViChar testMessage[]);
QDIO_API ViStatus qdio_error_query(ViSession vi, ViInt32* errorCode, ViChar errorMessage[]);
QDIO_API ViStatus qdio_revision_query(ViSession vi, ViChar driverRevision[],
                                      ViChar instrumentRevision[]);
QDIO_API ViStatus qdio_directIO(ViSession vi, const ViChar* command, ViChar response[]);
QDIO_API ViStatus qdio_verifyID(ViSession vi);
/* The chassis slot of the session's module, read from VISA; *slot is written
 * only when the read succeeds. Since 1.3. */
QDIO_API ViStatus qdio_getSlot(ViSession vi, ViInt16* slot);

/* How the session waits for its module before every message it writes or reads.
 * Before each transfer the driver polls the module's response register until the
 * module is ready, for at most 10 seconds (then QDIO_ERROR_NOT_READY).
 *   QDIO_READINESS_PACED (0): sleeps 1 ms before every read of the register, so
 *     each transfer costs at least 1 ms; the mode of every new session.
 *   QDIO_READINESS_IMMEDIATE (1): reads the register at once and sleeps only
 *     while the module is not ready, from about 10 us backing off to 1 ms; a
 *     ready module costs one register read per transfer.
 * A session opened by qdio_init starts paced, or in the mode the environment
 * variable QDIO_READINESS names ("immediate" or "paced"; any other value is
 * ignored with one message on stderr). The mode applies from the session's next
 * wait on.
 *   vi    an open session
 *   mode  QDIO_READINESS_PACED or QDIO_READINESS_IMMEDIATE
 * Returns VI_SUCCESS; VI_ERROR_INV_SESSION for session 0; VI_ERROR_PARAMETER2 for
 * any other mode, the session's mode unchanged. Since 1.4. */
QDIO_API ViStatus qdio_setReadinessMode(ViSession vi, ViInt32 mode);
/* The session's readiness mode into *mode.
 *   vi    an open session
 *   mode  receives QDIO_READINESS_PACED or QDIO_READINESS_IMMEDIATE
 * Returns VI_SUCCESS; VI_ERROR_INV_SESSION for session 0; VI_ERROR_PARAMETER2 when
 * mode is NULL. Since 1.4. */
QDIO_API ViStatus qdio_getReadinessMode(ViSession vi, ViInt32* mode);

/* Exchange locking of one session (off unless QDIO_EXCHANGE_LOCKING is "1" in
 * the environment when the session is first used): with locking VI_TRUE every
 * message exchange of the session (a command, or a query and its reply, each
 * with its error check) takes an exclusive VISA lock on the module first,
 * waiting up to 10 seconds for another session's lock, and releases it after,
 * so that programs in different processes (through a VISA server) can share a
 * module without receiving each other's replies. Register accesses take no
 * lock. vi: an open session; locking: VI_TRUE or VI_FALSE. Returns VI_SUCCESS,
 * VI_ERROR_INV_SESSION (vi is 0) or VI_ERROR_PARAMETER2 (locking not 0 or 1).
 * With locking on, an exchange whose lock cannot be had returns VISA's status
 * (VI_ERROR_TMO, or VI_ERROR_NSUP_OPER from a library without locks) and sends
 * nothing. Since 1.4. */
QDIO_API ViStatus qdio_setExchangeLocking(ViSession vi, ViBoolean locking);

/* Why the driver has no VISA library, or which one it uses: each library tried in
 * order with its outcome ("not found", the loader's message, the entry points it
 * lacks, "loaded"), then the one loaded with its file, symlinks resolved, as lines
 * ending "\n" (the text qdiopanel --visa-info prints). The search runs now if no
 * call has run it yet. Where qdio_init answers VI_ERROR_SYSTEM_ERROR, this says
 * why.
 *   bufferSize  the size of info in bytes, at least 1; 4096 holds a whole search
 *   info        receives the text, cut to bufferSize - 1 bytes, ending '\0'
 * Returns VI_SUCCESS; VI_SUCCESS_MAX_CNT when the text was cut to fit;
 * VI_ERROR_PARAMETER1 when bufferSize is below 1; VI_ERROR_PARAMETER2 when info is
 * NULL. Since 1.4. */
QDIO_API ViStatus qdio_visaLibraryInfo(ViInt32 bufferSize, ViChar info[]);

/* Chassis scan: the arrays need room for one entry per module (at most 256). */
QDIO_API ViStatus qdio_scanChassis(ViInt16 logicalAddresses[], ViInt16 slots[],
                                   ViInt16 interfaceNumbers[], ViInt16* moduleCount,
                                   ViInt16* gpibVxi);

/* Ports 0..5: direction and output clock. */
QDIO_API ViStatus qdio_configPort(ViSession vi, ViInt16 port, ViBoolean direction,
                                  ViBoolean clockEnable, ViInt16 clockSource,
                                  ViBoolean clockPolarity);
QDIO_API ViStatus qdio_getPortParameters(ViSession vi, ViInt16 port, ViBoolean* direction,
                                         ViBoolean* clockEnable, ViInt16* clockSource,
                                         ViBoolean* clockPolarity);

/* Port data and over-current bits. */
QDIO_API ViStatus qdio_sourceData(ViSession vi, ViInt16 port, ViInt16 data);
QDIO_API ViStatus qdio_readInstrument(ViSession vi, ViInt16 port, ViInt16* data);
QDIO_API ViStatus qdio_readOvercurrent(ViSession vi, ViInt16* overcurrent);

/* All six port data registers in one pass, at register speed (one block move of
 * the three registers, or three 16-bit reads where the VISA library has no block
 * move): no message, no direction query, so the caller knows the directions. portData[p] receives port
 * p's byte; an output port gives its latched byte. portData: 6 bytes, written
 * only when every register read succeeded. Since 1.3. */
QDIO_API ViStatus qdio_readAllPorts(ViSession vi, ViUInt8 portData[]);

/* Register clocking of a port, on the side of its current direction. */
QDIO_API ViStatus qdio_configRegister(ViSession vi, ViInt16 port, ViInt16 registerSource,
                                      ViBoolean registerPolarity);
QDIO_API ViStatus qdio_getRegisterStatus(ViSession vi, ViInt16 port, ViInt16* registerSource,
                                         ViBoolean* registerPolarity);

/* Trigger lines 0..7. */
QDIO_API ViStatus qdio_configTRIGIN(ViSession vi, ViBoolean state, ViInt16 line);
QDIO_API ViStatus qdio_getTRIGINStatus(ViSession vi, ViBoolean* state, ViInt16* line);
QDIO_API ViStatus qdio_configTRIGOUT(ViSession vi, ViBoolean state, ViBoolean polarity,
                                     ViInt16 line, ViInt16 source);
QDIO_API ViStatus qdio_getTRIGOUTStatus(ViSession vi, ViBoolean* state, ViBoolean* polarity,
                                        ViInt16* line, ViInt16* source);
QDIO_API ViStatus qdio_triggerEdge(ViSession vi, ViBoolean edge);
QDIO_API ViStatus qdio_triggerSeqImmediate(ViSession vi);

/* Interrupt source and edge. */
QDIO_API ViStatus qdio_configInterrupt(ViSession vi, ViInt16 source, ViBoolean edge);
QDIO_API ViStatus qdio_getInterruptStatus(ViSession vi, ViInt16* source, ViBoolean* edge);

/* Status and event registers. */
QDIO_API ViStatus qdio_setStatusMask(ViSession vi, ViInt16 serviceRequestMask,
                                     ViInt16 eventStatusMask, ViInt16 operationMask);
QDIO_API ViStatus qdio_setOperComplete(ViSession vi);
QDIO_API ViStatus qdio_getOperComplete(ViSession vi, ViInt16* complete);
QDIO_API ViStatus qdio_clearStatusReg(ViSession vi);
QDIO_API ViStatus qdio_queryDeviceStatusReg(ViSession vi, ViInt16 registerSelect,
                                            ViInt32* registerValue);

/* One-call setup and transfer of one byte. */
QDIO_API ViStatus qdio_setupAndWriteData(ViSession vi, ViInt16 port, ViInt16 clockSource,
                                         ViBoolean clockPolarity, ViInt16 data);
QDIO_API ViStatus qdio_setupAndReadData(ViSession vi, ViInt16 port, ViInt16 clockSource,
                                        ViBoolean clockPolarity, ViInt16* data);

#ifdef __cplusplus
}
#endif

#endif
