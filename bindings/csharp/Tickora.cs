// tickora for C#: every function export of the full library declared with
// its export name and calling convention (Tickora.Native), and a Reader that
// owns a packet, a scratch buffer and every output area at the capacities
// tickora.h states, and returns typed rows read at the offsets it documents.
//
//   Windows (a 32-bit process):  csc -platform:x86 -define:WINDOWS Tickora.cs YourHost.cs
//                                with tickora.dll next to the program
//   Linux (Mono):                mcs Tickora.cs YourHost.cs
//                                with libtickora.so on LD_LIBRARY_PATH
//
// The export names differ between the two: the 32-bit DLL exports the
// __stdcall readers as _Name@N and the C++ exports under their decorated
// names; the Linux library exports plain C names and Itanium-mangled C++
// names. WINDOWS chooses the set. A test checks both sets, the calling
// conventions and the argument counts against src/profiles/exports.txt and
// tickora.h.
//
// The library prints its console lines through the C runtime's stdout,
// which buffers apart from Console: a host that prints too flushes Console
// before a call and the C runtime's stdout after it (see Sample.cs).
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;

namespace Tickora
{
    // The sizes tickora.h states, in bytes unless named elements.
    public static class Capacities
    {
        public const int Packet = 10240;                 // TICKORA_PACKET_CAPACITY
        public const int ReceiveBuffer = 10240;          // TICKORA_RECEIVE_BUFFER_BYTES
        public const int Scratch = 32767;                // TICKORA_SCRATCH_CAPACITY
        public const int TableRows = 30;                 // TICKORA_TABLE_ROWS
        public const int LtpTableElements = 60;          // TICKORA_LTP_TABLE_ELEMENTS
        public const int LtpLtqVttTableElements = 120;   // TICKORA_LTP_LTQ_VTT_TABLE_ELEMENTS
        public const int BuySellTableElements = 180;     // TICKORA_BUY_SELL_TABLE_ELEMENTS
        public const int BuySellEqTableElements = 150;   // TICKORA_BUY_SELL_EQ_TABLE_ELEMENTS
        public const int IvAnalysisTableElements = 180;  // TICKORA_IV_ANALYSIS_TABLE_ELEMENTS
        public const int DepthTable = 3630;              // TICKORA_DEPTH_TABLE_BYTES
        public const int TkTableStride = 214;            // TICKORA_TKTABLE_STRIDE
        public const int TkTable = 32958;                // TICKORA_TKTABLE_CAPACITY
        public const int TickerImage = 32750;            // TICKORA_TICKER_IMAGE_CAPACITY
        public const int TickerEntries = 30;             // TICKORA_TICKER_ENTRIES
        public const int TickerTable = 780;              // TICKORA_TICKER_TABLE_BYTES
        public const int TickerTableCm = 480;            // TICKORA_TICKER_TABLE_CM_BYTES
        public const int CodeText = 1024;                // TICKORA_CODE_TEXT_BYTES
        public const int SpotText = 4654;                // TICKORA_SPOT_TEXT_CAPACITY
        public const int TestText = 77;                  // TICKORA_TEST_TEXT_BYTES
        public const int TestPacket = 512;               // TICKORA_TEST_PACKET_BYTES
        // RecvDataAndProcessMBP decodes with a scratch buffer of its own of
        // 3072 bytes: at most 14 elements.
        public const int ReceivedRecords = 214 * 14 + 2;
    }

    // Transaction codes the readers filter on.
    public static class TrCodes
    {
        public const int MarketByPrice = 7208;
        public const int Ticker = 7202;
        public const int SpotPrice = 7207;
    }

