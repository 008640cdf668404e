Attribute VB_Name = "Tickora"
' tickora for the spreadsheet macro language, 32-bit and 64-bit office alike:
' every export of the full tickora.dll a macro can call, and macros that fill
' a worksheet range from GetLTP, GetMBP and ProcessMBP.
'
' Import this module (File > Import File...; take it from the Windows zip,
' whose copy has the CR LF line ends the macro editor wants) and put
' tickora.dll in the document's own folder (the workbook's in Excel): the
' one from the zip's win64 folder for 64-bit office, from its win32 folder
' for 32-bit office (File > Account > About tells which). Windows does not
' look for a Declare's "tickora.dll" in that folder, so the module loads it
' from there itself (TickoraLoad) before its own first call; a macro that
' calls a Declare'd reader (GetLTP ...) first calls TickoraLoad, as below,
' or TickoraLoad "C:\some\folder" for a DLL elsewhere. Excel, Word, Access
' and PowerPoint each have a document folder the module finds. A missing
' tickora.dll, or one of the other width, stops the macro with one message
' that says so.
'
'   Sub LastPrices()
'       Dim packet() As Byte
'       ReDim packet(0 To TICKORA_PACKET_CAPACITY - 1)
'       TickoraLoad          ' tickora.dll from this document's folder
'       setPrintDebug 0
'       recvData &HF4A1&, "239.1.2.3", packet, 1     ' mode 1: the test packet
'       FillLTP ActiveSheet.Range("A1"), packet
'       FillMBP ActiveSheet.Range("A5"), packet
'       FillProcessMBP ActiveSheet.Range("A10"), packet
'   End Sub
'
' On 32-bit office the readers are __stdcall, exported as _Name@N; x64 has
' one calling convention and the 64-bit DLL exports them under their plain
' names: Declare statements with Alias, one set per width (#If Win64). Binary
' buffers are Byte arrays (tables of 32-bit integers Long arrays) passed by
' reference to their first element, buf(0); never String, which the macro
' runtime converts between Unicode and ANSI, altering binary bytes. The
' __cdecl exports (setPrintDebug, getVersion, the receivers) and the C++
' exports (fntickora, ProcessMBP, ProcessMBP_CM) leave their arguments for
' the caller to remove, which Declare does not do on 32-bit office (error
' 49, "Bad DLL calling convention"): the functions below call them through
' DispCallFunc with the C calling convention, addresses as LongPtr (64 bits
' on 64-bit office). The Ctickora class members and the exported integer
' ntickora are for C++ hosts.
'
' The declarations and calls of the exports (the GENERATED blocks) are
' written from the library's export table, src/profiles/exports.txt, by
' scripts/generate_bindings.py; a test checks them and the sizes against
' tickora.h.
Option Explicit

' ---- Sizes (tickora.h) ------------------------------------------------------
Public Const TICKORA_PACKET_CAPACITY As Long = 10240
Public Const TICKORA_RECEIVE_BUFFER_BYTES As Long = 10240
Public Const TICKORA_SCRATCH_CAPACITY As Long = 32767
Public Const TICKORA_TABLE_ROWS As Long = 30
Public Const TICKORA_LTP_TABLE_ELEMENTS As Long = 60
Public Const TICKORA_LTP_LTQ_VTT_TABLE_ELEMENTS As Long = 120
Public Const TICKORA_BUY_SELL_TABLE_ELEMENTS As Long = 180
Public Const TICKORA_BUY_SELL_EQ_TABLE_ELEMENTS As Long = 150
Public Const TICKORA_IV_ANALYSIS_TABLE_ELEMENTS As Long = 180
Public Const TICKORA_DEPTH_TABLE_BYTES As Long = 3630
Public Const TICKORA_TKTABLE_STRIDE As Long = 214
Public Const TICKORA_TKTABLE_CAPACITY As Long = 32958
Public Const TICKORA_TICKER_IMAGE_CAPACITY As Long = 32750
Public Const TICKORA_TICKER_TABLE_BYTES As Long = 780
Public Const TICKORA_TICKER_TABLE_CM_BYTES As Long = 480
Public Const TICKORA_CODE_TEXT_BYTES As Long = 1024
Public Const TICKORA_SPOT_TEXT_CAPACITY As Long = 4654
Public Const TICKORA_TEST_TEXT_BYTES As Long = 77
Public Const TICKORA_TEST_PACKET_BYTES As Long = 512
Public Const TRCODE_MARKET_BY_PRICE As Long = 7208  ' market-by-price messages
Public Const TRCODE_TICKER As Long = 7202  ' ticker messages

' ---- __stdcall exports --------------------------------------------------------
' The same declarations three times: 64-bit office (VBA7 and Win64: PtrSafe,
' the x64 names), 32-bit office from 2010 on (VBA7: PtrSafe, the 32-bit
' names) and older 32-bit office (neither).
' BEGIN GENERATED declares (scripts/generate_bindings.py)
#If Win64 Then
Public Declare PtrSafe Function AddTwoNos Lib "tickora.dll" Alias "AddTwoNos" (ByVal value As Long) As Long

' Column readers: table of 30 rows per column, row r of column c at
' table(30 * c + r); the result is the number of rows written.
Public Declare PtrSafe Function GetLTP Lib "tickora.dll" Alias "GetLTP" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Public Declare PtrSafe Function GetLTPEQ Lib "tickora.dll" Alias "GetLTPEQ" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Public Declare PtrSafe Function GetLTP2 Lib "tickora.dll" Alias "GetLTP2" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef foTable As Long, _
     ByRef cmTable As Long, ByVal cmLayout As Long) As Long
