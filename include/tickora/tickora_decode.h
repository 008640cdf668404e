/*
 * libtickora_decode: the broadcast's records as fixed-layout C structures,
 * for programs that want values rather than the exports' tables and console
 * lines. Beside the six profiles of libtickora, on the same decoder.
 *
 *   Linux:          libtickora_decode.so   packet decoding and capture reading
 *   32-bit Windows: tickora_decode.dll     packet decoding only (no capture
 *                                          reading: it needs libpcap)
 *
 * Every function is plain C with the platform's default calling convention
 * (__cdecl on 32-bit Windows), exported under its own name. Nothing prints
 * to the console and nothing writes files. Decoding a packet allocates no
 * heap memory: the caller provides the scratch buffer and the record arrays.
 * Functions on different handles and buffers may run on several threads.
 *
 * Records
 * -------
 * Every structure below has the same size and field offsets on every
 * platform (fields at their natural alignment, padding spelled out; the
 * offsets are in the comments). Values are the wire values in host byte
 * order, never scaled. Each record carries the number of the packet it came
 * from and that packet's time, microseconds since the epoch.
 */
#ifndef TICKORA_TICKORA_DECODE_H
#define TICKORA_TICKORA_DECODE_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(TICKORA_DECODE_BUILD)
#define TKD_API __declspec(dllexport)
#else
#define TKD_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define TKD_API __attribute__((visibility("default")))
#else
#define TKD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Interface version, returned by tkd_version(). */
#define TKD_VERSION 1

/* Record layouts of market-by-price (7208) and ticker (7202) messages: the
 * messages do not say which one they use. AUTO picks one (see below). */
#define TKD_LAYOUT_FO 0
#define TKD_LAYOUT_CM 1
#define TKD_LAYOUT_AUTO 2

/* Results below 0. */
#define TKD_FULL (-1)          /* the packet's records do not fit the room left */
#define TKD_BAD_ARGUMENT (-2)  /* a null pointer, an unknown layout, a count above
                                  its capacity, a null record array with a
                                  capacity above 0 */

/* One depth entry: 12 bytes.
 *   0 quantity   4 price   8 orders (number of orders)   10 flag */
typedef struct tkd_depth {
    int32_t quantity;
    int32_t price;
    int16_t orders;
    int16_t flag;
} tkd_depth;

/* A market-by-price record: 192 bytes.
 *   0 packet   8 time_us   16 token   20 book_type   22 trading_status
 *  24 volume (traded today)   28 ltp (last traded price)
 *  32 ltq (last trade quantity)   36 close (the closing price field)
 *  40 open   44 high   48 low   52 indicator (as sent)   53-55 zero
 *  56 depth[10] (0-4 buy side, 5-9 sell side, best first)
 * 176 total_buy_quantity   184 total_sell_quantity
 * The CM layout's 2-byte token is widened without sign. */
typedef struct tkd_mbp {
    uint64_t packet;
    int64_t time_us;
    int32_t token;
    int16_t book_type;
    int16_t trading_status;
    int32_t volume;
    int32_t ltp;
    int32_t ltq;
    int32_t close;
    int32_t open;
    int32_t high;
    int32_t low;
    int8_t indicator;
    uint8_t reserved[3];
    tkd_depth depth[10];
    double total_buy_quantity;
    double total_sell_quantity;
} tkd_mbp;

/* A ticker record: 48 bytes.
 *   0 packet   8 time_us   16 token   20 market_type   22-23 zero
 *  24 fill_price   28 fill_volume   32 oi   36 day_hi_oi   40 day_lo_oi
 *  44-47 zero
 * In the CM layout oi holds the record's extra value and the day's bounds,
 * which it does not carry, are 0. */
typedef struct tkd_ticker {
    uint64_t packet;
    int64_t time_us;
    int32_t token;
    uint16_t market_type;
    uint16_t reserved;
    int32_t fill_price;
    int32_t fill_volume;
    int32_t oi;
    int32_t day_hi_oi;
    int32_t day_lo_oi;
    uint32_t reserved2;
} tkd_ticker;

/* A spot-price record (7207, in an uncompressed block): 48 bytes.
 *   0 packet   8 time_us   16 name (as sent, at most 22 bytes, zero
 *  terminated, zero filled)   39 zero   40 price   44-47 zero */
typedef struct tkd_spot {
    uint64_t packet;
    int64_t time_us;
    char name[23];
    uint8_t reserved;
    int32_t price;
    uint32_t reserved2;
} tkd_spot;

