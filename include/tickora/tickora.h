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
 * 64-bit Windows (the tickora.dll built for x64) has one calling
 * convention: the first two kinds are exported under their plain names
 * (GetLTP, setPrintDebug), the third under the decoration an x64 compiler
 * gives the same declaration (?ProcessMBP@@YAHPEAD0HPEAUTKTABLE@@JF@Z,
 * ??0Ctickora@@QEAA@XZ; src/profiles/exports.txt lists them all).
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

/* A packet is one datagram as received: no more than the library's own
 * receiver (recvData) hands over, TICKORA_RECEIVE_BUFFER_BYTES (10240). Every
 * export that takes a packet reads at most its first TICKORA_PACKET_CAPACITY
 * bytes, so a packet area of that many bytes (the very buffer recvData
 * fills) is all a host provides: blocks, spot-price records and lengths that
 * would reach beyond it are treated as lying past the packet's end (the walk
 * ends there), and the packet's bytes shown in trace files and on the
 * console (up to its first zero byte) are cut there. */
#define TICKORA_RECEIVE_BUFFER_BYTES 10240
#define TICKORA_PACKET_CAPACITY TICKORA_RECEIVE_BUFFER_BYTES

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

/* ---- Column tables and the depth table -------------------------------- */

/* The readers GetLTP ... GetIvAnalysisEQ copy fields of every market-by-price
 * record of the matching messages of one packet into a caller's table of 30
 * rows. Row r is the r-th record copied by the call, in packet order
 * (message by message, record by record), counting from 0.
 *
 * A column table is an array of 32-bit integers in columns of 30 rows: row r
 * of column c is element 30 x c + r (byte 120 x c + 4 x r). Values are in host
 * byte order, never scaled; the 2-byte CM token is widened without sign
 * (wire bytes 80 01 give 32769).
 *
 * Row bound: a packet may carry more matching records than 30. The readers
 * copy the first 30 and stop; the result is always the number of rows
 * written (0 to 30), so a host that reads `result` rows stays inside its
 * table. Only records that lie wholly inside their decompressed block count.
 *
 * Tables are never cleared: rows at or beyond the result, columns a reader
 * does not fill and every byte outside the areas below keep their contents.
 * The result is 0 when no message matches. */
#define TICKORA_TABLE_ROWS 30

/* GetLTP, GetLTPEQ and each table of GetLTP2: 60 elements.
 *   column 0 Token, 1 LastTradedPrice */
#define TICKORA_LTP_TABLE_ELEMENTS 60
#define TICKORA_LTP_TABLE_BYTES (4 * TICKORA_LTP_TABLE_ELEMENTS)

/* GetLtpLtqVtt: 120 elements.
 *   column 0 Token, 1 LastTradedPrice, 2 LastTradeQuantity, 3 VolumeTradedToday */
#define TICKORA_LTP_LTQ_VTT_TABLE_ELEMENTS 120
#define TICKORA_LTP_LTQ_VTT_TABLE_BYTES (4 * TICKORA_LTP_LTQ_VTT_TABLE_ELEMENTS)

/* GetBuySell: 180 elements.
 *   column 0 Token, 1 LastTradedPrice, 2 best buy price (depth entry 0),
 *   3 best sell price (depth entry 5), 4 best buy quantity (entry 0),
 *   5 best sell quantity (entry 5)
 * GetBuySellEQ: 150 elements.
 *   columns 0-3 as GetBuySell, 4 ClosingPrice (not a quantity)
 * Profiles mbp-only and minimal carry an older GetBuySell, and mbp-only an
 * older GetBuySellEQ, with four columns (0-3 as above) in 120 elements. */
#define TICKORA_BUY_SELL_TABLE_ELEMENTS 180
#define TICKORA_BUY_SELL_TABLE_BYTES (4 * TICKORA_BUY_SELL_TABLE_ELEMENTS)
#define TICKORA_BUY_SELL_EQ_TABLE_ELEMENTS 150
#define TICKORA_BUY_SELL_EQ_TABLE_BYTES (4 * TICKORA_BUY_SELL_EQ_TABLE_ELEMENTS)
#define TICKORA_BUY_SELL_OLDER_TABLE_ELEMENTS 120
#define TICKORA_BUY_SELL_OLDER_TABLE_BYTES (4 * TICKORA_BUY_SELL_OLDER_TABLE_ELEMENTS)

/* GetIvAnalysis, GetIvAnalysisEQ: 180 elements.
 *   column 0 Token, 1 LastTradedPrice, 2 LastTradeQuantity,
 *   3 best buy price (depth entry 0), 4 best sell price (depth entry 5),
 *   5 VolumeTradedToday */
#define TICKORA_IV_ANALYSIS_TABLE_ELEMENTS 180
#define TICKORA_IV_ANALYSIS_TABLE_BYTES (4 * TICKORA_IV_ANALYSIS_TABLE_ELEMENTS)