Public Declare PtrSafe Function GetLtpLtqVtt Lib "tickora.dll" Alias "GetLtpLtqVtt" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Public Declare PtrSafe Function GetMBP Lib "tickora.dll" Alias "GetMBP" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef depthTable As Byte) As Long
Public Declare PtrSafe Function GetMBPEQ Lib "tickora.dll" Alias "GetMBPEQ" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef depthTable As Byte) As Long
Public Declare PtrSafe Function GetBuySell Lib "tickora.dll" Alias "GetBuySell" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Public Declare PtrSafe Function GetBuySellEQ Lib "tickora.dll" Alias "GetBuySellEQ" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Public Declare PtrSafe Function GetIvAnalysis Lib "tickora.dll" Alias "GetIvAnalysis" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Public Declare PtrSafe Function GetIvAnalysisEQ Lib "tickora.dll" Alias "GetIvAnalysisEQ" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long

' Ticker readers (filter 7202).
Public Declare PtrSafe Function GetTickerAndMarket Lib "tickora.dll" Alias "GetTickerAndMarket" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef tickerImage As Byte) As Long
Public Declare PtrSafe Function GetTickerAndMarketNew Lib "tickora.dll" Alias "GetTickerAndMarketNew" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved As Long, ByVal logSwitch As Long, ByRef tickerTable As Byte) As Long
Public Declare PtrSafe Function GetTickerAndMarketNewCD Lib "tickora.dll" Alias "GetTickerAndMarketNewCD" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved As Long, ByVal logSwitch As Long, ByRef tickerTable As Byte) As Long
Public Declare PtrSafe Function GetTickerAndMarketNewCM Lib "tickora.dll" Alias "GetTickerAndMarketNewCM" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved As Long, ByVal logSwitch As Long, ByRef tickerTable As Byte) As Long
Public Declare PtrSafe Function WriteTickerAndMarket Lib "tickora.dll" Alias "WriteTickerAndMarket" _
    (ByVal reserved As Long, ByRef packet As Byte, ByRef scratch As Byte) As Long

' Code lists and spot prices. Texts the library writes (codeText, spotText,
' testText) are Byte arrays: read them with TickoraText.
Public Declare PtrSafe Function GetTrCodes Lib "tickora.dll" Alias "GetTrCodes" _
    (ByVal reserved As Long, ByRef packet As Byte, ByRef scratch As Byte) As Long
Public Declare PtrSafe Function GetTrCodesNew Lib "tickora.dll" Alias "GetTrCodesNew" _
    (ByVal reserved As Long, ByRef packet As Byte, ByRef scratch As Byte, ByRef codeText As Byte) As Long
Public Declare PtrSafe Function GetTrCodesLzo Lib "tickora.dll" Alias "GetTrCodesLzo" _
    (ByRef packet As Byte, ByVal reserved As Long) As Long
Public Declare PtrSafe Function DumpSpotPrice Lib "tickora.dll" Alias "DumpSpotPrice" _
    (ByVal spotPath As String, ByRef packet As Byte, ByVal reserved As Long) As Long
Public Declare PtrSafe Function ReadSpotPrice Lib "tickora.dll" Alias "ReadSpotPrice" _
    (ByRef spotText As Byte, ByRef packet As Byte, ByVal reserved As Long) As Long