/* One message of a packet, in packet order: 24 bytes.
 *   0 packet   8 tr_code   12 compressed (1: from a compressed block)
 *  13-15 zero   16 records (records decoded from it: market by price,
 *  ticker or spot price by its code; 0 for other codes)   20 size (its
 *  bytes from the 8-byte prefix on; for an uncompressed one, the bytes
 *  from there to the end of the packet) */
typedef struct tkd_message {
    uint64_t packet;
    int32_t tr_code;
    uint8_t compressed;
    uint8_t reserved[3];
    uint32_t records;
    uint32_t size;
} tkd_message;

/* What the decoder noticed in packets that are not well formed (for one
 * packet, or summed): 48 bytes, in this order:
 *   too_short              datagrams too short for a block count (4 bytes)
 *   blocks_beyond_packet   a block reaching past the packet's end
 *   bad_streams            blocks that did not decompress cleanly
 *   short_messages         messages too short for their broadcast header
 *   records_missing        messages announcing more records than they hold
 *   extra_bytes            market-by-price and ticker messages holding
 *                          bytes past their records: as a wrong layout
 *                          leaves them (F&O records read as CM), but also
 *                          as a sender may pad a message
 * A packet is malformed when any of these but extra_bytes is above 0; its
 * records that can be read are still decoded. */
typedef struct tkd_faults {
    uint64_t too_short;
    uint64_t blocks_beyond_packet;
    uint64_t bad_streams;
    uint64_t short_messages;
    uint64_t records_missing;
    uint64_t extra_bytes;
} tkd_faults;

/* One packet: 80 bytes.
 *   0 number (1-based)   8 frame (its frame in the capture, 1-based,
 *  counting frames passed over)   16 time_us   24 size (bytes)
 *  28 malformed (1 when it is)   32 faults */
typedef struct tkd_packet {
    uint64_t number;
    uint64_t frame;
    int64_t time_us;
    uint32_t size;
    uint32_t malformed;
    tkd_faults faults;
} tkd_packet;

/* Where decoded records go: arrays the caller owns, with their capacities
 * in elements. The library appends at the counts and raises them; it never
 * writes an element at or beyond a capacity. `mbp`, `ticker` and `spot` may
 * be null only with a capacity of 0 (then no packet with records of that
 * kind fits). `messages` and `packets` may be null (capacity 0): then they
 * are not filled. A count above its capacity is TKD_BAD_ARGUMENT. The counts
 * are the caller's to set back to 0 for a fresh batch.
 *
 * Layout (pointers are 4 bytes on 32-bit platforms, 8 on 64-bit):
 *   mbp, ticker, spot, messages, packets (5 pointers), then ten uint32:
 *   the five capacities, then the five counts, in the same order. */
typedef struct tkd_batch {
    tkd_mbp* mbp;
    tkd_ticker* ticker;
    tkd_spot* spot;
    tkd_message* messages;
    tkd_packet* packets;
    uint32_t mbp_capacity, ticker_capacity, spot_capacity, message_capacity, packet_capacity;
    uint32_t mbp_count, ticker_count, spot_count, message_count, packet_count;
} tkd_batch;

/* The most records and messages one packet can yield: a batch whose arrays
 * have at least this room left takes any packet. Records come from two
 * places (sizes in bytes):
 *   - the compressed blocks, decompressed into the 32767-byte scratch buffer:
 *     a message there holds its 8-byte prefix, the 42 bytes of its header up
 *     to its first record, then its records; a message needs 48 bytes at
 *     least (prefix and broadcast header);
 *   - the first uncompressed block, read in the packet itself: its message
 *     starts behind the 4-byte block count and a 2-byte length field and
 *     runs to the end of the datagram (a UDP datagram over IPv4 holds at most
 *     65507 bytes), so it holds at most 65507 - 6 = 65501 bytes, 50 of them
 *     before the records.
 * Record sizes: market by price 214 (F&O) and 212 (CM), ticker 26 (F&O) and
 * 16 (CM), spot price 72; the smaller of each kind gives the most:
 *   market by price  (32767 - 50) / 212 = 154  +  (65501 - 50) / 212 = 308
 *   ticker           (32767 - 50) / 16 = 2044  +  (65501 - 50) / 16 = 4090
 *   spot price       uncompressed only:          (65501 - 50) / 72 = 909
 *   messages         32767 / 48 = 682 decompressed  +  1 uncompressed
 * The exports read at most the first 10240 bytes of a packet and take only
 * spot prices from its uncompressed block: (10240 - 56) / 72 = 141, the
 * TICKORA_SPOT_MAX_RECORDS of tickora.h.
 * A block whose length field has its top bit set (0x8000 or more) is read
 * as the start of the uncompressed block, never decompressed, whatever the
 * datagram's size: the same bytes give the same messages here and through
 * the exports. */