/* Depth table of GetMBP and GetMBPEQ: 3630 bytes in three areas (element e
 * is the 32-bit integer at byte 4 x e):
 *   bytes    0-1199  value columns, element 30 x c + r:
 *                    0 Token, 1 VolumeTradedToday, 2 LastTradedPrice,
 *                    3 AuxLong1, 4 LastTradeQuantity, 5 AuxLong2,
 *                    6 ClosingPrice, 7 OpenPrice, 8 HighPrice, 9 LowPrice
 *                    (GetMBPEQ does not write column 5: it keeps its bytes)
 *   bytes 1200-3599  depth block: element 300 + 20 x r + k holds Quantity and
 *                    element 310 + 20 x r + k Price of depth entry k (0-9:
 *                    entries 0-4 buy side, 5-9 sell side, best first)
 *   bytes 3600-3629  byte 3600 + r: the record's Indicator, as sent
 *
 * Profile mbp-only carries the older arrangement:
 *   bytes    0-1079  nine value columns, element 30 x c + r:
 *                    0 Token, 1 VolumeTradedToday, 2 LastTradedPrice,
 *                    3 AuxLong1, 4 LastTradeQuantity, 5 ClosingPrice,
 *                    6 OpenPrice, 7 HighPrice, 8 LowPrice
 *   bytes 1080-3479  depth block: element 270 + 20 x r + k Quantity,
 *                    element 280 + 20 x r + k Price of depth entry k
 *   bytes 3480-3509  byte 3480 + r: Indicator
 *   bytes 3510-3629  GetMBP only: AuxLong2 of row r at bytes 3510 + 4 x r,
 *                    not aligned to 4 (read it with memcpy)
 * There GetMBPEQ needs 3510 bytes and GetMBP 3630. */
#define TICKORA_DEPTH_TABLE_BYTES 3630
#define TICKORA_DEPTH_TABLE_EQ_OLDER_BYTES 3510

/* ---- Ticker image and ticker tables ------------------------------------ */

/* Ticker messages (transaction code 7202) carry a record count and a run of
 * ticker records, in one of two forms that the reader chooses (the message
 * does not say):
 *   F&O record, 26 bytes: Token (4, signed), MarketType (2, unsigned),
 *     FillPrice, FillVolume, OpenInterest, DayHiOI, DayLoOI (4, signed each)
 *   CM record, 16 bytes: Token (2, unsigned), MarketType (2, unsigned),
 *     FillPrice, FillVolume, CmExtraValue (4, signed each)
 * Values are converted to host byte order, never scaled. Only records that
 * lie wholly inside the bytes their block decompressed to are read: a
 * message that announces more records than it holds yields those it holds,
 * and one that ends before its record count counts as a message of 0
 * records. */
#define TICKORA_TICKER_RECORD_SIZE_FO 26
#define TICKORA_TICKER_RECORD_SIZE_CM 16

/* Ticker image of GetTickerAndMarket: one ticker message from its broadcast
 * header on, in host byte order, at the offsets it has in the message:
 *   bytes  0-3   header bytes 0-3, as sent
 *          4-7   HeaderLong (32 bits)
 *          8-9   header bytes 8-9 (two characters), as sent
 *         10-11  TrCode         12-13  HeaderCode
 *         14-37  header bytes 14-37, as sent
 *         38-39  MessageLength  40-41  number of records copied, n
 *   42 + 26 x k  F&O record k (k = 0 .. n - 1), each field at its offset
 *                in the record, converted at its own width
 * A message of n records fills 42 + 26 x n bytes; nothing beyond. The
 * largest message a packet can carry (one block decompressing to
 * TICKORA_SCRATCH_CAPACITY bytes) holds TICKORA_TICKER_IMAGE_MAX_RECORDS
 * records: provide TICKORA_TICKER_IMAGE_CAPACITY bytes and no packet makes
 * the reader write past them. */
#define TICKORA_TICKER_IMAGE_MAX_RECORDS 1258
#define TICKORA_TICKER_IMAGE_CAPACITY \
    (42 + TICKORA_TICKER_RECORD_SIZE_FO * TICKORA_TICKER_IMAGE_MAX_RECORDS)