Public Declare PtrSafe Function TextAppendTest Lib "tickora.dll" Alias "TextAppendTest" _
    (ByRef testText As Byte) As Long
#ElseIf VBA7 Then
Public Declare PtrSafe Function AddTwoNos Lib "tickora.dll" Alias "_AddTwoNos@4" (ByVal value As Long) As Long
Public Declare PtrSafe Function GetLTP Lib "tickora.dll" Alias "_GetLTP@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Public Declare PtrSafe Function GetLTPEQ Lib "tickora.dll" Alias "_GetLTPEQ@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Public Declare PtrSafe Function GetLTP2 Lib "tickora.dll" Alias "_GetLTP2@32" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef foTable As Long, _
     ByRef cmTable As Long, ByVal cmLayout As Long) As Long
Public Declare PtrSafe Function GetLtpLtqVtt Lib "tickora.dll" Alias "_GetLtpLtqVtt@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Public Declare PtrSafe Function GetMBP Lib "tickora.dll" Alias "_GetMBP@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef depthTable As Byte) As Long
Public Declare PtrSafe Function GetMBPEQ Lib "tickora.dll" Alias "_GetMBPEQ@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef depthTable As Byte) As Long
Public Declare PtrSafe Function GetBuySell Lib "tickora.dll" Alias "_GetBuySell@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Public Declare PtrSafe Function GetBuySellEQ Lib "tickora.dll" Alias "_GetBuySellEQ@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Public Declare PtrSafe Function GetIvAnalysis Lib "tickora.dll" Alias "_GetIvAnalysis@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Public Declare PtrSafe Function GetIvAnalysisEQ Lib "tickora.dll" Alias "_GetIvAnalysisEQ@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Public Declare PtrSafe Function GetTickerAndMarket Lib "tickora.dll" Alias "_GetTickerAndMarket@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef tickerImage As Byte) As Long
Public Declare PtrSafe Function GetTickerAndMarketNew Lib "tickora.dll" Alias "_GetTickerAndMarketNew@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved As Long, ByVal logSwitch As Long, ByRef tickerTable As Byte) As Long
Public Declare PtrSafe Function GetTickerAndMarketNewCD Lib "tickora.dll" Alias "_GetTickerAndMarketNewCD@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved As Long, ByVal logSwitch As Long, ByRef tickerTable As Byte) As Long
Public Declare PtrSafe Function GetTickerAndMarketNewCM Lib "tickora.dll" Alias "_GetTickerAndMarketNewCM@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved As Long, ByVal logSwitch As Long, ByRef tickerTable As Byte) As Long
Public Declare PtrSafe Function WriteTickerAndMarket Lib "tickora.dll" Alias "_WriteTickerAndMarket@12" _
    (ByVal reserved As Long, ByRef packet As Byte, ByRef scratch As Byte) As Long
Public Declare PtrSafe Function GetTrCodes Lib "tickora.dll" Alias "_GetTrCodes@12" _
    (ByVal reserved As Long, ByRef packet As Byte, ByRef scratch As Byte) As Long
Public Declare PtrSafe Function GetTrCodesNew Lib "tickora.dll" Alias "_GetTrCodesNew@16" _
    (ByVal reserved As Long, ByRef packet As Byte, ByRef scratch As Byte, ByRef codeText As Byte) As Long
Public Declare PtrSafe Function GetTrCodesLzo Lib "tickora.dll" Alias "_GetTrCodesLzo@8" _
    (ByRef packet As Byte, ByVal reserved As Long) As Long
Public Declare PtrSafe Function DumpSpotPrice Lib "tickora.dll" Alias "_DumpSpotPrice@12" _
    (ByVal spotPath As String, ByRef packet As Byte, ByVal reserved As Long) As Long
Public Declare PtrSafe Function ReadSpotPrice Lib "tickora.dll" Alias "_ReadSpotPrice@12" _
    (ByRef spotText As Byte, ByRef packet As Byte, ByVal reserved As Long) As Long
Public Declare PtrSafe Function TextAppendTest Lib "tickora.dll" Alias "_TextAppendTest@4" _
    (ByRef testText As Byte) As Long
#Else
Public Declare Function AddTwoNos Lib "tickora.dll" Alias "_AddTwoNos@4" (ByVal value As Long) As Long
Public Declare Function GetLTP Lib "tickora.dll" Alias "_GetLTP@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Public Declare Function GetLTPEQ Lib "tickora.dll" Alias "_GetLTPEQ@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Public Declare Function GetLTP2 Lib "tickora.dll" Alias "_GetLTP2@32" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef foTable As Long, _
     ByRef cmTable As Long, ByVal cmLayout As Long) As Long
