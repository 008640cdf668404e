// A small host on the C# binding: takes the library's test packet (test
// mode, no network) or, with a group and port, receives live packets, and
// prints the rows GetLTP, GetMBP and ProcessMBP read from each.
//
//   Linux (Mono):  mcs -out:Sample.exe Tickora.cs Sample.cs
//                  LD_LIBRARY_PATH=<directory of libtickora.so> mono Sample.exe [group port count]
//   Windows:       csc -out:Sample.exe Tickora.cs Sample.cs
//                  (the tickora.dll of the process's width next to Sample.exe:
//                  the zip's win64 folder for a 64-bit process)
using System;
using System.Linq;
using System.Runtime.InteropServices;
using Tickora;

static class Sample
{
    // The library writes through the C runtime's stdout, which buffers apart
    // from Console: flushing it after each call keeps the lines in order.
    // msvcrt.dll is the DLL's runtime; Mono maps the name to the C library on
    // Linux.
    [DllImport("msvcrt", CallingConvention = CallingConvention.Cdecl)]
    static extern int fflush(IntPtr stream);

    static T Call<T>(Func<T> call)
    {
        Console.Out.Flush();
        T result = call();
        fflush(IntPtr.Zero);
        return result;
    }

    static int Main(string[] args)
    {
        bool live = args.Length == 3;
        string group = live ? args[0] : "239.1.2.3";
        int port = live ? int.Parse(args[1]) : 0xF4A1, count = live ? int.Parse(args[2]) : 1;

        Console.WriteLine($"tickora version {Reader.Version}");
        Call(() => Reader.SetPrintDebug(0));  // the debug lines are on at load
        var reader = new Reader();
        for (int p = 0; p < count; ++p)
        {
            Call(() => reader.Receive(port, group, live ? 0 : 1));
            Console.WriteLine();

            foreach (LtpRow row in Call(() => reader.GetLTP()))
                Console.WriteLine($"LTP token {row.Token} last {row.LastTradedPrice}");
            foreach (DepthRow row in Call(() => reader.GetMBP()))
            {
                PriceLevel buy = row.Depth[0], sell = row.Depth[5];
                Console.WriteLine($"MBP token {row.Token} last {row.LastTradedPrice} close {row.ClosingPrice} " +
                                  $"best buy {buy.Quantity}@{buy.Price} best sell {sell.Quantity}@{sell.Price}");
            }
            MbpTable table = Call(() => reader.ProcessMBP());
            foreach (TkTableElement e in table.Elements)
                Console.WriteLine($"TKTABLE token {e.Token} volume {e.VolumeTradedToday} " +
                                  $"orders at best buy {e.Depth[0].NumberOfOrders} " +
                                  $"buy quantities {string.Join(" ", e.Depth.Take(5).Select(d => d.Quantity))}");
        }
        return 0;
    }
}