/* Ticker tables have 30 entries per array; entry k of every array belongs
 * to the same record. GetTickerAndMarketNew and GetTickerAndMarketNewCD:
 * 780 bytes, seven arrays
 *   bytes   0-119  Token         32-bit signed,    entry k at 4 x k
 *         120-179  MarketType    16-bit unsigned,  at 120 + 2 x k
 *         180-299  FillPrice     32-bit signed,    at 180 + 4 x k
 *         300-419  FillVolume                      at 300 + 4 x k
 *         420-539  OpenInterest                    at 420 + 4 x k
 *         540-659  DayHiOI                         at 540 + 4 x k
 *         660-779  DayLoOI                         at 660 + 4 x k
 * GetTickerAndMarketNewCM: 480 bytes, five arrays
 *   bytes   0-59   Token         16-bit unsigned,  entry k at 2 x k
 *          60-119  MarketType    16-bit unsigned,  at 60 + 2 x k
 *         120-239  FillPrice     32-bit signed,    at 120 + 4 x k
 *         240-359  FillVolume                      at 240 + 4 x k
 *         360-479  CmExtraValue                    at 360 + 4 x k
 * The records of the matching messages of one packet fill entries 0, 1, 2
 * ... in packet order (message by message, record by record). Records
 * beyond entry 29 are not stored (they are still traced and logged); the
 * result is the number of entries written (0 to 30), so reading `result`
 * entries stays inside the table. Entries not written keep their contents. */
#define TICKORA_TICKER_ENTRIES 30
#define TICKORA_TICKER_TABLE_BYTES 780
#define TICKORA_TICKER_TABLE_CM_BYTES 480

/* ---- Code list text, spot prices, capture ------------------------------ */

/* Code list text of GetTrCodesNew: TICKORA_CODE_TEXT_BYTES bytes. */
#define TICKORA_CODE_TEXT_BYTES 1024

/* Spot-price messages (transaction code 7207) travel uncompressed: a block
 * whose length field, read as a signed 16-bit number, is 0 or negative holds
 * the message right behind the field (8-byte prefix, 40-byte broadcast
 * header, 2-byte record count, then the records). A spot-price record is 72
 * bytes: the name (22 bytes, zero-terminated; a name without a zero byte is
 * taken as its 22 bytes), the spot price (4 bytes, signed), 46 bytes not
 * read. Only records lying wholly inside the packet capacity are read, so a
 * packet carries at most TICKORA_SPOT_MAX_RECORDS of them: the records of a
 * message in the packet's first block start at offset 56, and
 * (10240 - 56) / 72 rounded down is 141. */
#define TICKORA_SPOT_RECORD_SIZE 72
#define TICKORA_SPOT_MAX_RECORDS 141

/* A spot-price entry of ReadSpotPrice is at most 33 characters ("NAME=value,",
 * the name compacted to at most 20 characters): provide
 * TICKORA_SPOT_TEXT_CAPACITY bytes, or 33 x n + 1 for a packet known to carry
 * n spot-price records. */
#define TICKORA_SPOT_ENTRY_MAX 33
#define TICKORA_SPOT_TEXT_CAPACITY (TICKORA_SPOT_ENTRY_MAX * TICKORA_SPOT_MAX_RECORDS + 1)

/* DumpSpotPrice's path, built from spotPath, must fit this many bytes with
 * its terminating zero. */
#define TICKORA_SPOT_PATH_CAPACITY 1024

/* Test text of TextAppendTest: 76 characters and the zero. */
#define TICKORA_TEST_TEXT_BYTES 77

/* ---- Frame ------------------------------------------------------------ */

/* Version number, the same in every build profile: 13307905 (0x00CB1001). */
#define TICKORA_VERSION 13307905

/* The library is built with its own symbols hidden; what this header
 * declares is what it exports. */
#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility push(default)
#endif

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

/* ---- Column readers ---------------------------------------------------- */

/* Every reader below walks `packet` (TICKORA_PACKET_CAPACITY readable bytes),
 * decompressing its blocks into `scratch` (TICKORA_SCRATCH_CAPACITY bytes),
 * keeps the messages whose transaction code equals filterTrCode, copies each
 * of their records into the next row of `table` and returns the number of
 * rows written (at most TICKORA_TABLE_ROWS). reserved1 and reserved2 are
 * ignored. Readers without suffix read records in the F&O layout (214 bytes,
 * 4-byte token), the EQ readers and GetLtpLtqVtt in the CM layout (212
 * bytes, 2-byte token).
 *
 * Console: the F&O readers print the lines of GetLTP, the CM readers those
 * of GetLTPEQ: always "\t\t GetLTP:FOUND trcode %i\n" for each matching
 * message and "\t\t  GetLTP:- Different TRCode %i == %i \n" for each other
 * one ("GetLTPEQ" in the CM texts), always "\t GetLTP: SKIPPING Uncompresed
 * packets\n" for an empty block, and the walk's further lines while the
 * debug switch is on. */

/* table: TICKORA_LTP_TABLE_ELEMENTS. */
int32_t TICKORA_STDCALL GetLTP(const char* packet, char* scratch, int32_t filterTrCode,
                               int32_t reserved1, int32_t reserved2, int32_t* table);
int32_t TICKORA_STDCALL GetLTPEQ(const char* packet, char* scratch, int32_t filterTrCode,
                                 int32_t reserved1, int32_t reserved2, int32_t* table);

