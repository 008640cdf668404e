// A tickora host in C#: binds the library's exports by name with DllImport,
// takes the library's test packet from recvData in test mode (no network)
// and prints what GetLTP and GetMBP read from it.
//
//   Linux (Mono):  mcs -out:build/linux/Host.exe examples/csharp/Host.cs
//                  LD_LIBRARY_PATH=build/linux/full mono build/linux/Host.exe
//   Windows:       csc -platform:x86 -define:WINDOWS Host.cs   (the zip's win32
//                  tickora.dll next to Host.exe; a 32-bit process), or
//                  csc -platform:x64 Host.cs (win64: x64 exports the plain
//                  names, as Linux does)
//
// The C (examples/c) and Python (examples/python) hosts make the same calls
// and print the same lines.
using System;
using System.Runtime.InteropServices;

static class Host
{
    // "tickora" is tickora.dll on Windows and libtickora.so on Linux, found
    // through the loader's search path (LD_LIBRARY_PATH).
    const string Library = "tickora";

    // The one difference between Windows and Linux is the readers' export
    // names: the 32-bit DLL exports these __stdcall functions decorated as
    // _Name@N, N the bytes of their arguments; Linux has no stdcall
    // decoration and exports the plain name. The cdecl exports (getVersion,
    // setPrintDebug, recvData) have plain names on both.
#if WINDOWS
    const string GetLTPName = "_GetLTP@24";
    const string GetMBPName = "_GetMBP@24";
#else
    const string GetLTPName = "GetLTP";
    const string GetMBPName = "GetMBP";
#endif

    [DllImport(Library, EntryPoint = "getVersion", CallingConvention = CallingConvention.Cdecl)]
    static extern int getVersion();

    [DllImport(Library, EntryPoint = "setPrintDebug", CallingConvention = CallingConvention.Cdecl)]
    static extern int setPrintDebug(int value);

    [DllImport(Library, EntryPoint = "recvData", CallingConvention = CallingConvention.Cdecl)]
    static extern int recvData(int port, string group, byte[] packetBuffer, int mode);

    [DllImport(Library, EntryPoint = GetLTPName, CallingConvention = CallingConvention.StdCall)]
    static extern int GetLTP(byte[] packet, byte[] scratch, int filterTrCode,
                             int reserved1, int reserved2, int[] table);

    [DllImport(Library, EntryPoint = GetMBPName, CallingConvention = CallingConvention.StdCall)]
    static extern int GetMBP(byte[] packet, byte[] scratch, int filterTrCode,
                             int reserved1, int reserved2, byte[] depthTable);

    // The library writes its console lines through the C runtime's stdout,
    // which buffers apart from Console: flush Console before each call and
    // the C runtime's stdout after it, so that the lines come out in the
    // order they were made. The DLL's runtime is msvcrt.dll; Mono maps the
    // name to the C library on Linux.
    [DllImport("msvcrt", CallingConvention = CallingConvention.Cdecl)]
    static extern int fflush(IntPtr stream);

    const int PacketCapacity = 10240;    // TICKORA_PACKET_CAPACITY = TICKORA_RECEIVE_BUFFER_BYTES
    const int ScratchCapacity = 32767;   // TICKORA_SCRATCH_CAPACITY
    const int LtpTableElements = 60;     // TICKORA_LTP_TABLE_ELEMENTS: 2 columns of 30 rows
    const int DepthTableBytes = 3630;    // TICKORA_DEPTH_TABLE_BYTES
    const int Rows = 30;                 // TICKORA_TABLE_ROWS
    const int MbpTrCode = 7208;          // market-by-price messages
    const int Port = 0xF4A1;             // port and group are not used in test mode
    const string Group = "239.1.2.3";
    const int TestMode = 1;

    static void BeforeCall() { Console.Out.Flush(); }
    static void AfterCall() { fflush(IntPtr.Zero); }

    static int Main()
    {
        int version = getVersion();
        Console.WriteLine($"tickora version {version} (0x{version:X8})");
        BeforeCall();
        setPrintDebug(0);  // the debug lines are on at load: keep only the others
        AfterCall();

        var packet = new byte[PacketCapacity];
        var scratch = new byte[ScratchCapacity];
        BeforeCall();
        int status = recvData(Port, Group, packet, TestMode);
        AfterCall();
        Console.WriteLine();  // recvData's test-mode line ends without a line feed
        Console.WriteLine($"recvData returned {status}");

        var table = new int[LtpTableElements];
        BeforeCall();
        int rows = GetLTP(packet, scratch, MbpTrCode, 0, 0, table);
        AfterCall();
        Console.WriteLine($"GetLTP rows {rows}");
        for (int r = 0; r < rows; ++r)
            Console.WriteLine($"row {r} token {table[r]} ltp {table[Rows + r]}");

        var depth = new byte[DepthTableBytes];
        // The 32-bit integer at byte 4 x e, host byte order.
        Func<int, int> element = e => BitConverter.ToInt32(depth, 4 * e);
        BeforeCall();
        rows = GetMBP(packet, scratch, MbpTrCode, 0, 0, depth);
        AfterCall();
        Console.WriteLine($"GetMBP rows {rows}");
        for (int r = 0; r < rows; ++r)
        {
            var v = new int[10];
            for (int c = 0; c < 10; ++c) v[c] = element(Rows * c + r);
            Console.WriteLine($"row {r} token {v[0]} ltp {v[2]} ltq {v[4]} volume {v[1]} " +
                              $"open {v[7]} high {v[8]} low {v[9]} close {v[6]} " +
                              $"indicator {depth[3600 + r]}");
            for (int side = 0; side < 2; ++side)
            {
                var line = $"row {r} {(side == 0 ? "buy" : "sell")}";
                for (int k = 5 * side; k < 5 * side + 5; ++k)
                    line += $" {element(300 + 20 * r + k)}@{element(310 + 20 * r + k)}";
                Console.WriteLine(line);
            }
        }
        return 0;
    }
}