    // The export names: the DLL's with WINDOWS, the Linux library's otherwise.
    static class EntryPoints
    {
#if WINDOWS
        public const string CtickoraConstructor = "??0Ctickora@@QAE@XZ";
        public const string CtickoraAssign = "??4Ctickora@@QAEAAV0@ABV0@@Z";
        public const string fntickora = "?fntickora@@YAHXZ";
        public const string AddTwoNos = "_AddTwoNos@4";
        public const string setPrintDebug = "setPrintDebug";
        public const string getVersion = "getVersion";
        public const string ProcessMBP = "?ProcessMBP@@YAHPAD0HPAUTKTABLE@@JF@Z";
        public const string ProcessMBP_CM = "?ProcessMBP_CM@@YAHPAD0HPAUTKTABLE@@JF@Z";
        public const string recvData = "recvData";
        public const string recvData2 = "recvData2";
        public const string RecvDataAndProcessMBP = "RecvDataAndProcessMBP";
        public const string GetLTP = "_GetLTP@24";
        public const string GetLTPEQ = "_GetLTPEQ@24";
        public const string GetLTP2 = "_GetLTP2@32";
        public const string GetLtpLtqVtt = "_GetLtpLtqVtt@24";
        public const string GetMBP = "_GetMBP@24";
        public const string GetMBPEQ = "_GetMBPEQ@24";
        public const string GetBuySell = "_GetBuySell@24";
        public const string GetBuySellEQ = "_GetBuySellEQ@24";
        public const string GetIvAnalysis = "_GetIvAnalysis@24";
        public const string GetIvAnalysisEQ = "_GetIvAnalysisEQ@24";
        public const string GetTickerAndMarket = "_GetTickerAndMarket@24";
        public const string GetTickerAndMarketNew = "_GetTickerAndMarketNew@24";
        public const string GetTickerAndMarketNewCD = "_GetTickerAndMarketNewCD@24";
        public const string GetTickerAndMarketNewCM = "_GetTickerAndMarketNewCM@24";
        public const string WriteTickerAndMarket = "_WriteTickerAndMarket@12";
        public const string GetTrCodes = "_GetTrCodes@12";
        public const string GetTrCodesNew = "_GetTrCodesNew@16";
        public const string GetTrCodesLzo = "_GetTrCodesLzo@8";
        public const string DumpSpotPrice = "_DumpSpotPrice@12";
        public const string ReadSpotPrice = "_ReadSpotPrice@12";
        public const string TextAppendTest = "_TextAppendTest@4";
#else
        public const string CtickoraConstructor = "_ZN8CtickoraC1Ev";
        public const string CtickoraAssign = "_ZN8CtickoraaSERKS_";
        public const string fntickora = "_Z9fntickorav";
        public const string AddTwoNos = "AddTwoNos";
        public const string setPrintDebug = "setPrintDebug";
        public const string getVersion = "getVersion";
        public const string ProcessMBP = "_Z10ProcessMBPPcS_iP7TKTABLEis";
        public const string ProcessMBP_CM = "_Z13ProcessMBP_CMPcS_iP7TKTABLEis";
        public const string recvData = "recvData";
        public const string recvData2 = "recvData2";
        public const string RecvDataAndProcessMBP = "RecvDataAndProcessMBP";
        public const string GetLTP = "GetLTP";
        public const string GetLTPEQ = "GetLTPEQ";
        public const string GetLTP2 = "GetLTP2";
        public const string GetLtpLtqVtt = "GetLtpLtqVtt";
        public const string GetMBP = "GetMBP";
        public const string GetMBPEQ = "GetMBPEQ";
        public const string GetBuySell = "GetBuySell";
        public const string GetBuySellEQ = "GetBuySellEQ";
        public const string GetIvAnalysis = "GetIvAnalysis";
        public const string GetIvAnalysisEQ = "GetIvAnalysisEQ";
        public const string GetTickerAndMarket = "GetTickerAndMarket";
        public const string GetTickerAndMarketNew = "GetTickerAndMarketNew";
        public const string GetTickerAndMarketNewCD = "GetTickerAndMarketNewCD";
        public const string GetTickerAndMarketNewCM = "GetTickerAndMarketNewCM";
        public const string WriteTickerAndMarket = "WriteTickerAndMarket";
        public const string GetTrCodes = "GetTrCodes";
        public const string GetTrCodesNew = "GetTrCodesNew";
        public const string GetTrCodesLzo = "GetTrCodesLzo";
        public const string DumpSpotPrice = "DumpSpotPrice";
        public const string ReadSpotPrice = "ReadSpotPrice";
        public const string TextAppendTest = "TextAppendTest";
#endif
    }

    // The exports as they are: caller-owned arrays, no sizes. Each array must
    // have at least the capacity tickora.h states for it (Capacities); the
    // library never reads or writes beyond that, and never beyond it keeps a
    // pointer after the call. Strings are passed as zero-terminated ANSI text.
    public static class Native
    {
        // tickora.dll on Windows, libtickora.so on Linux.
        const string Library = "tickora";

        // ---- Frame ----
        // Ctickora is an empty class: an object is any byte of memory.
        [DllImport(Library, EntryPoint = EntryPoints.CtickoraConstructor, CallingConvention = CallingConvention.ThisCall)]
        public static extern void CtickoraConstructor(IntPtr self);
        [DllImport(Library, EntryPoint = EntryPoints.CtickoraAssign, CallingConvention = CallingConvention.ThisCall)]
        public static extern IntPtr CtickoraAssign(IntPtr self, IntPtr other);
        [DllImport(Library, EntryPoint = EntryPoints.fntickora, CallingConvention = CallingConvention.Cdecl)]
        public static extern int fntickora();
        [DllImport(Library, EntryPoint = EntryPoints.AddTwoNos, CallingConvention = CallingConvention.StdCall)]
        public static extern int AddTwoNos(int value);
        [DllImport(Library, EntryPoint = EntryPoints.setPrintDebug, CallingConvention = CallingConvention.Cdecl)]
        public static extern int setPrintDebug(int value);
        [DllImport(Library, EntryPoint = EntryPoints.getVersion, CallingConvention = CallingConvention.Cdecl)]
        public static extern int getVersion();