Public Declare Function GetLtpLtqVtt Lib "tickora.dll" Alias "_GetLtpLtqVtt@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Public Declare Function GetMBP Lib "tickora.dll" Alias "_GetMBP@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef depthTable As Byte) As Long
Public Declare Function GetMBPEQ Lib "tickora.dll" Alias "_GetMBPEQ@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef depthTable As Byte) As Long
Public Declare Function GetBuySell Lib "tickora.dll" Alias "_GetBuySell@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Public Declare Function GetBuySellEQ Lib "tickora.dll" Alias "_GetBuySellEQ@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Public Declare Function GetIvAnalysis Lib "tickora.dll" Alias "_GetIvAnalysis@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Public Declare Function GetIvAnalysisEQ Lib "tickora.dll" Alias "_GetIvAnalysisEQ@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Public Declare Function GetTickerAndMarket Lib "tickora.dll" Alias "_GetTickerAndMarket@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef tickerImage As Byte) As Long
Public Declare Function GetTickerAndMarketNew Lib "tickora.dll" Alias "_GetTickerAndMarketNew@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved As Long, ByVal logSwitch As Long, ByRef tickerTable As Byte) As Long
Public Declare Function GetTickerAndMarketNewCD Lib "tickora.dll" Alias "_GetTickerAndMarketNewCD@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved As Long, ByVal logSwitch As Long, ByRef tickerTable As Byte) As Long
Public Declare Function GetTickerAndMarketNewCM Lib "tickora.dll" Alias "_GetTickerAndMarketNewCM@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved As Long, ByVal logSwitch As Long, ByRef tickerTable As Byte) As Long
Public Declare Function WriteTickerAndMarket Lib "tickora.dll" Alias "_WriteTickerAndMarket@12" _
    (ByVal reserved As Long, ByRef packet As Byte, ByRef scratch As Byte) As Long
Public Declare Function GetTrCodes Lib "tickora.dll" Alias "_GetTrCodes@12" _
    (ByVal reserved As Long, ByRef packet As Byte, ByRef scratch As Byte) As Long
Public Declare Function GetTrCodesNew Lib "tickora.dll" Alias "_GetTrCodesNew@16" _
    (ByVal reserved As Long, ByRef packet As Byte, ByRef scratch As Byte, ByRef codeText As Byte) As Long
Public Declare Function GetTrCodesLzo Lib "tickora.dll" Alias "_GetTrCodesLzo@8" _
    (ByRef packet As Byte, ByVal reserved As Long) As Long
Public Declare Function DumpSpotPrice Lib "tickora.dll" Alias "_DumpSpotPrice@12" _
    (ByVal spotPath As String, ByRef packet As Byte, ByVal reserved As Long) As Long
Public Declare Function ReadSpotPrice Lib "tickora.dll" Alias "_ReadSpotPrice@12" _
    (ByRef spotText As Byte, ByRef packet As Byte, ByVal reserved As Long) As Long
Public Declare Function TextAppendTest Lib "tickora.dll" Alias "_TextAppendTest@4" _
    (ByRef testText As Byte) As Long
#End If
' END GENERATED declares

' ---- What the __cdecl calls need ---------------------------------------------
#If VBA7 Then
Private Declare PtrSafe Function LoadLibraryA Lib "kernel32" (ByVal fileName As String) As LongPtr
Private Declare PtrSafe Function GetProcAddress Lib "kernel32" _
    (ByVal hModule As LongPtr, ByVal procName As String) As LongPtr
Private Declare PtrSafe Function DispCallFunc Lib "oleaut32" _
    (ByVal instance As LongPtr, ByVal address As LongPtr, ByVal callConv As Long, _
     ByVal returnType As Integer, ByVal count As Long, ByRef argTypes As Integer, _
     ByRef argPointers As LongPtr, ByRef result As Variant) As Long
Private Declare PtrSafe Sub CopyMemory Lib "kernel32" Alias "RtlMoveMemory" _
    (ByRef destination As Any, ByRef source As Any, ByVal length As LongPtr)
Private tickoraModule As LongPtr
#Else
Private Declare Function LoadLibraryA Lib "kernel32" (ByVal fileName As String) As Long
Private Declare Function GetProcAddress Lib "kernel32" _
    (ByVal hModule As Long, ByVal procName As String) As Long
