// Runs the calls of a case directory (tests/bindings/binding_cases.cpp)
// through the typed wrappers of bindings/csharp/Tickora.cs and writes what
// they return, in the form of the directory's expected.txt, to a file (the
// library's own console lines go to standard output).
//
//   mono BindingTest.exe <case directory> <output file>
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using Tickora;

static class BindingTest
{
    const string Group = "239.1.2.3";
    const int Port = 0xF4A1;  // not used in test mode

    static string Format(object value)
    {
        if (value == null) return "none";
        if (value is string) return (string)value;
        if (value is byte[]) return string.Concat(((byte[])value).Select(b => b.ToString("x2")));
        if (value is Array) return "[" + string.Join(", ", ((Array)value).Cast<object>().Select(Format)) + "]";
        var type = value.GetType();
        if (type.IsPrimitive) return Convert.ToString(value, System.Globalization.CultureInfo.InvariantCulture);
        return string.Join(" ", type.GetFields().Select(f => f.Name + "=" + Format(f.GetValue(value))));
    }

    static void Write(TextWriter output, string call, object result)
    {
        output.Write(call + ": ");
        IEnumerable<object> rows = null;
        if (result is MbpTable)
        {
            var table = (MbpTable)result;
            output.Write($"Size={table.Size}, ");
            rows = table.Elements.Cast<object>();
        }
        else if (result is Array && !(result is byte[]))
        {
            rows = ((Array)result).Cast<object>();
        }
        if (rows == null)
        {
            output.WriteLine(Format(result));
            return;
        }
        output.WriteLine($"{rows.Count()} rows");
        foreach (var row in rows) output.WriteLine("  " + Format(row));
    }

    static object Ctickora()
    {
        IntPtr a = Marshal.AllocHGlobal(8), b = Marshal.AllocHGlobal(8);
        try
        {
            Native.CtickoraConstructor(a);
            Native.CtickoraConstructor(b);
            return Native.CtickoraAssign(a, b) == a ? "assigned to itself" : "assignment returned another object";
        }
        finally
        {
            Marshal.FreeHGlobal(a);
            Marshal.FreeHGlobal(b);
        }
    }

    static readonly Decoder decoder = new Decoder();
    static byte[] loaded;  // the last packet file read

    // As packet 7, received at 1234 microseconds.
    static void Decode(string layout)
    {
        int used = decoder.Decode(loaded, layout == "cm" ? Decoder.LayoutCm : Decoder.LayoutFo, 7, 1234);
        if (used != (layout == "cm" ? Decoder.LayoutCm : Decoder.LayoutFo))
            throw new InvalidOperationException("decoded in layout " + used);
    }

    static object Call(Reader reader, string call, string argument)
    {
        int filter = int.TryParse(argument, out int value) ? value : 0;
        switch (call)
        {
            case "Version": return Reader.Version;
            case "AddTwoNos": return Native.AddTwoNos(value);
            case "fntickora": return Native.fntickora();
            case "SetPrintDebug": return Reader.SetPrintDebug(value);
            case "Ctickora": return Ctickora();
            case "GetLTP": return reader.GetLTP(filter);
            case "GetLTPEQ": return reader.GetLTPEQ(filter);
            case "GetLTP2_fo": return reader.GetLTP2(filter, false);
            case "GetLTP2_cm": return reader.GetLTP2(filter, true);
            case "GetLtpLtqVtt": return reader.GetLtpLtqVtt(filter);
            case "GetMBP": return reader.GetMBP(filter);
            case "GetMBPEQ": return reader.GetMBPEQ(filter);
            case "GetBuySell": return reader.GetBuySell(filter);
            case "GetBuySellEQ": return reader.GetBuySellEQ(filter);
            case "GetIvAnalysis": return reader.GetIvAnalysis(filter);
            case "GetIvAnalysisEQ": return reader.GetIvAnalysisEQ(filter);
            case "ProcessMBP": return reader.ProcessMBP(filter);
            case "ProcessMBP_CM": return reader.ProcessMBP_CM(filter);
            case "GetTickerAndMarket": return reader.GetTickerAndMarket(filter);
            case "GetTickerAndMarketNew": return reader.GetTickerAndMarketNew(filter);
            case "GetTickerAndMarketNew_log": return reader.GetTickerAndMarketNew(filter, true);
            case "GetTickerAndMarketNewCD": return reader.GetTickerAndMarketNewCD(filter);
            case "GetTickerAndMarketNewCM": return reader.GetTickerAndMarketNewCM(filter);
            case "WriteTickerAndMarket": return reader.WriteTickerAndMarket();
            case "GetTrCodes": return reader.GetTrCodes();
            case "GetTrCodesNew": return reader.GetTrCodesNew();
            case "GetTrCodesLzo": return reader.GetTrCodesLzo();
            case "DumpSpotPrice": return reader.DumpSpotPrice(argument);
            case "ReadSpotPrice": return reader.ReadSpotPrice();
            case "TextAppendTest": return Regex.Replace(reader.TextAppendTest(), "[0-9]", "#");
            case "Receive": return reader.Receive(Port, Group, value);
            case "ReceiveAndProcessMBP": return reader.ReceiveAndProcessMBP(Port, Group, 1, filter);
            // The decoding library, in the layout the argument names.
            case "DecodeMbp": Decode(argument); return decoder.Mbp;
            case "DecodeTicker": Decode(argument); return decoder.Tickers;
            case "DecodeSpot": Decode(argument); return decoder.Spots;
        }
        throw new ArgumentException("unknown call " + call);
    }

    static int Main(string[] args)
    {
        if (args.Length != 2)
        {
            Console.Error.WriteLine("usage: BindingTest.exe <case directory> <output file>");
            return 2;
        }
        // Each process binds the names of its width: GetLTP's three columns.
        if (EntryPoints.GetLTP[Native.NameSetOf(true, 4)] != "_GetLTP@24" ||
            EntryPoints.GetLTP[Native.NameSetOf(true, 8)] != "GetLTP" ||
            EntryPoints.ProcessMBP[Native.NameSetOf(true, 8)] != "?ProcessMBP@@YAHPEAD0HPEAUTKTABLE@@JF@Z" ||
            EntryPoints.ProcessMBP[Native.NameSetOf(false, 8)] != "_Z10ProcessMBPPcS_iP7TKTABLEis")
        {
            Console.Error.WriteLine("Native binds another width's names");
            return 1;
        }
        Reader.SetPrintDebug(0);
        var reader = new Reader();
        using (var output = new StreamWriter(args[1]) { NewLine = "\n" })
        {
            foreach (string line in File.ReadAllLines(Path.Combine(args[0], "calls.txt")))
            {
                string[] words = line.Split(' ');
                string call = words[0], packet = words[1], argument = words[2];
                // "-": no packet; "received": the one Receive left; "test_packet":
                // the test packet recvData2 points to.
                if (packet == "test_packet") reader.Load(Reader.TestPacket());
                else if (packet != "-" && packet != "received")
                    reader.Load(loaded = File.ReadAllBytes(Path.Combine(args[0], packet + ".bin")));
                Write(output, line, Call(reader, call, argument));
            }
        }
        return 0;
    }
}