        // ---- Market by price into a TKTABLE ----
        [DllImport(Library, EntryPoint = EntryPoints.ProcessMBP, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ProcessMBP(byte[] packet, byte[] scratch, int filterTrCode, byte[] records,
                                            int printOnlyToken, short reserved);
        [DllImport(Library, EntryPoint = EntryPoints.ProcessMBP_CM, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ProcessMBP_CM(byte[] packet, byte[] scratch, int filterTrCode, byte[] records,
                                               int printOnlyToken, short reserved);

        // ---- Receivers ----
        [DllImport(Library, EntryPoint = EntryPoints.recvData, CallingConvention = CallingConvention.Cdecl)]
        public static extern int recvData(int port, string group, byte[] packetBuffer, int mode);
        [DllImport(Library, EntryPoint = EntryPoints.recvData2, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr recvData2(int port, string group, int mode);
        [DllImport(Library, EntryPoint = EntryPoints.RecvDataAndProcessMBP, CallingConvention = CallingConvention.Cdecl)]
        public static extern int RecvDataAndProcessMBP(int port, string group, int filterTrCode, byte[] records,
                                                       int mode, int printOnlyToken, short reserved);

        // ---- Column readers ----
        [DllImport(Library, EntryPoint = EntryPoints.GetLTP, CallingConvention = CallingConvention.StdCall)]
        public static extern int GetLTP(byte[] packet, byte[] scratch, int filterTrCode,
                                        int reserved1, int reserved2, int[] table);
        [DllImport(Library, EntryPoint = EntryPoints.GetLTPEQ, CallingConvention = CallingConvention.StdCall)]
        public static extern int GetLTPEQ(byte[] packet, byte[] scratch, int filterTrCode,
                                          int reserved1, int reserved2, int[] table);
        [DllImport(Library, EntryPoint = EntryPoints.GetLTP2, CallingConvention = CallingConvention.StdCall)]
        public static extern int GetLTP2(byte[] packet, byte[] scratch, int filterTrCode, int reserved1,
                                         int reserved2, int[] foTable, int[] cmTable, int cmLayout);
        [DllImport(Library, EntryPoint = EntryPoints.GetLtpLtqVtt, CallingConvention = CallingConvention.StdCall)]
        public static extern int GetLtpLtqVtt(byte[] packet, byte[] scratch, int filterTrCode,
                                              int reserved1, int reserved2, int[] table);
        [DllImport(Library, EntryPoint = EntryPoints.GetMBP, CallingConvention = CallingConvention.StdCall)]
        public static extern int GetMBP(byte[] packet, byte[] scratch, int filterTrCode,
                                        int reserved1, int reserved2, byte[] depthTable);
        [DllImport(Library, EntryPoint = EntryPoints.GetMBPEQ, CallingConvention = CallingConvention.StdCall)]
        public static extern int GetMBPEQ(byte[] packet, byte[] scratch, int filterTrCode,
                                          int reserved1, int reserved2, byte[] depthTable);
        [DllImport(Library, EntryPoint = EntryPoints.GetBuySell, CallingConvention = CallingConvention.StdCall)]
        public static extern int GetBuySell(byte[] packet, byte[] scratch, int filterTrCode,
                                            int reserved1, int reserved2, int[] table);
        [DllImport(Library, EntryPoint = EntryPoints.GetBuySellEQ, CallingConvention = CallingConvention.StdCall)]
        public static extern int GetBuySellEQ(byte[] packet, byte[] scratch, int filterTrCode,
                                              int reserved1, int reserved2, int[] table);
        [DllImport(Library, EntryPoint = EntryPoints.GetIvAnalysis, CallingConvention = CallingConvention.StdCall)]
        public static extern int GetIvAnalysis(byte[] packet, byte[] scratch, int filterTrCode,
                                               int reserved1, int reserved2, int[] table);
        [DllImport(Library, EntryPoint = EntryPoints.GetIvAnalysisEQ, CallingConvention = CallingConvention.StdCall)]
        public static extern int GetIvAnalysisEQ(byte[] packet, byte[] scratch, int filterTrCode,
                                                 int reserved1, int reserved2, int[] table);

        // ---- Ticker readers ----
        [DllImport(Library, EntryPoint = EntryPoints.GetTickerAndMarket, CallingConvention = CallingConvention.StdCall)]
        public static extern int GetTickerAndMarket(byte[] packet, byte[] scratch, int filterTrCode,
                                                    int reserved1, int reserved2, byte[] tickerImage);
        [DllImport(Library, EntryPoint = EntryPoints.GetTickerAndMarketNew, CallingConvention = CallingConvention.StdCall)]
        public static extern int GetTickerAndMarketNew(byte[] packet, byte[] scratch, int filterTrCode,
                                                       int reserved, int logSwitch, byte[] tickerTable);
        [DllImport(Library, EntryPoint = EntryPoints.GetTickerAndMarketNewCD, CallingConvention = CallingConvention.StdCall)]
        public static extern int GetTickerAndMarketNewCD(byte[] packet, byte[] scratch, int filterTrCode,
                                                         int reserved, int logSwitch, byte[] tickerTable);
        [DllImport(Library, EntryPoint = EntryPoints.GetTickerAndMarketNewCM, CallingConvention = CallingConvention.StdCall)]
        public static extern int GetTickerAndMarketNewCM(byte[] packet, byte[] scratch, int filterTrCode,
                                                         int reserved, int logSwitch, byte[] tickerTable);
        [DllImport(Library, EntryPoint = EntryPoints.WriteTickerAndMarket, CallingConvention = CallingConvention.StdCall)]
        public static extern int WriteTickerAndMarket(int reserved, byte[] packet, byte[] scratch);

        // ---- Code lists, spot prices ----
        [DllImport(Library, EntryPoint = EntryPoints.GetTrCodes, CallingConvention = CallingConvention.StdCall)]
        public static extern int GetTrCodes(int reserved, byte[] packet, byte[] scratch);
        [DllImport(Library, EntryPoint = EntryPoints.GetTrCodesNew, CallingConvention = CallingConvention.StdCall)]
        public static extern int GetTrCodesNew(int reserved, byte[] packet, byte[] scratch, byte[] codeText);
        [DllImport(Library, EntryPoint = EntryPoints.GetTrCodesLzo, CallingConvention = CallingConvention.StdCall)]
        public static extern int GetTrCodesLzo(byte[] packet, int reserved);
        [DllImport(Library, EntryPoint = EntryPoints.DumpSpotPrice, CallingConvention = CallingConvention.StdCall)]
        public static extern int DumpSpotPrice(string spotPath, byte[] packet, int reserved);
        [DllImport(Library, EntryPoint = EntryPoints.ReadSpotPrice, CallingConvention = CallingConvention.StdCall)]
        public static extern int ReadSpotPrice(byte[] spotText, byte[] packet, int reserved);
        [DllImport(Library, EntryPoint = EntryPoints.TextAppendTest, CallingConvention = CallingConvention.StdCall)]
        public static extern int TextAppendTest(byte[] testText);
    }

    // ---- Typed rows --------------------------------------------------------

    public struct LtpRow
    {
        public int Token, LastTradedPrice;
    }

    public struct LtpLtqVttRow
    {
        public int Token, LastTradedPrice, LastTradeQuantity, VolumeTradedToday;
    }

    // GetBuySell: best buy and sell of depth entries 0 and 5.
    public struct BuySellRow
    {
        public int Token, LastTradedPrice, BestBuyPrice, BestSellPrice, BestBuyQuantity, BestSellQuantity;
    }

    public struct BuySellEqRow
    {
        public int Token, LastTradedPrice, BestBuyPrice, BestSellPrice, ClosingPrice;
    }

    public struct IvAnalysisRow
    {
        public int Token, LastTradedPrice, LastTradeQuantity, BestBuyPrice, BestSellPrice, VolumeTradedToday;
    }

    public struct PriceLevel
    {
        public int Quantity, Price;
    }

    // A row of the depth table (GetMBP, GetMBPEQ). Depth: entries 0-4 buy
    // side, 5-9 sell side, best first. GetMBPEQ leaves AuxLong2 0.
    public struct DepthRow
    {
        public int Token, VolumeTradedToday, LastTradedPrice, AuxLong1, LastTradeQuantity, AuxLong2,
                   ClosingPrice, OpenPrice, HighPrice, LowPrice;
        public byte Indicator;
        public PriceLevel[] Depth;
    }

    public struct BookEntry
    {
        public int Quantity, Price;
        public short NumberOfOrders, EntryFlag;
    }

    // One TKTABLE element (ProcessMBP, ProcessMBP_CM, RecvDataAndProcessMBP).
    public struct TkTableElement
    {
        public short TrCode;
        public int Token;
        public short BookType, TradingStatus;
        public int VolumeTradedToday, LastTradedPrice;
        public byte Indicator;
        public int AuxLong1, LastTradeQuantity, AuxLong2, AuxLong3;
        public short AuxShort1, AuxShort2, AuxShort3;
        public int AuxLong4, AuxLong5, AuxLong6, AuxLong7;
        public BookEntry[] Depth;  // 0-4 buy, 5-9 sell
        public short AuxShort4, AuxShort5;
        public int ClosingPrice, OpenPrice, HighPrice, LowPrice;
    }

    // What ProcessMBP returns: the decompressed size of the last non-empty
    // block handed over (not a count), and the elements filled (Count).
    public struct MbpTable
    {
        public int Size;
        public TkTableElement[] Elements;
    }

    // An F&O ticker record: an entry of the ticker table, or a record of the
    // ticker image.
    public struct TickerRecord
    {
        public int Token;
        public ushort MarketType;
        public int FillPrice, FillVolume, OpenInterest, DayHiOI, DayLoOI;
    }

    public struct TickerRecordCm
    {
        public ushort Token, MarketType;
        public int FillPrice, FillVolume, CmExtraValue;
    }

    // The last matching ticker message, from its broadcast header on.
    public sealed class TickerImage
    {
        public byte[] Header;  // the 40 header bytes as the image holds them
        public int HeaderLong;
        public short TrCode;
        public ushort HeaderCode, MessageLength;
        public TickerRecord[] Records;
    }

    // GetTrCodesNew's text: the packet's block count and the code of every
    // message in walk order (0 for "TRCODE Was 0").
    public struct CodeList
    {
        public int BlockCount;
        public short[] TrCodes;
        public string Text;
    }

    public struct SpotPrice
    {
        public string Name;
        public int Price;
    }

    // ---- Reader ------------------------------------------------------------

    // Owns one packet, one scratch buffer and every output area, each of the
    // capacity tickora.h states, and turns each export's output into typed
    // rows. Not for several threads at once: give each thread its own.
    // The layouts read are those of the full library (mbp-only and minimal
    // carry older tables for some readers).
    public sealed class Reader
    {
        const int Rows = Capacities.TableRows;

        public byte[] Packet { get; } = new byte[Capacities.Packet];
        readonly byte[] scratch = new byte[Capacities.Scratch];
        readonly int[] table = new int[Capacities.BuySellTableElements];  // the widest column table
        readonly int[] otherTable = new int[Capacities.LtpTableElements];
        readonly byte[] depth = new byte[Capacities.DepthTable];
        readonly byte[] records = new byte[Capacities.TkTable];
        readonly byte[] image = new byte[Capacities.TickerImage];
        readonly byte[] tickerTable = new byte[Capacities.TickerTable];
        readonly byte[] codeText = new byte[Capacities.CodeText];
        readonly byte[] spotText = new byte[Capacities.SpotText];
        readonly byte[] testText = new byte[Capacities.TestText];

        // ---- Frame ----
        public static int Version => Native.getVersion();

        // Debug lines print while the switch is on, and it is on when the
        // library is loaded. Returns the new value.
        public static int SetPrintDebug(int value) => Native.setPrintDebug(value);

        // ---- Packets ----

        // Takes one datagram as the packet: at most the first 10240 bytes, the
        // rest of the packet area zero.
        public void Load(byte[] datagram)
        {
            int n = Math.Min(datagram.Length, Packet.Length);
            Array.Copy(datagram, Packet, n);
            Array.Clear(Packet, n, Packet.Length - n);
        }

        // recvData: receives one datagram into Packet (mode 0, live) or copies
        // the library's test packet (mode 1, no socket). Returns recvData's
        // result: 1 live, 0 in test mode.
        public int Receive(int port, string group, int mode = 0) =>
            Native.recvData(port, group, Packet, mode);

        // recvData2 in test mode: the library's test packet (its live mode
        // never delivers data).
        public static byte[] TestPacket()
        {
            IntPtr at = Native.recvData2(0, "0.0.0.0", 1);
            var bytes = new byte[Capacities.TestPacket];
            Marshal.Copy(at, bytes, 0, bytes.Length);
            return bytes;
        }

        // ---- Column readers ----

        public LtpRow[] GetLTP(int filterTrCode = TrCodes.MarketByPrice) =>
            LtpRows(Native.GetLTP(Packet, scratch, filterTrCode, 0, 0, table), table);

        public LtpRow[] GetLTPEQ(int filterTrCode = TrCodes.MarketByPrice) =>
            LtpRows(Native.GetLTPEQ(Packet, scratch, filterTrCode, 0, 0, table), table);

        // cmLayout false: F&O records; true: CM records.
        public LtpRow[] GetLTP2(int filterTrCode, bool cmLayout)
        {
            int n = Native.GetLTP2(Packet, scratch, filterTrCode, 0, 0, table, otherTable, cmLayout ? 1 : 0);
            return LtpRows(n, cmLayout ? otherTable : table);
        }

        public LtpLtqVttRow[] GetLtpLtqVtt(int filterTrCode = TrCodes.MarketByPrice)
        {
            int n = Native.GetLtpLtqVtt(Packet, scratch, filterTrCode, 0, 0, table);
            var rows = new LtpLtqVttRow[n];
            for (int r = 0; r < n; ++r)
                rows[r] = new LtpLtqVttRow { Token = Cell(table, 0, r), LastTradedPrice = Cell(table, 1, r),
                                             LastTradeQuantity = Cell(table, 2, r),
                                             VolumeTradedToday = Cell(table, 3, r) };
            return rows;
        }

        public DepthRow[] GetMBP(int filterTrCode = TrCodes.MarketByPrice) =>
            DepthRows(Native.GetMBP(Packet, scratch, filterTrCode, 0, 0, depth), true);

        public DepthRow[] GetMBPEQ(int filterTrCode = TrCodes.MarketByPrice) =>
            DepthRows(Native.GetMBPEQ(Packet, scratch, filterTrCode, 0, 0, depth), false);

        // Appends to the day's PacketTraceLog_dd-mm-yy.log in the current
        // directory.
        public BuySellRow[] GetBuySell(int filterTrCode = TrCodes.MarketByPrice)
        {
            int n = Native.GetBuySell(Packet, scratch, filterTrCode, 0, 0, table);
            var rows = new BuySellRow[n];
            for (int r = 0; r < n; ++r)
                rows[r] = new BuySellRow { Token = Cell(table, 0, r), LastTradedPrice = Cell(table, 1, r),
                                           BestBuyPrice = Cell(table, 2, r), BestSellPrice = Cell(table, 3, r),
                                           BestBuyQuantity = Cell(table, 4, r),
                                           BestSellQuantity = Cell(table, 5, r) };
            return rows;
        }

        public BuySellEqRow[] GetBuySellEQ(int filterTrCode = TrCodes.MarketByPrice)
        {
            int n = Native.GetBuySellEQ(Packet, scratch, filterTrCode, 0, 0, table);
            var rows = new BuySellEqRow[n];
            for (int r = 0; r < n; ++r)
                rows[r] = new BuySellEqRow { Token = Cell(table, 0, r), LastTradedPrice = Cell(table, 1, r),
                                             BestBuyPrice = Cell(table, 2, r), BestSellPrice = Cell(table, 3, r),
                                             ClosingPrice = Cell(table, 4, r) };
            return rows;
        }

        public IvAnalysisRow[] GetIvAnalysis(int filterTrCode = TrCodes.MarketByPrice) =>
            IvRows(Native.GetIvAnalysis(Packet, scratch, filterTrCode, 0, 0, table));

        public IvAnalysisRow[] GetIvAnalysisEQ(int filterTrCode = TrCodes.MarketByPrice) =>
            IvRows(Native.GetIvAnalysisEQ(Packet, scratch, filterTrCode, 0, 0, table));

        // ---- TKTABLE ----

        // printOnlyToken: 0 traces every record on the console, otherwise
        // only the record with that token (every record is stored).
        public MbpTable ProcessMBP(int filterTrCode = TrCodes.MarketByPrice, int printOnlyToken = 0) =>
            Elements(Native.ProcessMBP(Packet, scratch, filterTrCode, records, printOnlyToken, 0), records);

        public MbpTable ProcessMBP_CM(int filterTrCode = TrCodes.MarketByPrice, int printOnlyToken = 0) =>
            Elements(Native.ProcessMBP_CM(Packet, scratch, filterTrCode, records, printOnlyToken, 0), records);

        // RecvDataAndProcessMBP: receives a packet of its own as Receive does
        // and decodes it as ProcessMBP; appends a line to tickora.log.
        public MbpTable ReceiveAndProcessMBP(int port, string group, int mode = 0,
                                             int filterTrCode = TrCodes.MarketByPrice, int printOnlyToken = 0)
        {
            var area = new byte[Capacities.ReceivedRecords];
            return Elements(Native.RecvDataAndProcessMBP(port, group, filterTrCode, area, mode, printOnlyToken, 0),
                            area);
        }

        // ---- Ticker readers ----

        // The last matching message of the packet, or null when none matched.
        public TickerImage GetTickerAndMarket(int filterTrCode = TrCodes.Ticker)
        {
            // A matching message always writes its header, never all zero.
            Array.Clear(image, 0, 42);
            int n = Native.GetTickerAndMarket(Packet, scratch, filterTrCode, 0, 0, image);
            if (n == 0 && Array.TrueForAll(Slice(image, 0, 42), b => b == 0)) return null;
            var result = new TickerImage
            {
                Header = Slice(image, 0, 40),
                HeaderLong = BitConverter.ToInt32(image, 4),
                TrCode = BitConverter.ToInt16(image, 10),
                HeaderCode = BitConverter.ToUInt16(image, 12),
                MessageLength = BitConverter.ToUInt16(image, 38),
                Records = new TickerRecord[n],
            };
            for (int k = 0; k < n; ++k)
            {
                int at = 42 + 26 * k;
                result.Records[k] = new TickerRecord
                {
                    Token = BitConverter.ToInt32(image, at), MarketType = BitConverter.ToUInt16(image, at + 4),
                    FillPrice = BitConverter.ToInt32(image, at + 6), FillVolume = BitConverter.ToInt32(image, at + 10),
                    OpenInterest = BitConverter.ToInt32(image, at + 14), DayHiOI = BitConverter.ToInt32(image, at + 18),
                    DayLoOI = BitConverter.ToInt32(image, at + 22),
                };
            }
            return result;
        }

        // log: write this call's records to the day's TickerDataLog_dd-mm-yy.log.
        public TickerRecord[] GetTickerAndMarketNew(int filterTrCode = TrCodes.Ticker, bool log = false) =>
            TickerEntries(Native.GetTickerAndMarketNew(Packet, scratch, filterTrCode, 0, log ? 1 : 0, tickerTable));

        public TickerRecord[] GetTickerAndMarketNewCD(int filterTrCode = TrCodes.Ticker, bool log = false) =>
            TickerEntries(Native.GetTickerAndMarketNewCD(Packet, scratch, filterTrCode, 0, log ? 1 : 0, tickerTable));

        public TickerRecordCm[] GetTickerAndMarketNewCM(int filterTrCode = TrCodes.Ticker, bool log = false)
        {
            int n = Native.GetTickerAndMarketNewCM(Packet, scratch, filterTrCode, 0, log ? 1 : 0, tickerTable);
            var entries = new TickerRecordCm[n];
            for (int k = 0; k < n; ++k)
                entries[k] = new TickerRecordCm
                {
                    Token = BitConverter.ToUInt16(tickerTable, 2 * k),
                    MarketType = BitConverter.ToUInt16(tickerTable, 60 + 2 * k),
                    FillPrice = BitConverter.ToInt32(tickerTable, 120 + 4 * k),
                    FillVolume = BitConverter.ToInt32(tickerTable, 240 + 4 * k),
                    CmExtraValue = BitConverter.ToInt32(tickerTable, 360 + 4 * k),
                };
            return entries;
        }

        // Writes every ticker record to the ticker log; returns the number of
        // records logged.
        public int WriteTickerAndMarket() => Native.WriteTickerAndMarket(0, Packet, scratch);

        // ---- Code lists, spot prices ----

        // Prints the packet's transaction codes (console only); returns 1.
        public int GetTrCodes() => Native.GetTrCodes(0, Packet, scratch);

        public CodeList GetTrCodesNew()
        {
            Native.GetTrCodesNew(0, Packet, scratch, codeText);
            string text = Text(codeText);
            var list = new CodeList { Text = text };
            var codes = new List<short>();
            foreach (string item in text.Split(new[] { ';' }, StringSplitOptions.RemoveEmptyEntries))
            {
                if (item.StartsWith("No Of Packets = ")) list.BlockCount = int.Parse(item.Substring(16));
                else if (item.StartsWith("Found TRCODE = ")) codes.Add(short.Parse(item.Substring(15)));
                else if (item == "TRCODE Was 0") codes.Add(0);
            }
            list.TrCodes = codes.ToArray();
            return list;
        }

        // Logs the spot-price records to the day's SpotPrice7207_dd-mm-yy.log;
        // returns their number.
        public int GetTrCodesLzo() => Native.GetTrCodesLzo(Packet, 0);

        // Writes the spot-price file (see tickora.h for spotPath); returns the
        // number of records.
        public int DumpSpotPrice(string spotPath) => Native.DumpSpotPrice(spotPath, Packet, 0);

        // The packet's spot prices, names compacted as the library does.
        public SpotPrice[] ReadSpotPrice()
        {
            int n = Native.ReadSpotPrice(spotText, Packet, 0);
            string text = Text(spotText);
            var prices = new List<SpotPrice>(n);
            // Entries are "NAME=price,"; the price is the digits after the
            // last '=' of each entry.
            foreach (string entry in text.Split(new[] { ',' }, StringSplitOptions.RemoveEmptyEntries))
            {
                int eq = entry.LastIndexOf('=');
                prices.Add(new SpotPrice { Name = entry.Substring(0, eq), Price = int.Parse(entry.Substring(eq + 1)) });
            }
            return prices.ToArray();
        }

        public string TextAppendTest()
        {
            Native.TextAppendTest(testText);
            return Text(testText);
        }

        // ---- Layouts ----

        // Row r of column c of a column table.
        static int Cell(int[] t, int c, int r) => t[Rows * c + r];

        static LtpRow[] LtpRows(int n, int[] t)
        {
            var rows = new LtpRow[n];
            for (int r = 0; r < n; ++r) rows[r] = new LtpRow { Token = Cell(t, 0, r), LastTradedPrice = Cell(t, 1, r) };
            return rows;
        }

        IvAnalysisRow[] IvRows(int n)
        {
            var rows = new IvAnalysisRow[n];
            for (int r = 0; r < n; ++r)
                rows[r] = new IvAnalysisRow { Token = Cell(table, 0, r), LastTradedPrice = Cell(table, 1, r),
                                              LastTradeQuantity = Cell(table, 2, r), BestBuyPrice = Cell(table, 3, r),
                                              BestSellPrice = Cell(table, 4, r), VolumeTradedToday = Cell(table, 5, r) };
            return rows;
        }

        // The depth table: value columns (element 30 x c + r), the depth block
        // (quantity at element 300 + 20 x r + k, price 10 elements on), the
        // indicator bytes from byte 3600.
        DepthRow[] DepthRows(int n, bool withAuxLong2)
        {
            Func<int, int> element = e => BitConverter.ToInt32(depth, 4 * e);
            var rows = new DepthRow[n];
            for (int r = 0; r < n; ++r)
            {
                Func<int, int> column = c => element(Rows * c + r);
                var levels = new PriceLevel[10];
                for (int k = 0; k < 10; ++k)
                    levels[k] = new PriceLevel { Quantity = element(300 + 20 * r + k), Price = element(310 + 20 * r + k) };
                rows[r] = new DepthRow
                {
                    Token = column(0), VolumeTradedToday = column(1), LastTradedPrice = column(2), AuxLong1 = column(3),
                    LastTradeQuantity = column(4), AuxLong2 = withAuxLong2 ? column(5) : 0, ClosingPrice = column(6),
                    OpenPrice = column(7), HighPrice = column(8), LowPrice = column(9),
                    Indicator = depth[3600 + r], Depth = levels,
                };
            }
            return rows;
        }

        // TKTABLE elements every 214 bytes, Count in the first two bytes.
        static MbpTable Elements(int size, byte[] area)
        {
            int count = BitConverter.ToUInt16(area, 0);
            var elements = new TkTableElement[count];
            for (int i = 0; i < count; ++i)
            {
                int at = Capacities.TkTableStride * i;
                Func<int, int> i32 = o => BitConverter.ToInt32(area, at + o);
                Func<int, short> i16 = o => BitConverter.ToInt16(area, at + o);
                var book = new BookEntry[10];
                for (int k = 0; k < 10; ++k)
                    book[k] = new BookEntry { Quantity = i32(60 + 12 * k), Price = i32(64 + 12 * k),
                                              NumberOfOrders = i16(68 + 12 * k), EntryFlag = i16(70 + 12 * k) };
                elements[i] = new TkTableElement
                {
                    TrCode = i16(2), Token = i32(4), BookType = i16(8), TradingStatus = i16(10),
                    VolumeTradedToday = i32(12), LastTradedPrice = i32(16), Indicator = area[at + 20],
                    AuxLong1 = i32(22), LastTradeQuantity = i32(26), AuxLong2 = i32(30), AuxLong3 = i32(34),
                    AuxShort1 = i16(38), AuxShort2 = i16(40), AuxShort3 = i16(42),
                    AuxLong4 = i32(44), AuxLong5 = i32(48), AuxLong6 = i32(52), AuxLong7 = i32(56), Depth = book,
                    AuxShort4 = i16(180), AuxShort5 = i16(182),
                    ClosingPrice = i32(200), OpenPrice = i32(204), HighPrice = i32(208), LowPrice = i32(212),
                };
            }
            return new MbpTable { Size = size, Elements = elements };
        }

        // The ticker table: seven arrays of 30 entries.
        TickerRecord[] TickerEntries(int n)
        {
            var entries = new TickerRecord[n];
            for (int k = 0; k < n; ++k)
                entries[k] = new TickerRecord
                {
                    Token = BitConverter.ToInt32(tickerTable, 4 * k),
                    MarketType = BitConverter.ToUInt16(tickerTable, 120 + 2 * k),
                    FillPrice = BitConverter.ToInt32(tickerTable, 180 + 4 * k),
                    FillVolume = BitConverter.ToInt32(tickerTable, 300 + 4 * k),
                    OpenInterest = BitConverter.ToInt32(tickerTable, 420 + 4 * k),
                    DayHiOI = BitConverter.ToInt32(tickerTable, 540 + 4 * k),
                    DayLoOI = BitConverter.ToInt32(tickerTable, 660 + 4 * k),
                };
            return entries;
        }

        static byte[] Slice(byte[] a, int at, int n)
        {
            var s = new byte[n];
            Array.Copy(a, at, s, 0, n);
            return s;
        }

        // The bytes before the first zero, one character per byte.
        static string Text(byte[] area)
        {
            int n = Array.IndexOf(area, (byte)0);
            if (n < 0) n = area.Length;
            var s = new StringBuilder(n);
            for (int i = 0; i < n; ++i) s.Append((char)area[i]);
            return s.ToString();
        }
    }
}