Private Declare Function DispCallFunc Lib "oleaut32" _
    (ByVal instance As Long, ByVal address As Long, ByVal callConv As Long, _
     ByVal returnType As Integer, ByVal count As Long, ByRef argTypes As Integer, _
     ByRef argPointers As Long, ByRef result As Variant) As Long
Private Declare Sub CopyMemory Lib "kernel32" Alias "RtlMoveMemory" _
    (ByRef destination As Any, ByRef source As Any, ByVal length As Long)
Private tickoraModule As Long
#End If

' The names of the exports called through DispCallFunc that differ by width.
' BEGIN GENERATED names (scripts/generate_bindings.py)
#If Win64 Then
Private Const PROCESS_MBP As String = "?ProcessMBP@@YAHPEAD0HPEAUTKTABLE@@JF@Z"
Private Const PROCESS_MBP_CM As String = "?ProcessMBP_CM@@YAHPEAD0HPEAUTKTABLE@@JF@Z"
Private Const VT_POINTER As Integer = 20    ' VT_I8: an address is 64 bits
#Else
Private Const PROCESS_MBP As String = "?ProcessMBP@@YAHPAD0HPAUTKTABLE@@JF@Z"
Private Const PROCESS_MBP_CM As String = "?ProcessMBP_CM@@YAHPAD0HPAUTKTABLE@@JF@Z"
Private Const VT_POINTER As Integer = 3     ' VT_I4
#End If
' END GENERATED names
Private Const CC_CDECL As Long = 1          ' x64 has this one convention only
Private Const ERROR_MOD_NOT_FOUND As Long = 126
Private Const ERROR_BAD_EXE_FORMAT As Long = 193

' Loads tickora.dll, by default from the folder of the document this module
' is in (the workbook in Excel; see HostFolder), or from dllPath: a folder
' holding tickora.dll, a full path of the DLL, or a name the DLL search
' finds; the Declare statements above then use it. Stops the macro with one
' clear message when the file is missing or is the other width's.
#If VBA7 Then
Public Function TickoraLoad(Optional ByVal dllPath As String = "") As LongPtr
#Else
Public Function TickoraLoad(Optional ByVal dllPath As String = "") As Long
#End If
    Dim width As String
#If Win64 Then
    width = "win64"
#Else
    width = "win32"
#End If
    Dim folder As String
    If dllPath = "" Then
        folder = HostFolder()
        If folder = "" Then
            Err.Raise vbObjectError + 1, "Tickora", "no folder of this document to load " & _
                      "tickora.dll from (not saved yet, or a host the module does not know): " & _
                      "save it, or call TickoraLoad with the DLL's folder or path."
        End If
        dllPath = folder & "\tickora.dll"
    ElseIf LCase$(Right$(dllPath, 4)) <> ".dll" Then
        ' A folder: the DLL in it.
        If Right$(dllPath, 1) = "\" Then dllPath = Left$(dllPath, Len(dllPath) - 1)
        dllPath = dllPath & "\tickora.dll"
    End If
    tickoraModule = LoadLibraryA(dllPath)
    If tickoraModule = 0 Then
        Select Case Err.LastDllError
            Case ERROR_MOD_NOT_FOUND
                Err.Raise vbObjectError + 1, "Tickora", dllPath & " not found: copy tickora.dll from " & _
                          "the zip's " & width & " folder next to the workbook or document (and save it there)."
            Case ERROR_BAD_EXE_FORMAT
                Err.Raise vbObjectError + 1, "Tickora", dllPath & " is built for the other width: this " & _
                          "office needs the tickora.dll of the zip's " & width & " folder."
            Case Else
                Err.Raise vbObjectError + 1, "Tickora", "cannot load " & dllPath & " (error " & _
                          Err.LastDllError & ")"
        End Select
    End If
    TickoraLoad = tickoraModule
End Function

' The folder of the document whose macros are running, in whichever office
' application hosts them: the workbook (Excel), the document or template
' (Word), the database (Access), the active presentation (PowerPoint); ""
' when the host has none of these or the document was never saved. Each is
' asked for through a late-bound Object, so that the module compiles in
' every host (ThisWorkbook alone exists only in Excel).
Private Function HostFolder() As String
    Dim host As Object, folder As String, way As Integer
    Set host = Application
    On Error Resume Next
    For way = 1 To 4
        folder = ""
        Select Case way
            Case 1: folder = host.ThisWorkbook.Path
            Case 2: folder = host.MacroContainer.Path
            Case 3: folder = host.CurrentProject.Path
            Case 4: folder = host.ActivePresentation.Path
        End Select
        If Err.Number = 0 And folder <> "" Then Exit For
        Err.Clear
        folder = ""
    Next
    On Error GoTo 0
    HostFolder = folder
