/*
 * tickora: decodes an exchange's UDP multicast market-data broadcast into
 * plain values and tables.
 *
 * Hosts load the library and bind its exports by name. This header states
 * every export, every output layout and every buffer size a host provides.
 *
 * Export names
 * ------------
 * 32-bit Windows (tickora.dll) exports three kinds of names:
 *   - readers and AddTwoNos: __stdcall, exported as _Name@N, N being the size
 *     of the arguments in bytes (for example _GetLTP@24);
 *   - setPrintDebug, getVersion (and the receivers): __cdecl, plain names;
 *   - ProcessMBP, ProcessMBP_CM, fntickora, ntickora and the Ctickora
 *     members: names decorated with their full declaration, for example
 *     ?ProcessMBP@@YAHPAD0HPAUTKTABLE@@JF@Z.
 * Linux (libtickora.so) has no stdcall decoration: the first two kinds are
 * plain C symbols with the bare name (GetLTP, setPrintDebug). The third kind
 * keeps C++ linkage and is exported under the Itanium-mangled name of the
 * declaration below, all integer arguments 32 bits wide:
 *   ProcessMBP      _Z10ProcessMBPPcS_iP7TKTABLEis
 *   ProcessMBP_CM   _Z13ProcessMBP_CMPcS_iP7TKTABLEis
 *   fntickora       _Z9fntickorav
 *   ntickora        ntickora (a variable in the global namespace)
 *   Ctickora()      _ZN8CtickoraC1Ev
 *   operator=       _ZN8CtickoraaSERKS_
 * Nothing else is exported. Ordinals are not part of the interface.
 *
 * Buffers
 * -------
 * The caller owns every packet, scratch buffer and output area for the
 * length of a call; the library keeps no pointer after it returns and never
 * allocates from the heap on these paths. The exports take no buffer sizes,
 * so the capacities below are part of the interface: a host provides at
 * least these many bytes, and the library never reads or writes beyond them,
 * whatever the packet holds.
 *
 * Console and debug switch
 * ------------------------
 * Readers print trace lines on standard output. Some print always, others
 * only while the process-wide debug switch is on; the switch is ON when the
 * library is loaded. Call setPrintDebug(0) to silence the debug lines.
 */
#ifndef TICKORA_TICKORA_H
#define TICKORA_TICKORA_H

#include <stdint.h>

#if defined(_WIN32)
#define TICKORA_STDCALL __stdcall
#define TICKORA_CDECL __cdecl
#else
#define TICKORA_STDCALL
#define TICKORA_CDECL
#endif

/* ---- Capacities ------------------------------------------------------- */

/* A packet is one datagram as received. The walk reads no packet byte at or
 * beyond this offset: provide a packet area readable for this many bytes (or
 * pass packets whose blocks end before it). Blocks that would reach beyond it
 * end the walk. The library's own receiver hands over at most 10240 bytes. */
#define TICKORA_PACKET_CAPACITY 32767

/* The scratch buffer receives every block of one packet decompressed, back to
 * back. The walk writes no byte at or beyond this offset: provide this many
 * bytes. A block that does not fit in the room left ends the walk. */
#define TICKORA_SCRATCH_CAPACITY 32767

/* Bytes before the first record of a market-by-price message: an 8-byte
 * message prefix, the 40-byte broadcast header and the 2-byte record count. */
#define TICKORA_MBP_RECORDS_OFFSET 50
#define TICKORA_MBP_RECORD_SIZE_FO 214 /* F&O layout, 4-byte token */
#define TICKORA_MBP_RECORD_SIZE_CM 212 /* CM layout, 2-byte token */

/* ---- TKTABLE ---------------------------------------------------------- */