#define TKD_PACKET_MAX_MBP (154 + 308)
#define TKD_PACKET_MAX_TICKER (2044 + 4090)
#define TKD_PACKET_MAX_SPOT 909
#define TKD_PACKET_MAX_MESSAGES 683

/* The scratch buffer a packet's blocks are decompressed into. */
#define TKD_SCRATCH_BYTES 32767

/* Returns TKD_VERSION. */
TKD_API int32_t tkd_version(void);

/* The size in bytes of the library's structure `name` ("mbp", "ticker",
 * "spot", "message", "faults", "packet", "batch", "capture_status",
 * "datagram", "live_status"), 0 for
 * another name: a binding checks its own layouts against it. */
TKD_API uint32_t tkd_struct_size(const char* name);

/* Decodes the `size` bytes of one packet into `batch`: the records of its
 * compressed blocks (7208 market by price, 7202 ticker, in `layout`), then
 * those of its first uncompressed block (7208, 7202 and 7207 spot prices);
 * one message entry per message and one packet entry, stamped with `number`
 * and `time_us`. No byte at or beyond `size` is read. `scratch` holds
 * TKD_SCRATCH_BYTES bytes. `faults` (may be null) receives the packet's
 * faults, also when the packet does not fit.
 * TKD_LAYOUT_AUTO reads the packet in the F&O layout unless that leaves a
 * market-by-price or ticker message short of its records and the CM layout
 * leaves fewer short.
 * Returns the layout used (TKD_LAYOUT_FO or TKD_LAYOUT_CM), TKD_FULL when
 * the packet's records, messages or packet entry do not fit the room left in
 * the batch (nothing of the packet is then kept: the counts and every byte
 * of the arrays are as before), or TKD_BAD_ARGUMENT (the batch untouched). */
TKD_API int32_t tkd_decode_packet(const uint8_t* packet, uint32_t size, int32_t layout,
                                  uint64_t number, int64_t time_us, uint8_t* scratch,
                                  tkd_batch* batch, tkd_faults* faults);

/* ---- Captures (Linux only) ------------------------------------------------
 * pcap and pcapng files (or "-" for standard input) with Ethernet (VLAN tags
 * included), Linux cooked (v1, v2) or raw IPv4 frames, read through libpcap.
 * Each UDP datagram over IPv4 is one broadcast packet. Frames of other
 * protocols and IP fragments, frames cut by their capture length or whose
 * IP or UDP lengths do not agree, and datagrams to another group or port
 * (when asked for one) are passed over and counted. */

typedef struct tkd_capture tkd_capture;

/* Options of tkd_capture_open: 24 bytes on 64-bit platforms.
 *   layout        TKD_LAYOUT_FO, _CM or _AUTO
 *   port          keep only datagrams to this UDP port (0: any)
 *   group         keep only datagrams to this IPv4 address, dotted
 *                 (null or empty: any)
 *   packet_limit  decode only this many packets (0: all)
 * TKD_LAYOUT_AUTO looks at the first TKD_AUTO_PACKETS packets (or all, if
 * fewer; no more than packet_limit) in both layouts and picks F&O when it
 * leaves no market-by-price or ticker message short of its records there,
 * else CM when that leaves none, else the one that leaves fewer (F&O on a
 * tie). With no packet to look at, it is F&O. */
typedef struct tkd_capture_options {
    int32_t layout;
    int32_t port;
    const char* group;
    uint64_t packet_limit;
} tkd_capture_options;

#define TKD_AUTO_PACKETS 64

/* Totals so far: 160 bytes.
 *   0 packets (decoded)   8 malformed (packets with any fault but
 *  extra_bytes)
 *  16 faults (summed)   64 not_udp   72 truncated   80 other_group (frames
 *  passed over, by reason)   88 bytes_read (of the file)   96 file_size
 *  (0 for standard input)   104 layout (the layout used)   108 auto_picked
 *  (1 when picked by TKD_LAYOUT_AUTO)   112 auto_packets (packets the pick
 *  looked at; 0: there was none, the layout is F&O)   116 cut_short (1:
 *  the capture ends inside a record, or holds one that cannot be read;
 *  everything before it was read)   120 link_type (of the capture's
 *  frames, libpcap's number for it: 1 Ethernet, 113 and 276 Linux cooked
 *  v1 and v2, 12 and 228 raw IP)   124 link_read (1 when frames of that
 *  type are read; 0: every frame is passed over as not UDP)
 *  128-159 zero */
