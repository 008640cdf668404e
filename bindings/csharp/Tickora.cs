// tickora for C#: every function export of the full library declared with
// its export name and calling convention (Tickora.Native), and a Reader that
// owns a packet, a scratch buffer and every output area at the capacities
// tickora.h states, and returns typed rows read at the offsets it documents.
//
//   Windows (any process, AnyCPU):  csc Tickora.cs YourHost.cs
//                                   with the tickora.dll of the process's
//                                   width next to the program (a 64-bit
//                                   process: the zip's win64 folder), or
//                                   Native.Load(path) first
//   Linux (Mono):                   mcs Tickora.cs YourHost.cs
//                                   with libtickora.so on LD_LIBRARY_PATH
//
// The export names differ between the three: the 32-bit DLL exports the
// __stdcall readers as _Name@N and the C++ exports under their 32-bit
// decorated names, the 64-bit DLL plain C names and the x64 decorations, the
// Linux library plain C names and Itanium-mangled C++ names. Native picks
// the set at run time, so one assembly runs in a 32-bit or a 64-bit process.
// The names, the calling conventions and the argument lists (the GENERATED
// blocks) are written from src/profiles/exports.txt by
// scripts/generate_bindings.py; a test checks them against tickora.h.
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

    // Each export's name in the 32-bit DLL, in the 64-bit DLL and in the
    // Linux library: Native binds the one of the process it runs in.
    static class EntryPoints
    {
        // BEGIN GENERATED entry points (scripts/generate_bindings.py)
        public static readonly string[] CtickoraConstructor = { "??0Ctickora@@QAE@XZ",
                                                                "??0Ctickora@@QEAA@XZ",
                                                                "_ZN8CtickoraC1Ev" };
        public static readonly string[] CtickoraAssign = { "??4Ctickora@@QAEAAV0@ABV0@@Z",
                                                           "??4Ctickora@@QEAAAEAV0@AEBV0@@Z",
                                                           "_ZN8CtickoraaSERKS_" };
        public static readonly string[] fntickora = { "?fntickora@@YAHXZ",
                                                      "?fntickora@@YAHXZ",
                                                      "_Z9fntickorav" };
        public static readonly string[] AddTwoNos = { "_AddTwoNos@4", "AddTwoNos", "AddTwoNos" };
        public static readonly string[] setPrintDebug = { "setPrintDebug", "setPrintDebug", "setPrintDebug" };
        public static readonly string[] getVersion = { "getVersion", "getVersion", "getVersion" };
        public static readonly string[] ProcessMBP = { "?ProcessMBP@@YAHPAD0HPAUTKTABLE@@JF@Z",
                                                       "?ProcessMBP@@YAHPEAD0HPEAUTKTABLE@@JF@Z",
                                                       "_Z10ProcessMBPPcS_iP7TKTABLEis" };
        public static readonly string[] ProcessMBP_CM = { "?ProcessMBP_CM@@YAHPAD0HPAUTKTABLE@@JF@Z",
                                                          "?ProcessMBP_CM@@YAHPEAD0HPEAUTKTABLE@@JF@Z",
                                                          "_Z13ProcessMBP_CMPcS_iP7TKTABLEis" };
        public static readonly string[] recvData = { "recvData", "recvData", "recvData" };
        public static readonly string[] recvData2 = { "recvData2", "recvData2", "recvData2" };
        public static readonly string[] RecvDataAndProcessMBP = { "RecvDataAndProcessMBP",
                                                                  "RecvDataAndProcessMBP",
                                                                  "RecvDataAndProcessMBP" };
        public static readonly string[] GetLTP = { "_GetLTP@24", "GetLTP", "GetLTP" };
        public static readonly string[] GetLTPEQ = { "_GetLTPEQ@24", "GetLTPEQ", "GetLTPEQ" };
        public static readonly string[] GetLTP2 = { "_GetLTP2@32", "GetLTP2", "GetLTP2" };
        public static readonly string[] GetLtpLtqVtt = { "_GetLtpLtqVtt@24", "GetLtpLtqVtt", "GetLtpLtqVtt" };
        public static readonly string[] GetMBP = { "_GetMBP@24", "GetMBP", "GetMBP" };
        public static readonly string[] GetMBPEQ = { "_GetMBPEQ@24", "GetMBPEQ", "GetMBPEQ" };
        public static readonly string[] GetBuySell = { "_GetBuySell@24", "GetBuySell", "GetBuySell" };
        public static readonly string[] GetBuySellEQ = { "_GetBuySellEQ@24", "GetBuySellEQ", "GetBuySellEQ" };
        public static readonly string[] GetIvAnalysis = { "_GetIvAnalysis@24",
                                                          "GetIvAnalysis",
                                                          "GetIvAnalysis" };
        public static readonly string[] GetIvAnalysisEQ = { "_GetIvAnalysisEQ@24",
                                                            "GetIvAnalysisEQ",
                                                            "GetIvAnalysisEQ" };
        public static readonly string[] GetTickerAndMarket = { "_GetTickerAndMarket@24",
                                                               "GetTickerAndMarket",
                                                               "GetTickerAndMarket" };
        public static readonly string[] GetTickerAndMarketNew = { "_GetTickerAndMarketNew@24",
                                                                  "GetTickerAndMarketNew",
                                                                  "GetTickerAndMarketNew" };
        public static readonly string[] GetTickerAndMarketNewCD = { "_GetTickerAndMarketNewCD@24",
                                                                    "GetTickerAndMarketNewCD",
                                                                    "GetTickerAndMarketNewCD" };
        public static readonly string[] GetTickerAndMarketNewCM = { "_GetTickerAndMarketNewCM@24",
                                                                    "GetTickerAndMarketNewCM",
                                                                    "GetTickerAndMarketNewCM" };
        public static readonly string[] WriteTickerAndMarket = { "_WriteTickerAndMarket@12",
                                                                 "WriteTickerAndMarket",
                                                                 "WriteTickerAndMarket" };
        public static readonly string[] GetTrCodes = { "_GetTrCodes@12", "GetTrCodes", "GetTrCodes" };
        public static readonly string[] GetTrCodesNew = { "_GetTrCodesNew@16",
                                                          "GetTrCodesNew",
                                                          "GetTrCodesNew" };
        public static readonly string[] GetTrCodesLzo = { "_GetTrCodesLzo@8",
                                                          "GetTrCodesLzo",
                                                          "GetTrCodesLzo" };
        public static readonly string[] DumpSpotPrice = { "_DumpSpotPrice@12",
                                                          "DumpSpotPrice",
                                                          "DumpSpotPrice" };
        public static readonly string[] ReadSpotPrice = { "_ReadSpotPrice@12",
                                                          "ReadSpotPrice",
                                                          "ReadSpotPrice" };
        public static readonly string[] TextAppendTest = { "_TextAppendTest@4",
                                                           "TextAppendTest",
                                                           "TextAppendTest" };
        // END GENERATED entry points
    }

    // The exports as they are: caller-owned arrays, no sizes. Each array must
    // have at least the capacity tickora.h states for it (Capacities); the
    // library never reads or writes beyond that, and never beyond it keeps a
    // pointer after the call. Strings are passed as zero-terminated ANSI text.
    //
    // Each export is a delegate of its own type, bound by name on first use
    // (the name of the process's width, EntryPoints); a library of another
    // profile lacks some: binding one of those throws
    // EntryPointNotFoundException.
    public static class Native
    {
        static readonly bool Windows = Environment.OSVersion.Platform == PlatformID.Win32NT;
        static readonly int NameSet = NameSetOf(Windows, IntPtr.Size);

        // The EntryPoints column of a process: 0 32-bit Windows, 1 64-bit
        // Windows, 2 Linux.
        internal static int NameSetOf(bool windows, int pointerSize) => !windows ? 2 : pointerSize == 8 ? 1 : 0;
        static IntPtr library;
        static readonly Dictionary<string, Delegate> bound = new Dictionary<string, Delegate>();

        [DllImport("kernel32", CharSet = CharSet.Ansi, SetLastError = true)]
        static extern IntPtr LoadLibrary(string path);
        [DllImport("kernel32", CharSet = CharSet.Ansi)]
        static extern IntPtr GetProcAddress(IntPtr module, string name);
        [DllImport("libdl.so.2")]
        static extern IntPtr dlopen(string path, int mode);
        [DllImport("libdl.so.2")]
        static extern IntPtr dlsym(IntPtr library, string name);
        const int RTLD_NOW = 2;

        // Loads the library from `path` (for example the tickora.dll of the
        // zip's win32 or win64 folder, as Environment.Is64BitProcess says)
        // before the first call. Without it the first call loads tickora.dll
        // (Windows: the program's folder first) or libtickora.so (Linux:
        // LD_LIBRARY_PATH).
        public static void Load(string path)
        {
            lock (bound)
            {
                IntPtr handle = Windows ? LoadLibrary(path) : dlopen(path, RTLD_NOW);
                if (handle == IntPtr.Zero)
                    throw new DllNotFoundException("tickora: cannot load " + path +
                        (Windows ? " (error " + Marshal.GetLastWin32Error() + "; a " + 8 * IntPtr.Size +
                                   "-bit process needs the DLL of the zip's win" + 8 * IntPtr.Size + " folder)" : ""));
                library = handle;
                bound.Clear();
            }
        }

        static T Bind<T>(string[] names) where T : class
        {
            string name = names[NameSet];
            lock (bound)
            {
                Delegate call;
                if (!bound.TryGetValue(name, out call))
                {
                    if (library == IntPtr.Zero) Load(Windows ? "tickora.dll" : "libtickora.so");
                    IntPtr address = Windows ? GetProcAddress(library, name) : dlsym(library, name);
                    if (address == IntPtr.Zero) throw new EntryPointNotFoundException("tickora: no export " + name);
                    call = Marshal.GetDelegateForFunctionPointer(address, typeof(T));
                    bound[name] = call;
                }
                return (T)(object)call;
            }
        }

        // BEGIN GENERATED delegates (scripts/generate_bindings.py)
        // ---- Frame ----
        // Ctickora is an empty class: an object is any byte of memory.
        [UnmanagedFunctionPointer(CallingConvention.ThisCall)]
        public delegate void CtickoraConstructorCall(IntPtr self);
        public static CtickoraConstructorCall CtickoraConstructor
            => Bind<CtickoraConstructorCall>(EntryPoints.CtickoraConstructor);
        [UnmanagedFunctionPointer(CallingConvention.ThisCall)]
        public delegate IntPtr CtickoraAssignCall(IntPtr self, IntPtr other);
        public static CtickoraAssignCall CtickoraAssign
            => Bind<CtickoraAssignCall>(EntryPoints.CtickoraAssign);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int fntickoraCall();
        public static fntickoraCall fntickora => Bind<fntickoraCall>(EntryPoints.fntickora);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int AddTwoNosCall(int value);
        public static AddTwoNosCall AddTwoNos => Bind<AddTwoNosCall>(EntryPoints.AddTwoNos);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int setPrintDebugCall(int value);
        public static setPrintDebugCall setPrintDebug => Bind<setPrintDebugCall>(EntryPoints.setPrintDebug);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int getVersionCall();
        public static getVersionCall getVersion => Bind<getVersionCall>(EntryPoints.getVersion);

        // ---- Market by price into a TKTABLE ----
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int ProcessMBPCall(byte[] packet, byte[] scratch, int filterTrCode,
                                           byte[] records, int printOnlyToken, short reserved);
        public static ProcessMBPCall ProcessMBP => Bind<ProcessMBPCall>(EntryPoints.ProcessMBP);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int ProcessMBP_CMCall(byte[] packet, byte[] scratch, int filterTrCode,
                                              byte[] records, int printOnlyToken, short reserved);
        public static ProcessMBP_CMCall ProcessMBP_CM => Bind<ProcessMBP_CMCall>(EntryPoints.ProcessMBP_CM);

        // ---- Receivers ----
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int recvDataCall(int port, string group, byte[] packetBuffer, int mode);
        public static recvDataCall recvData => Bind<recvDataCall>(EntryPoints.recvData);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate IntPtr recvData2Call(int port, string group, int mode);
        public static recvData2Call recvData2 => Bind<recvData2Call>(EntryPoints.recvData2);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int RecvDataAndProcessMBPCall(int port, string group, int filterTrCode, byte[] records,
                                                      int mode, int printOnlyToken, short reserved);
        public static RecvDataAndProcessMBPCall RecvDataAndProcessMBP
            => Bind<RecvDataAndProcessMBPCall>(EntryPoints.RecvDataAndProcessMBP);

        // ---- Column readers ----
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int GetLTPCall(byte[] packet, byte[] scratch, int filterTrCode,
                                       int reserved1, int reserved2, int[] table);
        public static GetLTPCall GetLTP => Bind<GetLTPCall>(EntryPoints.GetLTP);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int GetLTPEQCall(byte[] packet, byte[] scratch, int filterTrCode,
                                         int reserved1, int reserved2, int[] table);
        public static GetLTPEQCall GetLTPEQ => Bind<GetLTPEQCall>(EntryPoints.GetLTPEQ);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int GetLTP2Call(byte[] packet, byte[] scratch, int filterTrCode, int reserved1,
                                        int reserved2, int[] foTable, int[] cmTable, int cmLayout);
        public static GetLTP2Call GetLTP2 => Bind<GetLTP2Call>(EntryPoints.GetLTP2);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int GetLtpLtqVttCall(byte[] packet, byte[] scratch, int filterTrCode,
                                             int reserved1, int reserved2, int[] table);
        public static GetLtpLtqVttCall GetLtpLtqVtt => Bind<GetLtpLtqVttCall>(EntryPoints.GetLtpLtqVtt);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int GetMBPCall(byte[] packet, byte[] scratch, int filterTrCode,
                                       int reserved1, int reserved2, byte[] depthTable);
        public static GetMBPCall GetMBP => Bind<GetMBPCall>(EntryPoints.GetMBP);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int GetMBPEQCall(byte[] packet, byte[] scratch, int filterTrCode,
                                         int reserved1, int reserved2, byte[] depthTable);
        public static GetMBPEQCall GetMBPEQ => Bind<GetMBPEQCall>(EntryPoints.GetMBPEQ);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int GetBuySellCall(byte[] packet, byte[] scratch, int filterTrCode,
                                           int reserved1, int reserved2, int[] table);
        public static GetBuySellCall GetBuySell => Bind<GetBuySellCall>(EntryPoints.GetBuySell);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int GetBuySellEQCall(byte[] packet, byte[] scratch, int filterTrCode,
                                             int reserved1, int reserved2, int[] table);
        public static GetBuySellEQCall GetBuySellEQ => Bind<GetBuySellEQCall>(EntryPoints.GetBuySellEQ);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int GetIvAnalysisCall(byte[] packet, byte[] scratch, int filterTrCode,
                                              int reserved1, int reserved2, int[] table);
        public static GetIvAnalysisCall GetIvAnalysis => Bind<GetIvAnalysisCall>(EntryPoints.GetIvAnalysis);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int GetIvAnalysisEQCall(byte[] packet, byte[] scratch, int filterTrCode,
                                                int reserved1, int reserved2, int[] table);
        public static GetIvAnalysisEQCall GetIvAnalysisEQ
            => Bind<GetIvAnalysisEQCall>(EntryPoints.GetIvAnalysisEQ);

        // ---- Ticker readers ----
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int GetTickerAndMarketCall(byte[] packet, byte[] scratch, int filterTrCode,
                                                   int reserved1, int reserved2, byte[] tickerImage);
        public static GetTickerAndMarketCall GetTickerAndMarket
            => Bind<GetTickerAndMarketCall>(EntryPoints.GetTickerAndMarket);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int GetTickerAndMarketNewCall(byte[] packet, byte[] scratch, int filterTrCode,
                                                      int reserved, int logSwitch, byte[] tickerTable);
        public static GetTickerAndMarketNewCall GetTickerAndMarketNew
            => Bind<GetTickerAndMarketNewCall>(EntryPoints.GetTickerAndMarketNew);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int GetTickerAndMarketNewCDCall(byte[] packet, byte[] scratch, int filterTrCode,
                                                        int reserved, int logSwitch, byte[] tickerTable);
        public static GetTickerAndMarketNewCDCall GetTickerAndMarketNewCD
            => Bind<GetTickerAndMarketNewCDCall>(EntryPoints.GetTickerAndMarketNewCD);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int GetTickerAndMarketNewCMCall(byte[] packet, byte[] scratch, int filterTrCode,
                                                        int reserved, int logSwitch, byte[] tickerTable);
        public static GetTickerAndMarketNewCMCall GetTickerAndMarketNewCM
            => Bind<GetTickerAndMarketNewCMCall>(EntryPoints.GetTickerAndMarketNewCM);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int WriteTickerAndMarketCall(int reserved, byte[] packet, byte[] scratch);
        public static WriteTickerAndMarketCall WriteTickerAndMarket
            => Bind<WriteTickerAndMarketCall>(EntryPoints.WriteTickerAndMarket);

        // ---- Code lists, spot prices ----
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int GetTrCodesCall(int reserved, byte[] packet, byte[] scratch);
        public static GetTrCodesCall GetTrCodes => Bind<GetTrCodesCall>(EntryPoints.GetTrCodes);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int GetTrCodesNewCall(int reserved, byte[] packet, byte[] scratch, byte[] codeText);
        public static GetTrCodesNewCall GetTrCodesNew => Bind<GetTrCodesNewCall>(EntryPoints.GetTrCodesNew);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int GetTrCodesLzoCall(byte[] packet, int reserved);
        public static GetTrCodesLzoCall GetTrCodesLzo => Bind<GetTrCodesLzoCall>(EntryPoints.GetTrCodesLzo);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int DumpSpotPriceCall(string spotPath, byte[] packet, int reserved);
        public static DumpSpotPriceCall DumpSpotPrice => Bind<DumpSpotPriceCall>(EntryPoints.DumpSpotPrice);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int ReadSpotPriceCall(byte[] spotText, byte[] packet, int reserved);
        public static ReadSpotPriceCall ReadSpotPrice => Bind<ReadSpotPriceCall>(EntryPoints.ReadSpotPrice);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int TextAppendTestCall(byte[] testText);
        public static TextAppendTestCall TextAppendTest
            => Bind<TextAppendTestCall>(EntryPoints.TextAppendTest);
        // END GENERATED delegates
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

    // ---- The decoding library ------------------------------------------------
    // tickora_decode.dll (both widths' zip folders hold one) or
    // libtickora_decode.so: packets decoded into typed records
    // (include/tickora/tickora_decode.h), no console lines, no caller tables.
    // Its functions are cdecl under the same plain names everywhere.
    public static class DecodeNative
    {
        const string Library = "tickora_decode";

        [DllImport(Library, EntryPoint = "tkd_version", CallingConvention = CallingConvention.Cdecl)]
        public static extern int Version();
        [DllImport(Library, EntryPoint = "tkd_struct_size", CallingConvention = CallingConvention.Cdecl)]
        public static extern uint StructSize(string name);
        [DllImport(Library, EntryPoint = "tkd_decode_packet", CallingConvention = CallingConvention.Cdecl)]
        public static extern int DecodePacket(byte[] packet, uint size, int layout, ulong number, long timeUs,
                                              byte[] scratch, IntPtr batch, IntPtr faults);
    }

    public struct DecodedDepth
    {
        public int Quantity, Price;
        public short Orders, Flag;
    }

    // A market-by-price record (tkd_mbp). Depth: 0-4 buy side, 5-9 sell
    // side, best first.
    public struct DecodedMbp
    {
        public ulong Packet;
        public long TimeUs;
        public int Token;
        public short BookType, TradingStatus;
        public int Volume, Ltp, Ltq, Close, Open, High, Low;
        public sbyte Indicator;
        public DecodedDepth[] Depth;
        public double TotalBuyQuantity, TotalSellQuantity;
    }

    // A ticker record (tkd_ticker); in the CM layout Oi holds the record's
    // extra value and the day's bounds are 0.
    public struct DecodedTicker
    {
        public ulong Packet;
        public long TimeUs;
        public int Token;
        public ushort MarketType;
        public int FillPrice, FillVolume, Oi, DayHiOi, DayLoOi;
    }

    // A spot-price record (tkd_spot): the name as sent.
    public struct DecodedSpot
    {
        public ulong Packet;
        public long TimeUs;
        public string Name;
        public int Price;
    }

    // Decodes one packet at a time into arrays of its own (one packet's
    // worth, TKD_PACKET_MAX_*) and returns the records as values, read at
    // the offsets tickora_decode.h states. Not for use by two threads at
    // once.
    public sealed class Decoder : IDisposable
    {
        public const int LayoutFo = 0, LayoutCm = 1, LayoutAuto = 2;  // TKD_LAYOUT_*
        // Record sizes and one packet's most records, as tickora_decode.h
        // states them; the library's own sizes are checked on creation.
        const int MbpSize = 192, TickerSize = 48, SpotSize = 48, MessageSize = 24, FaultsSize = 48;
        const int MaxMbp = 154, MaxTicker = 2044, MaxSpot = 909, MaxMessages = 683;
        const int ScratchBytes = 32767;  // TKD_SCRATCH_BYTES

        readonly byte[] scratch = new byte[ScratchBytes];
        readonly IntPtr[] arrays;  // mbp, ticker, spot, messages
        readonly IntPtr batch, faults;
        // tkd_batch: five pointers, then five capacities and five counts.
        static readonly int CountsAt = 5 * IntPtr.Size + 20;

        public DecodedMbp[] Mbp { get; private set; } = new DecodedMbp[0];
        public DecodedTicker[] Tickers { get; private set; } = new DecodedTicker[0];
        public DecodedSpot[] Spots { get; private set; } = new DecodedSpot[0];

        public Decoder()
        {
            var sizes = new[] { Tuple.Create("mbp", MbpSize), Tuple.Create("ticker", TickerSize),
                                Tuple.Create("spot", SpotSize), Tuple.Create("message", MessageSize),
                                Tuple.Create("faults", FaultsSize),
                                Tuple.Create("batch", 5 * IntPtr.Size + 40) };
            foreach (var size in sizes)
                if (DecodeNative.StructSize(size.Item1) != size.Item2)
                    throw new InvalidOperationException("tickora_decode: its " + size.Item1 + " is " +
                        DecodeNative.StructSize(size.Item1) + " bytes, this binding reads " + size.Item2);
            int[] capacities = { MaxMbp, MaxTicker, MaxSpot, MaxMessages, 0 };
            int[] recordSizes = { MbpSize, TickerSize, SpotSize, MessageSize };
            arrays = new IntPtr[4];
            for (int i = 0; i < 4; ++i) arrays[i] = Marshal.AllocHGlobal(capacities[i] * recordSizes[i]);
            batch = Marshal.AllocHGlobal(CountsAt + 20);
            faults = Marshal.AllocHGlobal(FaultsSize);
            for (int i = 0; i < 5; ++i)
            {
                Marshal.WriteIntPtr(batch, i * IntPtr.Size, i < 4 ? arrays[i] : IntPtr.Zero);
                Marshal.WriteInt32(batch, 5 * IntPtr.Size + 4 * i, capacities[i]);
            }
        }

        // Decodes `packet` (its records then in Mbp, Tickers, Spots) and
        // returns the layout used; layout: LayoutFo, LayoutCm or LayoutAuto.
        public int Decode(byte[] packet, int layout = LayoutAuto, ulong number = 1, long timeUs = 0)
        {
            for (int i = 0; i < 5; ++i) Marshal.WriteInt32(batch, CountsAt + 4 * i, 0);
            int used = DecodeNative.DecodePacket(packet, (uint)packet.Length, layout, number, timeUs, scratch,
                                                 batch, faults);
            if (used < 0) throw new ArgumentException("tkd_decode_packet: " + used);
            Mbp = Read(0, MbpSize, ReadMbp);
            Tickers = Read(1, TickerSize, ReadTicker);
            Spots = Read(2, SpotSize, ReadSpot);
            return used;
        }

        T[] Read<T>(int array, int size, Func<IntPtr, T> read)
        {
            var records = new T[Marshal.ReadInt32(batch, CountsAt + 4 * array)];
            for (int i = 0; i < records.Length; ++i) records[i] = read(arrays[array] + i * size);
            return records;
        }

        static DecodedMbp ReadMbp(IntPtr r)
        {
            var depth = new DecodedDepth[10];
            for (int k = 0; k < 10; ++k)
                depth[k] = new DecodedDepth
                {
                    Quantity = Marshal.ReadInt32(r, 56 + 12 * k), Price = Marshal.ReadInt32(r, 60 + 12 * k),
                    Orders = Marshal.ReadInt16(r, 64 + 12 * k), Flag = Marshal.ReadInt16(r, 66 + 12 * k),
                };
            return new DecodedMbp
            {
                Packet = (ulong)Marshal.ReadInt64(r, 0), TimeUs = Marshal.ReadInt64(r, 8),
                Token = Marshal.ReadInt32(r, 16), BookType = Marshal.ReadInt16(r, 20),
                TradingStatus = Marshal.ReadInt16(r, 22), Volume = Marshal.ReadInt32(r, 24),
                Ltp = Marshal.ReadInt32(r, 28), Ltq = Marshal.ReadInt32(r, 32), Close = Marshal.ReadInt32(r, 36),
                Open = Marshal.ReadInt32(r, 40), High = Marshal.ReadInt32(r, 44), Low = Marshal.ReadInt32(r, 48),
                Indicator = (sbyte)Marshal.ReadByte(r, 52), Depth = depth,
                TotalBuyQuantity = BitConverter.Int64BitsToDouble(Marshal.ReadInt64(r, 176)),
                TotalSellQuantity = BitConverter.Int64BitsToDouble(Marshal.ReadInt64(r, 184)),
            };
        }

        static DecodedTicker ReadTicker(IntPtr r) => new DecodedTicker
        {
            Packet = (ulong)Marshal.ReadInt64(r, 0), TimeUs = Marshal.ReadInt64(r, 8),
            Token = Marshal.ReadInt32(r, 16), MarketType = (ushort)Marshal.ReadInt16(r, 20),
            FillPrice = Marshal.ReadInt32(r, 24), FillVolume = Marshal.ReadInt32(r, 28),
            Oi = Marshal.ReadInt32(r, 32), DayHiOi = Marshal.ReadInt32(r, 36), DayLoOi = Marshal.ReadInt32(r, 40),
        };

        static DecodedSpot ReadSpot(IntPtr r)
        {
            var name = new StringBuilder();
            for (int i = 0; i < 23 && Marshal.ReadByte(r, 16 + i) != 0; ++i) name.Append((char)Marshal.ReadByte(r, 16 + i));
            return new DecodedSpot
            {
                Packet = (ulong)Marshal.ReadInt64(r, 0), TimeUs = Marshal.ReadInt64(r, 8), Name = name.ToString(),
                Price = Marshal.ReadInt32(r, 40),
            };
        }

        public void Dispose()
        {
            foreach (IntPtr a in arrays) Marshal.FreeHGlobal(a);
            Marshal.FreeHGlobal(batch);
            Marshal.FreeHGlobal(faults);
        }
    }
}