/* As GetLTP, with the layout chosen per call: cmLayout 0 reads F&O records
 * into foTable, any other value CM records into cmTable; the other table is
 * not touched. Each table: TICKORA_LTP_TABLE_ELEMENTS. It prints GetLTP's
 * lines whatever the layout. Unlike every other reader, an empty block does
 * not end the walk: the next block is read right behind its length field. */
int32_t TICKORA_STDCALL GetLTP2(const char* packet, char* scratch, int32_t filterTrCode,
                                int32_t reserved1, int32_t reserved2, int32_t* foTable,
                                int32_t* cmTable, int32_t cmLayout);

/* table: TICKORA_LTP_LTQ_VTT_TABLE_ELEMENTS. CM layout. */
int32_t TICKORA_STDCALL GetLtpLtqVtt(const char* packet, char* scratch, int32_t filterTrCode,
                                     int32_t reserved1, int32_t reserved2, int32_t* table);

/* depthTable: TICKORA_DEPTH_TABLE_BYTES (mbp-only GetMBPEQ:
 * TICKORA_DEPTH_TABLE_EQ_OLDER_BYTES). GetMBP also prints, always, one line
 * "\t \t ClosingPrice %i\n" per row written (not in profile mbp-only). */
int32_t TICKORA_STDCALL GetMBP(const char* packet, char* scratch, int32_t filterTrCode,
                               int32_t reserved1, int32_t reserved2, void* depthTable);
int32_t TICKORA_STDCALL GetMBPEQ(const char* packet, char* scratch, int32_t filterTrCode,
                                 int32_t reserved1, int32_t reserved2, void* depthTable);

/* table: TICKORA_BUY_SELL_TABLE_ELEMENTS (profiles mbp-only and minimal:
 * TICKORA_BUY_SELL_OLDER_TABLE_ELEMENTS).
 *
 * Packet trace file (not in profiles mbp-only and minimal): every call first
 * prints, always, "Current Time: <dd-mm-yy>File Name: PacketTraceLog_<dd-mm-yy>"
 * (no line break) and appends records to PacketTraceLog_<dd-mm-yy>.log in the
 * current directory, one file per day, never truncated. Each record is its
 * text, a zero byte and CR LF (every line feed inside a text is stored as
 * CR LF); each call opens the file once, at its first record, and closes it
 * when it returns. A record of up to 4 KB reaches the file in one append,
 * so calls on other threads appending to the same file at the same time
 * never come in the middle of it. In order:
 *   "Length Of Input Buffer With StrLen = <n>"   (twice; n: bytes of packet
 *                                                 before its first zero byte)
 *   "Input Buffer : "
 *   <those bytes of packet>
 *   "Length Of Input UnComp Buffer With StrLen = <n>"  (the same for scratch,
 *                                                 as handed over)
 *   "Uncomp Buffer : "
 *   <those bytes of scratch>
 *   "\t GetLTP: <tag> <n>  packets <count>\n"    (packet tag, the block-count
 *                                                 bytes read little endian,
 *                                                 the block count)
 *   then, while walking the blocks:
 *   "Decompression completed"                    after each block decompressed
 *   "\t\t GetLTP:FOUND trcode <code>\n"          for a matching message, then
 *   "\t\t GetMBP:FOUND Records <noOfRecords>\n"  and for each row written
 *   "\t\t GetMBP:FOUND Token <token>\n"
 *   "\t\t GetMBP:FOUND LTP <price>\n"
 *   "Skipped as different tr code was recieved ::: trCode[<code>]\tfilterTrCode[<filter>]\n"
 *                                                for any other message
 *   "GetMBP Done closing method now!!"           last.
 * The leading bytes are cut to TICKORA_PACKET_CAPACITY (packet) and
 * TICKORA_SCRATCH_CAPACITY (scratch) when no zero byte comes sooner. A file
 * that cannot be opened (directory removed, no permission) loses the call's
 * records; table, result and console are unaffected. The file's name is the
 * one made when the call starts: a call that runs past midnight writes its
 * late records, with the new day's time, to that file. Each call needs
 * about 44 KB of stack. */
int32_t TICKORA_STDCALL GetBuySell(const char* packet, char* scratch, int32_t filterTrCode,
                                   int32_t reserved1, int32_t reserved2, int32_t* table);

/* table: TICKORA_BUY_SELL_EQ_TABLE_ELEMENTS (mbp-only:
 * TICKORA_BUY_SELL_OLDER_TABLE_ELEMENTS). Writes no file. */
int32_t TICKORA_STDCALL GetBuySellEQ(const char* packet, char* scratch, int32_t filterTrCode,
                                     int32_t reserved1, int32_t reserved2, int32_t* table);

/* table: TICKORA_IV_ANALYSIS_TABLE_ELEMENTS. */
int32_t TICKORA_STDCALL GetIvAnalysis(const char* packet, char* scratch, int32_t filterTrCode,
                                      int32_t reserved1, int32_t reserved2, int32_t* table);