typedef struct tkd_capture_status {
    uint64_t packets;
    uint64_t malformed;
    tkd_faults faults;
    uint64_t not_udp;
    uint64_t truncated;
    uint64_t other_group;
    uint64_t bytes_read;
    uint64_t file_size;
    int32_t layout;
    int32_t auto_picked;
    uint32_t auto_packets;
    int32_t cut_short;
    int32_t link_type;
    int32_t link_read;
    uint64_t reserved[4];
} tkd_capture_status;

/* Opens a capture. Null when it cannot be read as a capture at all (missing,
 * a directory, empty, not a capture, or options that make no sense), with a
 * message naming the file in `error` (`error_size` bytes, zero terminated;
 * error may be null). With TKD_LAYOUT_AUTO the first packets are read
 * here. */
TKD_API tkd_capture* tkd_capture_open(const char* path, const tkd_capture_options* options,
                                      char* error, uint32_t error_size);

/* Decodes the next packets into `batch` (its counts are first set to 0)
 * until the next packet does not fit the room left or the capture ends. No
 * packet is ever dropped: one that does not fit stays decoded in the
 * capture and is the first of the next call's batch. Arrays of any
 * capacity may be given (`packets`: null, or at least 1); with at least the
 * TKD_PACKET_MAX_ values every packet fits an empty batch, and a packet is
 * decoded only once. Returns the number of packets in the batch, 0 at the
 * end of the capture, TKD_FULL when the next packet does not fit even the
 * empty batch (it stays next: a call with larger arrays takes it), or
 * TKD_BAD_ARGUMENT (also for a capture whose datagrams
 * tkd_capture_next_datagrams has handed out). The totals count a packet
 * when it is decoded. */
TKD_API int32_t tkd_capture_next(tkd_capture* capture, tkd_batch* batch);

/* One datagram of a capture as tkd_capture_next_datagrams hands it out:
 * 40 bytes.
 *   0 time_us (when it was captured, microseconds since the epoch)
 *   8 frame (its frame in the capture, 1-based, counting frames passed over)
 *  16 offset (of its payload in the caller's byte area)   20 size (of its
 *  payload, bytes)   24 source   28 destination (IPv4 addresses, host
 *  order)   32 source_port   34 destination_port   36-39 zero */
typedef struct tkd_datagram {
    int64_t time_us;
    uint64_t frame;
    uint32_t offset;
    uint32_t size;
    uint32_t source;
    uint32_t destination;
    uint16_t source_port;
    uint16_t destination_port;
    uint32_t reserved;
} tkd_datagram;

/* The largest UDP payload over IPv4: a byte area with this much room takes
 * any datagram. */
#define TKD_DATAGRAM_MAX_BYTES 65507

/* Hands out the capture's next datagrams as they were sent, undecoded: one
 * record per datagram in `datagrams` (room for `datagram_capacity`), its
 * payload copied into `bytes` (room for `byte_capacity` bytes; may be null
 * with a capacity of 0), the payloads end to end from bytes[0] in capture
 * order. Nothing is written at or beyond either capacity, nor into
 * `bytes` past the last payload placed. The options' group and port hold
 * as for decoding, and packet_limit counts the datagrams handed out;
 * datagrams TKD_LAYOUT_AUTO read ahead at the open are handed out first.
 * A datagram that does not fit the bytes left stays next. Returns the
 * number of datagrams placed, 0 at the end of the capture, TKD_FULL when
 * the next datagram's payload is larger than `byte_capacity` (it stays
 * next: a call with a larger area takes it), or TKD_BAD_ARGUMENT (a null
 * capture or `datagrams`, a datagram capacity of 0, a null `bytes` with a
 * capacity above 0, or a capture read with tkd_capture_next already: a
 * capture is either decoded or handed out). The status counts the
 * datagrams handed out as packets; the frames passed over and cut_short
 * are as for decoding. */
TKD_API int32_t tkd_capture_next_datagrams(tkd_capture* capture, tkd_datagram* datagrams,
                                           uint32_t datagram_capacity, uint8_t* bytes,
                                           uint32_t byte_capacity);