/* One output element of ProcessMBP / ProcessMBP_CM. Elements follow each
 * other every 214 bytes (TICKORA_TKTABLE_STRIDE), although the fields run to
 * byte 216: the last two bytes of element n's LowPrice are the first two
 * bytes of element n + 1, which belong to no field there. Every value is in
 * host byte order; fields are not aligned, read them with memcpy.
 *
 *  offset width field
 *     0    2   Count (element 0 only): elements filled by the call
 *     2    2   TrCode of the message the record came from
 *     4    4   Token (the 2-byte CM token widened without sign)
 *     8    2   BookType
 *    10    2   TradingStatus
 *    12    4   VolumeTradedToday
 *    16    4   LastTradedPrice
 *    20    1   Indicator (byte 21 is never written)
 *    22    4   AuxLong1
 *    26    4   LastTradeQuantity
 *    30    4   AuxLong2
 *    34    4   AuxLong3
 *    38    2   AuxShort1
 *    40    2   AuxShort2
 *    42    2   AuxShort3
 *    44    4   AuxLong4 .. 56 AuxLong7 (4 bytes each)
 *    60   120  depth entries 0..9, 12 bytes each: Quantity (4), Price (4),
 *              NumberOfOrders (2), EntryFlag (2); 0-4 buy, 5-9 sell
 *   180    2   AuxShort4
 *   182    2   AuxShort5
 *   184   16   never written
 *   200    4   ClosingPrice
 *   204    4   OpenPrice
 *   208    4   HighPrice
 *   212    4   LowPrice
 *
 * Bytes a call does not write keep what the caller left there. */
#define TICKORA_TKTABLE_STRIDE 214

/* Most records one packet can carry, given the scratch capacity:
 * (32767 - 50) / 212 rounded down. A TKTABLE area of
 * TICKORA_TKTABLE_CAPACITY bytes is therefore never outgrown. */
#define TICKORA_TKTABLE_MAX_ELEMENTS 154
#define TICKORA_TKTABLE_CAPACITY \
    (TICKORA_TKTABLE_STRIDE * TICKORA_TKTABLE_MAX_ELEMENTS + 2)

#ifdef __cplusplus
struct TKTABLE {
    unsigned char bytes[TICKORA_TKTABLE_STRIDE];
};
#else
typedef struct TKTABLE {
    unsigned char bytes[TICKORA_TKTABLE_STRIDE];
} TKTABLE;
#endif

/* ---- Frame ------------------------------------------------------------ */

/* Version number, the same in every build profile: 13307905 (0x00CB1001). */
#define TICKORA_VERSION 13307905

#ifdef __cplusplus
extern "C" {
#endif

/* Returns its argument unchanged. */
int32_t TICKORA_STDCALL AddTwoNos(int32_t value);

/* Sets the debug switch to the low 16 bits of the argument, sign-extended,
 * and returns the new value: 0 off, anything else on (65536 turns it off). */
int32_t TICKORA_CDECL setPrintDebug(int32_t value);

/* Returns TICKORA_VERSION. */
int32_t TICKORA_CDECL getVersion(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* An empty class; its constructor and copy assignment are exported. */
class Ctickora {
public:
    Ctickora();
    Ctickora& operator=(const Ctickora& other);
};

/* Returns 42. */
int fntickora(void);

/* An exported integer, 0 at load; the library never reads or writes it. */
extern int ntickora;

/* ---- Market by price into a TKTABLE ----------------------------------- */

/* Decodes every record of the messages of `packet` whose transaction code is
 * `filterTrCode` into `records`, one element per record in packet order,
 * with the F&O record layout (ProcessMBP) or the CM layout (ProcessMBP_CM).
 * Count (element 0) is reset first and ends at the number of elements.
 * printOnlyToken: 0 traces every record on the console, otherwise only the
 * record whose Token equals it (every record is stored either way).
 * reserved: ignored.
 * Result: the decompressed size of the packet's last non-empty block, 0 when
 * there was none; not a record count.
 * Buffers: packet TICKORA_PACKET_CAPACITY, scratch TICKORA_SCRATCH_CAPACITY,
 * records TICKORA_TKTABLE_CAPACITY bytes (or 214 x N + 2 for N records). */
int ProcessMBP(char* packet, char* scratch, int filterTrCode, TKTABLE* records,
               int printOnlyToken, short reserved);
int ProcessMBP_CM(char* packet, char* scratch, int filterTrCode,
                  TKTABLE* records, int printOnlyToken, short reserved);
#endif

#endif /* TICKORA_TICKORA_H */