int32_t TICKORA_STDCALL GetIvAnalysisEQ(const char* packet, char* scratch, int32_t filterTrCode,
                                        int32_t reserved1, int32_t reserved2, int32_t* table);

/* ---- Ticker readers ----------------------------------------------------- */

/* The ticker readers walk `packet` (TICKORA_PACKET_CAPACITY readable bytes),
 * decompressing its blocks into `scratch` (TICKORA_SCRATCH_CAPACITY bytes),
 * and read every message whose transaction code equals filterTrCode (7202
 * for ticker messages) as a ticker message. reserved is ignored.
 *
 * Ticker log. Every call, except GetTickerAndMarketNewCM in profile
 * ticker-lite, first prints, always, "Current Time: <dd-mm-yy>File Name:
 * TickerDataLog_<dd-mm-yy>" (no line break): the name of the day's ticker
 * log, TickerDataLog_<dd-mm-yy>.log in the current directory. Records are
 * appended to it like GetBuySell's: each text, a zero byte and CR LF, every
 * line feed inside a text stored as CR LF, the file opened once per call
 * at its first record and never truncated; a file that cannot be opened
 * loses the call's records and nothing else. A framed record is "==============================" CR LF,
 * "Log Time    : dd/mm/yy hh:mm:ss" CR LF, "---> Log Message  " CR LF, the
 * text, "<--- Log Message  " CR LF and the '=' line again; a timed record is
 * the first two lines, then the text. A leading text (the bytes of a buffer
 * before its first zero byte) is cut to TICKORA_PACKET_CAPACITY (packet) or
 * TICKORA_SCRATCH_CAPACITY (scratch) bytes when no zero byte comes sooner.
 * Each call needs about 44 KB of stack.
 *
 * Console lines of the ticker readers (GetTickerAndMarketNewCM prints those
 * of GetLTPEQ instead), in order:
 *   "\n GetTicker:Start\n"
 *   "rec buf len : <n>"                  n: bytes of packet before its
 *                                        first zero byte; no line feed
 *   "Recieved Comp Buffer (At Start)= <text>\n"
 *   "Recieved UnComp Buffer (At Start)= <text>\n"
 *   "\t GetTicker: <tag> <n>  packets <count>\n"
 *   per block: "\t GetTicker: compresed len should be > 0 <len> <n>\n",
 *     "\t GetTicker: SKIPPING Uncompresed packets\n" (empty block) or
 *     "\t\t GetTicker:lzoing.. ", "\t\t GetTicker:ssize <size> errcode <rc>\n",
 *     the header dump, "Found TrCode = <n>" (no line feed), then
 *     "\t\t GetTicker:FOUND trcode <code>\n" and per record copied
 *     "Token[<k>] = [<n>]" (no line feed), or
 *     "\t\t  GetTicker:- Different TRCode <code> == <filter> \n"
 *   "\tGetTicker:final uncompress size<size> \n", "GetTicker:DONE\n"
 *   "Recieved Comp Buffer (At Start)= <text>\n"
 * Each <n> in "compresed len", "Found TrCode" and "Token[...]" is the
 * field's bytes read in little-endian order, as a signed number. Which lines
 * print, and what <text> shows, is told per reader below; the final-size
 * and done lines print only while the debug switch is on, in every reader. */

/* tickerImage: TICKORA_TICKER_IMAGE_CAPACITY bytes. Copies each matching
 * message over the image from byte 0, so the image holds the last one, and
 * returns the number of records copied from it: the n at image byte 40 (0
 * when no message matches; the image is then untouched).
 * Console: every line prints always, except the packets line and the two
 * opening "Recieved" lines, which it does not print, and final size and
 * done; the last line shows the packet's leading text. Writes no file. */
int32_t TICKORA_STDCALL GetTickerAndMarket(const char* packet, char* scratch,
                                           int32_t filterTrCode, int32_t reserved1,
                                           int32_t reserved2, void* tickerImage);

/* tickerTable: TICKORA_TICKER_TABLE_BYTES. Returns the number of entries
 * written (at most TICKORA_TICKER_ENTRIES).
 * logSwitch: its low 16 bits, as a signed number, equal to 1 write the
 * ticker log for this call (1 and 65537 do, 0 and 257 do not). In order:
 *   framed "Starting Get Ticker"
 *   "Length Of Input Buffer With StrLen = <n>", "Input Buffer : ", the
 *   packet's leading text (the bytes before its first zero byte)
 *   "Length Of Input UnComp Buffer With StrLen = <n>", "Uncomp Buffer : ",
 *   the scratch buffer's leading text, as handed over
 *   "No of packets = <count>"            only for a block count of 0 or less
 *   per record stored: "Token[<k>] = <Token>", "MarketType[<k>] = <type>"
 *   the packet's three records again, then the scratch buffer's three as it
 *   stands after the walk, then "Get Ticker Over\n*****************".
 * k counts the records of each message from 0.
 * Console: "Current Time..." and the FOUND line always, the empty-block line
 * always, every other line only while the debug switch is on. The
 * "Recieved" lines show, with the log on, the leading text last written to
 * the log (the packet's, the scratch buffer's, the packet's), with it off an
 * empty text. */