/* The totals so far. */
TKD_API void tkd_capture_get_status(const tkd_capture* capture, tkd_capture_status* status);

TKD_API void tkd_capture_close(tkd_capture* capture);

/* ---- Live reception (Linux only) -----------------------------------------
 * The feed received and decoded as it arrives: one UDP socket per group and
 * port, joined to the group, datagrams taken in batches with the kernel's
 * receive times, and the kernel's own count of datagrams it dropped on each
 * socket (its receive buffer full, mostly). A Windows build has no live
 * reception here: Windows hosts receive with the exports' recvData and
 * decode each packet with tkd_decode_packet. */

typedef struct tkd_live tkd_live;

/* One group and port to receive. */
typedef struct tkd_live_source {
    const char* group;  /* IPv4 multicast address, dotted */
    int32_t port;       /* UDP port, 1-65535 */
} tkd_live_source;

/* Options of tkd_live_open.
 *   sources, source_count   what to receive (at least one)
 *   interface_address       the address of the interface to join on, dotted
 *                           (null or empty: the kernel's choice)
 *   receive_buffer          bytes of receive buffer asked for each socket
 *                           (0: TKD_LIVE_RECEIVE_BUFFER); the kernel may cap
 *                           it, and the status says what each socket got
 *   layout                  TKD_LAYOUT_FO, _CM or _AUTO: AUTO decodes the
 *                           first TKD_AUTO_PACKETS packets each in the layout
 *                           that leaves fewer messages short of their
 *                           records, then keeps the layout that leaves fewer
 *                           over all of them (F&O on a tie) */
#define TKD_LIVE_RECEIVE_BUFFER (64u << 20) /* 64 MiB: a burst of tens of
                                               thousands of datagrams */
typedef struct tkd_live_options {
    const tkd_live_source* sources;
    uint32_t source_count;
    int32_t layout;
    const char* interface_address;
    uint64_t receive_buffer;
} tkd_live_options;

/* Totals since the open: 128 bytes.
 *   0 datagrams (received: taken from the sockets)   8 dropped (by the
 *  kernel, summed over the sockets, as it counts them; datagrams plus
 *  dropped is what reached the sockets)   16 malformed (packets)   24 faults
 *  (summed)   72 layout (in use, or the one AUTO leans to until it has
 *  picked)   76 auto_picked (1 once AUTO has picked)   80 receive_buffer
 *  (bytes the smallest socket got)   88 receive_buffer_capped (1 when below
 *  what was asked)   92 pending (datagrams received but not yet handed out
 *  in a batch: a reader that stops takes them with tkd_live_next(live,
 *  batch, 0), whose batch then holds no more than its packets array allows
 *  when its packet capacity is set to `pending`)   96-127 zero */
typedef struct tkd_live_status {
    uint64_t datagrams;
    uint64_t dropped;
    uint64_t malformed;
    tkd_faults faults;
    int32_t layout;
    int32_t auto_picked;
    uint64_t receive_buffer;
    int32_t receive_buffer_capped;
    uint32_t pending;
    uint64_t reserved[4];
} tkd_live_status;

/* Opens the sockets and joins the groups. Null when it cannot (an address
 * that is no IPv4 address, a port out of range, a socket that cannot be
 * bound or joined), with a message naming the group and port in `error`. */
TKD_API tkd_live* tkd_live_open(const tkd_live_options* options, char* error,
                                uint32_t error_size);

/* Decodes what has arrived into `batch` (its counts are first set to 0):
 * waits at most `timeout_ms` milliseconds (0: not at all) for the first
 * datagram, then takes what is queued without waiting, until the next
 * packet does not fit. A packet that does not fit stays decoded and is the
 * first of the next call's batch. No more datagrams are taken from the
 * sockets than the batch's packets array has room for. Returns the number
 * of packets in the batch (0 when none arrived in time), TKD_FULL when the
 * next packet does not fit even the empty batch, TKD_BAD_ARGUMENT. A signal ends the wait
 * early. Packets are stamped with the kernel's receive time and numbered
 * from 1. Arrays as for tkd_capture_next. */
TKD_API int32_t tkd_live_next(tkd_live* live, tkd_batch* batch, int32_t timeout_ms);

/* The totals so far (reading the kernel's drop counters now). */
TKD_API void tkd_live_get_status(const tkd_live* live, tkd_live_status* status);

TKD_API void tkd_live_close(tkd_live* live);

#ifdef __cplusplus
}
#endif

#endif /* TICKORA_TICKORA_DECODE_H */