End Function

' Before the module's own first call of the DLL.
Private Sub EnsureLoaded()
    If tickoraModule = 0 Then TickoraLoad
End Sub

' Calls a __cdecl export: its 32-bit integer arguments as VT_I4, addresses
' (VarPtr(buf(0)), a LongPtr) as pointers; returnType vbLong or VT_POINTER.
' DispCallFunc removes the arguments after the call, as the C convention
' wants.
Private Function CallCdecl(ByVal exportName As String, ByVal returnType As Integer, _
                           ParamArray args() As Variant) As Variant
    Dim count As Long, i As Long, status As Long, result As Variant
#If VBA7 Then
    Dim address As LongPtr, argPointers() As LongPtr
#Else
    Dim address As Long, argPointers() As Long
#End If
    EnsureLoaded
    address = GetProcAddress(tickoraModule, exportName)
    If address = 0 Then Err.Raise vbObjectError + 2, "Tickora", "tickora.dll has no export " & exportName
    count = UBound(args) + 1
    Dim values() As Variant, argTypes() As Integer
    ReDim values(0 To count): ReDim argTypes(0 To count): ReDim argPointers(0 To count)
    For i = 0 To count - 1
        If VarType(args(i)) = VT_POINTER Then
            values(i) = args(i)
        Else
            values(i) = CLng(args(i))
        End If
        argTypes(i) = VarType(values(i))
        argPointers(i) = VarPtr(values(i))
    Next
    status = DispCallFunc(0, address, CC_CDECL, returnType, count, argTypes(0), argPointers(0), result)
    If status <> 0 Then Err.Raise status, "Tickora", "DispCallFunc failed for " & exportName
    CallCdecl = result
End Function

' Zero-terminated ANSI text of a String, for the exports that take text.
Private Function AnsiText(ByVal text As String) As Byte()
    AnsiText = StrConv(text & vbNullChar, vbFromUnicode)
End Function

' ---- __cdecl and C++ exports ------------------------------------------------------

' BEGIN GENERATED cdecl calls (scripts/generate_bindings.py)
Public Function fntickora() As Long
    fntickora = CallCdecl("?fntickora@@YAHXZ", vbLong)
End Function

' Debug lines print while the switch is on; it is on when the DLL is loaded.
Public Function setPrintDebug(ByVal value As Long) As Long
    setPrintDebug = CallCdecl("setPrintDebug", vbLong, value)
End Function

Public Function getVersion() As Long
    getVersion = CallCdecl("getVersion", vbLong)
End Function

' records: TICKORA_TKTABLE_CAPACITY bytes (or 214 x N + 2 for N records).
' Returns the decompressed size of the last block; the element count is
' the Integer at records(0).
Public Function ProcessMBP(packet() As Byte, scratch() As Byte, ByVal filterTrCode As Long, _
                           records() As Byte, ByVal printOnlyToken As Long, ByVal reserved As Integer) As Long
    ProcessMBP = CallCdecl(PROCESS_MBP, vbLong, VarPtr(packet(0)), VarPtr(scratch(0)), filterTrCode, _
                           VarPtr(records(0)), printOnlyToken, reserved)
End Function

Public Function ProcessMBP_CM(packet() As Byte, scratch() As Byte, ByVal filterTrCode As Long, _
                              records() As Byte, ByVal printOnlyToken As Long, ByVal reserved As Integer) As Long
    ProcessMBP_CM = CallCdecl(PROCESS_MBP_CM, vbLong, VarPtr(packet(0)), VarPtr(scratch(0)), filterTrCode, _
                              VarPtr(records(0)), printOnlyToken, reserved)
End Function

' packetBuffer: TICKORA_RECEIVE_BUFFER_BYTES. mode 1: the library's test
' packet, no network.
Public Function recvData(ByVal port As Long, ByVal group As String, packetBuffer() As Byte, _
                         ByVal mode As Long) As Long
    Dim groupText() As Byte
    groupText = AnsiText(group)
    recvData = CallCdecl("recvData", vbLong, port, VarPtr(groupText(0)), VarPtr(packetBuffer(0)), mode)