int32_t TICKORA_STDCALL GetTickerAndMarketNew(const char* packet, char* scratch,
                                              int32_t filterTrCode, int32_t reserved,
                                              int32_t logSwitch, void* tickerTable);

/* As GetTickerAndMarketNew, with other lines: no header dump; the FOUND line
 * only while the debug switch is on; with the log on, "\nFound TrCode =
 * <TrCode>\n" is written for every decompressed message, before its code is
 * compared. Both opening sets of log records come before the two opening
 * "Recieved" lines, and all closing records before the last one, so every
 * "Recieved" line shows the scratch buffer's leading text (with the log
 * off, an empty text). */
int32_t TICKORA_STDCALL GetTickerAndMarketNewCD(const char* packet, char* scratch,
                                                int32_t filterTrCode, int32_t reserved,
                                                int32_t logSwitch, void* tickerTable);

/* CM ticker records into tickerTable: TICKORA_TICKER_TABLE_CM_BYTES.
 * Returns the number of entries written (at most TICKORA_TICKER_ENTRIES).
 * Console: GetLTPEQ's lines, all of them only while the debug switch is on
 * except the empty-block line. With the log on (logSwitch as above) it
 * writes only the framed "Starting Get Ticker" and, for a block count of 0
 * or less, "No of packets = <count>". */
int32_t TICKORA_STDCALL GetTickerAndMarketNewCM(const char* packet, char* scratch,
                                                int32_t filterTrCode, int32_t reserved,
                                                int32_t logSwitch, void* tickerTable);

/* Profile ticker-lite carries older versions of the three readers above,
 * with the same tables and results. GetTickerAndMarketNew and
 * GetTickerAndMarketNewCD ignore logSwitch and always write the log, without
 * "No of packets" and without the closing records (no "Get Ticker Over");
 * GetTickerAndMarketNewCD writes its "\nFound TrCode" records. Every console
 * line of theirs prints always, except final size and done (and
 * GetTickerAndMarketNewCD's header dump, never printed); the opening
 * "Recieved" lines show the packet's and the scratch buffer's leading text,
 * the last one the packet's. GetTickerAndMarketNewCM ignores logSwitch,
 * prints no "Current Time..." and writes no file; its FOUND and Different
 * lines print always, as GetLTPEQ's. */

/* Writes the ticker messages (code 7202) of `packet`, read as F&O records,
 * into the ticker log (see above): for every decompressed message a timed
 * record
 * "Start reading packet for TR-CODE 7202", then, for a 7202 message, seven records per record k:
 *   "Token[<k>] = <v>\n", "MarketType[<k>] = <v>\n", "FillPrice[<k>] = <v>\n",
 *   "FillVolume[<k>] = <v>\n", "OpenInterest[<k>] = <v>\n",
 *   "DayHiOI[<k>] = <v>\n", "DayLoOI[<k>] = <v>\n"
 * (each stored as the text, CR LF, a zero byte, CR LF), or, for any other
 * message, "GetTicker:- Different TRCode [<code>] / Expecting = [7202] ....
 * Skipped \n". Returns the number of records logged. reserved is ignored.
 * Console: every line, the opening "Recieved" lines with the packet's and
 * the scratch buffer's leading text as handed over, prints always except
 * final size and done; the last line shows the packet's leading text. */
int32_t TICKORA_STDCALL WriteTickerAndMarket(int32_t reserved, const char* packet,
                                             char* scratch);

/* ---- Transaction-code lists --------------------------------------------- */

/* Both walk `packet`, decompressing its blocks into `scratch` (capacities as
 * for every reader), and look at the transaction code of every message,
 * whatever it is; no FOUND or Different lines. Both return 1. reserved is
 * ignored.
 * Console: GetTrCodes prints GetLTP's lines (see the column readers) and,
 * always, "Nothing" (no line feed) for a message whose code is 0;
 * GetTrCodesNew prints the same lines with "GetTrCodesNew" in place of
 * "GetLTP" and "ProcessMBP", and no "Nothing". */
int32_t TICKORA_STDCALL GetTrCodes(int32_t reserved, const char* packet, char* scratch);

/* codeText: TICKORA_CODE_TEXT_BYTES. Receives "No Of Packets = <count>;"
 * followed by zero bytes up to the 1024th byte, then, appended for every
 * message in walk order, "Found TRCODE = <code>;" or, for the code 0,
 * "TRCODE Was 0;" (codes as signed 16-bit numbers; empty blocks add
 * nothing). An item that would not fit in the 1024 bytes with the text's
 * terminating zero is left out, with every item after it. */
int32_t TICKORA_STDCALL GetTrCodesNew(int32_t reserved, const char* packet, char* scratch,
                                      char* codeText);

/* ---- Spot prices (profile full) ------------------------------------------ */

/* The three spot-price readers walk `packet` (TICKORA_PACKET_CAPACITY
 * readable bytes) without decompressing anything: a compressed block is
 * stepped over ("\t GetLTP: SKIPPING compresed packets\n", always), an
 * uncompressed one is read in place. The walk ends after the packet's first
 * uncompressed block: the packet does not state where the block behind such
 * a message begins, so no later block is read. Every spot-price record of a
 * 7207 message there is counted in the result; messages with other codes are
 * passed over silently. Console lines, debug only: "\n GetLTPEQ:Start\n"
 * (GetTrCodesLzo), "\t GetLTPEQ: <tag> <n>  packets <count>\n",
 * "\t GetLTP: compresed len should be > 0 <len> <n>\n" per block,
 * "\t\t GetLTPEQ:lzoing.. " per uncompressed block (GetTrCodesLzo adds
 * "\t\t GetLTPEQ:ssize 0 errcode 0\n"), "\t\tProcessMBPEQ:final uncompress
 * size0 \n" and "ProcessMBPEQ:DONE\n". reserved is ignored. */

/* Writes the spot-price records to the day's trace file
 * SpotPrice7207_<dd-mm-yy>.log (records as GetBuySell's; prints "Current
 * Time: <dd-mm-yy>File Name: SpotPrice7207_<dd-mm-yy>" first, always): a
 * framed "Starting Get Ticker", "No of packets = <count>\n" for a block count
 * above 0, then per spot-price message "Got TrCode = 7207" and per record
 * "<name> = <price>" with the name as sent. Returns the number of records. */
int32_t TICKORA_STDCALL GetTrCodesLzo(const char* packet, int32_t reserved);

/* Writes one line "<NAME>=<price>" per spot-price record, each followed by a
 * zero byte and CR LF, to the spot-price file, and returns the number of
 * records. NAME is the name with its blanks removed and its lower-case
 * letters made upper case, cut to 20 characters. The file is deleted at the
 * call's first spot-price message (when it can be opened for reading), so
 * it holds the entries of the last call that saw one. spotPath (not null)
 * names it: 4 characters or fewer: SpotData.txt in the current directory;
 * ending in ".txt" (case-sensitive): spotPath itself; otherwise a
 * directory: spotPath, a backslash unless it ends in one, SpotData.txt (on
 * Linux the backslash is part of the file name). A path that does not fit
 * TICKORA_SPOT_PATH_CAPACITY bytes is refused: no file is deleted or
 * written, and the records are still counted. */
int32_t TICKORA_STDCALL DumpSpotPrice(const char* spotPath, const char* packet, int32_t reserved);

/* spotText: TICKORA_SPOT_TEXT_CAPACITY bytes (or 33 x n + 1). Receives
 * "<NAME>=<price>," per spot-price record (NAME as for DumpSpotPrice), then
 * a zero byte; an empty text when there is none. Returns the number of
 * records. Nothing is written beyond the text's zero byte. */
int32_t TICKORA_STDCALL ReadSpotPrice(char* spotText, const char* packet, int32_t reserved);

/* testText: TICKORA_TEST_TEXT_BYTES. Receives "Test1,<stamp>,Test2,Test3,
 * Test4,Test5,Test6,<stamp>,Done" (no blanks), each stamp the local time as
 * dd-mm-yy_HH-MM-SS when it is appended, and returns 76. Prints, always,
 * "Current Time: <stamp>File Name: <text so far>" for each stamp. */
int32_t TICKORA_STDCALL TextAppendTest(char* testText);

/* ---- Capture (profiles capture, capture-stub) ---------------------------- */

/* Profile capture: notes in the day's trace file
 * TrCodeCapturesWComp_<dd-mm-yy>.log which blocks of `packet` are
 * compressed and the code of each uncompressed message: a framed "Starting
 * Get Ticker", "No of packets = <count>", then per block "Compressed packet
 * found skipping", or, for a block whose length field is exactly 0,
 * "Uncompressed  packet found going for 7207/03" and "Found trCode without
 * compression = <code>". Compressed blocks are stepped over by their length
 * field (read without sign); the walk ends after the first uncompressed
 * block, as the spot-price readers' does. Prints "Current Time: <dd-mm-yy>File
 * Name: TrCodeCapturesWComp_<dd-mm-yy>" always, and, with the debug switch
 * on, "\t GetLTP: compresed len should be > 0 <len> <n>\n" per block and the
 * two closing lines of the spot-price readers. Returns 1.
 * Profile capture-stub: returns 0 and does nothing else. */