End Function

' Test mode: the address of the library's test packet (read it with
' CopyMemory); live mode: 0.
#If VBA7 Then
Public Function recvData2(ByVal port As Long, ByVal group As String, ByVal mode As Long) As LongPtr
#Else
Public Function recvData2(ByVal port As Long, ByVal group As String, ByVal mode As Long) As Long
#End If
    Dim groupText() As Byte
    groupText = AnsiText(group)
    recvData2 = CallCdecl("recvData2", VT_POINTER, port, VarPtr(groupText(0)), mode)
End Function

' records: at most 14 elements, 214 x 14 + 2 bytes.
Public Function RecvDataAndProcessMBP(ByVal port As Long, ByVal group As String, ByVal filterTrCode As Long, _
                                      records() As Byte, ByVal mode As Long, ByVal printOnlyToken As Long, _
                                      ByVal reserved As Integer) As Long
    Dim groupText() As Byte
    groupText = AnsiText(group)
    RecvDataAndProcessMBP = CallCdecl("RecvDataAndProcessMBP", vbLong, port, VarPtr(groupText(0)), _
                                      filterTrCode, VarPtr(records(0)), mode, printOnlyToken, reserved)
End Function
' END GENERATED cdecl calls

' ---- Reading what the library wrote -------------------------------------------

' The text before the first zero byte of a Byte array.
Public Function TickoraText(area() As Byte) As String
    Dim n As Long, raw() As Byte
    Do While n <= UBound(area)
        If area(n) = 0 Then Exit Do
        n = n + 1
    Loop
    If n = 0 Then Exit Function
    ReDim raw(0 To n - 1)
    CopyMemory raw(0), area(0), n
    TickoraText = StrConv(raw, vbUnicode)
End Function

' The 32-bit integer at byte `offset` of a Byte array (host byte order, not
' aligned).
Public Function TickoraLong(area() As Byte, ByVal offset As Long) As Long
    Dim value As Long
    CopyMemory value, area(offset), 4
    TickoraLong = value
End Function

' The 16-bit integer at byte `offset`.
Public Function TickoraInteger(area() As Byte, ByVal offset As Long) As Integer
    Dim value As Integer
    CopyMemory value, area(offset), 2
    TickoraInteger = value
End Function

' ---- Worksheet ranges ---------------------------------------------------------
' Arrays are indexed from 0. Each writes a heading row at target's top-left cell and one row per record
' below it, in one assignment, and returns the number of records.

Private Function NewScratch() As Byte()
    Dim scratch() As Byte
    ReDim scratch(0 To TICKORA_SCRATCH_CAPACITY - 1)
    NewScratch = scratch
End Function

Private Sub Headings(grid() As Variant, ByVal names As String)
    Dim parts() As String, c As Long
    parts = Split(names, ",")
    For c = 0 To UBound(parts)
        grid(0, c) = parts(c)
    Next
End Sub

' Token and LastTradedPrice of every F&O record of the matching messages.
Public Function FillLTP(ByVal target As Range, packet() As Byte, _
                        Optional ByVal filterTrCode As Long = TRCODE_MARKET_BY_PRICE) As Long
    Dim scratch() As Byte, table(0 To TICKORA_LTP_TABLE_ELEMENTS - 1) As Long, rowCount As Long, r As Long
    EnsureLoaded
    scratch = NewScratch()
    rowCount = GetLTP(packet(0), scratch(0), filterTrCode, 0, 0, table(0))
    Dim grid() As Variant
    ReDim grid(0 To rowCount, 0 To 1)
    Headings grid, "Token,LastTradedPrice"
    For r = 0 To rowCount - 1
        grid(r + 1, 0) = table(r)
        grid(r + 1, 1) = table(TICKORA_TABLE_ROWS + r)
    Next
    target.Cells(1, 1).Resize(rowCount + 1, 2).Value = grid
    FillLTP = rowCount
End Function

' GetMBP's depth table: ten value columns, the indicator, then quantity and
' price of the five best buy and the five best sell entries.
Public Function FillMBP(ByVal target As Range, packet() As Byte, _
                        Optional ByVal filterTrCode As Long = TRCODE_MARKET_BY_PRICE) As Long
    Dim scratch() As Byte, depth() As Byte, rowCount As Long, r As Long, c As Long, k As Long, names As String
    EnsureLoaded
    scratch = NewScratch()
    ReDim depth(0 To TICKORA_DEPTH_TABLE_BYTES - 1)
    rowCount = GetMBP(packet(0), scratch(0), filterTrCode, 0, 0, depth(0))
    Dim grid() As Variant
    ReDim grid(0 To rowCount, 0 To 30)
    names = "Token,VolumeTradedToday,LastTradedPrice,AuxLong1,LastTradeQuantity,AuxLong2," & _
            "ClosingPrice,OpenPrice,HighPrice,LowPrice,Indicator"
    For k = 0 To 9
        names = names & "," & IIf(k < 5, "Buy", "Sell") & "Quantity" & (k Mod 5 + 1) & _
                "," & IIf(k < 5, "Buy", "Sell") & "Price" & (k Mod 5 + 1)
    Next
    Headings grid, names
    For r = 0 To rowCount - 1
        For c = 0 To 9    ' element 30 x c + r
            grid(r + 1, c) = TickoraLong(depth, 4 * (TICKORA_TABLE_ROWS * c + r))
        Next
        grid(r + 1, 10) = depth(3600 + r)
        For k = 0 To 9    ' quantity at element 300 + 20 x r + k, price 10 on
            grid(r + 1, 11 + 2 * k) = TickoraLong(depth, 4 * (300 + 20 * r + k))
            grid(r + 1, 12 + 2 * k) = TickoraLong(depth, 4 * (310 + 20 * r + k))
        Next
    Next
    target.Cells(1, 1).Resize(rowCount + 1, 31).Value = grid
    FillMBP = rowCount
End Function

' Every field of every TKTABLE element ProcessMBP fills (F&O records; pass
' cmLayout True for ProcessMBP_CM).
Public Function FillProcessMBP(ByVal target As Range, packet() As Byte, _
                               Optional ByVal filterTrCode As Long = TRCODE_MARKET_BY_PRICE, _
                               Optional ByVal cmLayout As Boolean = False) As Long
    ' name:offset:width of each field of an element, in element order.
    Const FIELDS As String = "TrCode:2:2,Token:4:4,BookType:8:2,TradingStatus:10:2," & _
        "VolumeTradedToday:12:4,LastTradedPrice:16:4,Indicator:20:1,AuxLong1:22:4," & _
        "LastTradeQuantity:26:4,AuxLong2:30:4,AuxLong3:34:4,AuxShort1:38:2,AuxShort2:40:2," & _
        "AuxShort3:42:2,AuxLong4:44:4,AuxLong5:48:4,AuxLong6:52:4,AuxLong7:56:4"
    Const TAIL As String = "AuxShort4:180:2,AuxShort5:182:2,ClosingPrice:200:4,OpenPrice:204:4," & _
        "HighPrice:208:4,LowPrice:212:4"
    Dim list As String, k As Long
    list = FIELDS
    For k = 0 To 9
        list = list & ",Depth" & k & "Quantity:" & (60 + 12 * k) & ":4,Depth" & k & "Price:" & (64 + 12 * k) & _
               ":4,Depth" & k & "NumberOfOrders:" & (68 + 12 * k) & ":2,Depth" & k & "EntryFlag:" & (70 + 12 * k) & ":2"
    Next
    list = list & "," & TAIL

    Dim scratch() As Byte, records() As Byte, count As Long, e As Long, c As Long
    scratch = NewScratch()
    ReDim records(0 To TICKORA_TKTABLE_CAPACITY - 1)
    If cmLayout Then
        ProcessMBP_CM packet, scratch, filterTrCode, records, 0, 0
    Else
        ProcessMBP packet, scratch, filterTrCode, records, 0, 0
    End If
    count = TickoraInteger(records, 0)

    Dim fieldList() As String, parts() As String, grid() As Variant, at As Long
    fieldList = Split(list, ",")
    ReDim grid(0 To count, 0 To UBound(fieldList))
    For c = 0 To UBound(fieldList)
        parts = Split(fieldList(c), ":")
        grid(0, c) = parts(0)
        For e = 0 To count - 1
            at = TICKORA_TKTABLE_STRIDE * e + CLng(parts(1))
            Select Case CLng(parts(2))
                Case 1: grid(e + 1, c) = records(at)
                Case 2: grid(e + 1, c) = TickoraInteger(records, at)
                Case 4: grid(e + 1, c) = TickoraLong(records, at)
            End Select
        Next
    Next
    target.Cells(1, 1).Resize(count + 1, UBound(fieldList) + 1).Value = grid
    FillProcessMBP = count
End Function