int32_t TICKORA_STDCALL GetTrCodesWithoutLzo(const char* packet, int32_t reserved);

/* ---- Receivers ---------------------------------------------------------- */

/* The library can join a multicast group and receive the broadcast itself.
 * The receive socket is set up by the first live recvData call of the
 * process (address reuse, bind to port on any address, join group on any
 * interface, multicast time to live 7, multicast interface 127.0.0.1) and
 * kept, with its group and port, until the process ends: later calls
 * receive on it whatever port and group they pass. A set-up step that fails
 * prints, always, "setsockopt 1\n", "bind\n", "sockopt 2\n", "sockopt 3\n"
 * or "sockopt 4\n" and set-up goes on. port: its low 16 bits. group:
 * dotted-quad text. mode 1 is test mode: no socket is touched and the
 * library's test packet is served instead (TICKORA_TEST_PACKET_BYTES bytes:
 * tag 0x02, one compressed block of 262 bytes decompressing to a 476-byte
 * market-by-price message of one F&O record). */
#define TICKORA_TEST_PACKET_BYTES 512

/* packetBuffer: TICKORA_RECEIVE_BUFFER_BYTES, which is also the packet area
 * every reader takes (TICKORA_PACKET_CAPACITY). Test mode: copies the test
 * packet, prints "in debugtest \x02" (always; no line feed) and returns 0.
 * Live: blocks until one datagram arrives, receives at most
 * TICKORA_RECEIVE_BUFFER_BYTES of it into packetBuffer, prints "recvfrom RET
 * <bytes>" (always; after a failed receive "recvfrom <*ERROR*> RET -1" first,
 * and packetBuffer keeps what it held) and returns 1. Debug lines: " in
 * rcvData ><port> -><group>" on entry, "Receiving datagrams...\n". The number
 * of bytes is not returned: the packet's block count frames it. */
int32_t TICKORA_CDECL recvData(int32_t port, const char* group, char* packetBuffer, int32_t mode);

/* Test mode: returns the address of the library's test packet itself (the
 * same address every call; the bytes recvData copies). Live mode: sets up a
 * socket of the call's own as recvData does (printing the same failure
 * lines), prints "recvfrom\n" and "recvData2: no data in live mode\n"
 * (always), closes the socket and returns a null pointer: this form never
 * delivers data. Debug lines: " in rcvData 2><port> -><group>", "in debugtest
 * \x02" in test mode, "Receiving datagrams...\n". */
char* TICKORA_CDECL recvData2(int32_t port, const char* group, int32_t mode);

/* Receives one packet as recvData does (port, group, mode) and decodes it
 * as ProcessMBP does (filterTrCode, records, printOnlyToken; reserved is
 * ignored), with a scratch buffer of its own of 3072 bytes; returns
 * ProcessMBP's result. The decode reads only the bytes received: after a
 * failed receive it walks an empty packet (Count 0, result 0). A packet
 * whose blocks decompress to more than 3072 bytes ends its walk there, so
 * records: at most 14 elements, 214 x 14 + 2 bytes.
 * Every call first appends the line ".\tickora [789] : Trivial logger in
 * main()." (788 in profile minimal) and CR LF to tickora.log in the current
 * directory, a file the library creates, or empties, when it is loaded and
 * closes when it is unloaded. Debug lines: "\nCurrent local time and date:
 * Www Mmm dd hh:mm:ss yyyy\n \n", "RecvDataAndProcessMBP START \n",
 * "\nrecvData DONE <status> in time <s.ss> Sec\n", "RecvDataAndProcessMBP
 * DONE <result> in time <s.ss> Sec\n". */
int32_t TICKORA_CDECL RecvDataAndProcessMBP(int32_t port, const char* group,
                                            int32_t filterTrCode, TKTABLE* records, int32_t mode,
                                            int32_t printOnlyToken, int16_t reserved);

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
 * Result: the decompressed size of the last non-empty block handed over, 0
 * when there was none; not a record count. A block whose output does not fit
 * the scratch room left ends the walk and is not handed over: a full scratch
 * buffer followed by one more block returns the size of the block before it,
 * one block too large for the scratch buffer returns 0 (Count 0).
 * Buffers: packet TICKORA_PACKET_CAPACITY, scratch TICKORA_SCRATCH_CAPACITY,
 * records TICKORA_TKTABLE_CAPACITY bytes (or 214 x N + 2 for N records). */
int ProcessMBP(char* packet, char* scratch, int filterTrCode, TKTABLE* records,
               int printOnlyToken, short reserved);
int ProcessMBP_CM(char* packet, char* scratch, int filterTrCode,
                  TKTABLE* records, int printOnlyToken, short reserved);
#endif

#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility pop
#endif

#endif /* TICKORA_TICKORA_H */
