Attribute VB_Name = "TickoraHost"
' A tickora host in a spreadsheet macro (32-bit office): binds the DLL's
' exports by name, takes the library's test packet from recvData in test mode
' (no network) and prints what GetLTP and GetMBP read from it to the
' Immediate window: the host's lines of examples/expected_output.txt. The
' library's own console lines go to the process's standard output, which a
' spreadsheet application does not show.
'
' The declarations match the C# host's (examples/csharp/Host.cs) with the
' Windows export names.
Option Explicit

' Where the DLL is: a full path, or a name the DLL search finds. Loading it
' first with LoadLibraryA makes the Declare statements below use it.
Private Const DllPath As String = "tickora.dll"

' Readers: __stdcall, exported as _Name@N. Binary buffers are Byte arrays
' passed by reference to their first element, buf(0): a String argument would
' be converted between the macro's Unicode text and ANSI on the way in and
' out, which alters binary bytes and drops what the library wrote after a
' zero byte.
Private Declare Function GetLTP Lib "tickora.dll" Alias "_GetLTP@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef table As Long) As Long
Private Declare Function GetMBP Lib "tickora.dll" Alias "_GetMBP@24" _
    (ByRef packet As Byte, ByRef scratch As Byte, ByVal filterTrCode As Long, _
     ByVal reserved1 As Long, ByVal reserved2 As Long, ByRef depthTable As Byte) As Long

' getVersion is __cdecl but takes no arguments, so there is nothing on the
' stack to clean up and Declare can call it.
Private Declare Function getVersion Lib "tickora.dll" () As Long

' setPrintDebug and recvData are __cdecl with arguments: the caller removes
' them from the stack, which Declare (always __stdcall) does not do (error
' 49, "Bad DLL calling convention"). They are called through DispCallFunc.
Private Declare Function LoadLibraryA Lib "kernel32" (ByVal fileName As String) As Long
Private Declare Function GetProcAddress Lib "kernel32" _
    (ByVal hModule As Long, ByVal procName As String) As Long
Private Declare Function DispCallFunc Lib "oleaut32" _
    (ByVal instance As Long, ByVal address As Long, ByVal callConv As Long, _
     ByVal returnType As Integer, ByVal count As Long, ByRef argTypes As Integer, _
     ByRef argPointers As Long, ByRef result As Variant) As Long
Private Declare Sub CopyMemory Lib "kernel32" Alias "RtlMoveMemory" _
    (ByRef destination As Any, ByRef source As Any, ByVal length As Long)

Private Const CC_CDECL As Long = 1
Private Const PACKET_CAPACITY As Long = 10240    ' TICKORA_PACKET_CAPACITY = TICKORA_RECEIVE_BUFFER_BYTES
Private Const SCRATCH_CAPACITY As Long = 32767   ' TICKORA_SCRATCH_CAPACITY
Private Const LTP_TABLE_ELEMENTS As Long = 60    ' TICKORA_LTP_TABLE_ELEMENTS: 2 columns of 30 rows
Private Const DEPTH_TABLE_BYTES As Long = 3630   ' TICKORA_DEPTH_TABLE_BYTES
Private Const TABLE_ROWS As Long = 30            ' TICKORA_TABLE_ROWS
Private Const MBP_TRCODE As Long = 7208          ' market-by-price messages
Private Const PORT As Long = &HF4A1&             ' port and group are not used in test mode
Private Const GROUP As String = "239.1.2.3"
Private Const TEST_MODE As Long = 1

Private tickora As Long

' Calls a __cdecl export whose arguments and result are 32-bit integers
' (addresses included: VarPtr(buf(0))).
Private Function CallCdecl(ByVal exportName As String, ParamArray args() As Variant) As Long
    Dim address As Long, count As Long, i As Long, status As Long, result As Variant
    address = GetProcAddress(tickora, exportName)
    If address = 0 Then Err.Raise vbObjectError + 1, , "tickora.dll has no export " & exportName
    count = UBound(args) + 1
    Dim values() As Variant, argTypes() As Integer, argPointers() As Long
    ReDim values(0 To count - 1): ReDim argTypes(0 To count - 1): ReDim argPointers(0 To count - 1)
    For i = 0 To count - 1
        values(i) = CLng(args(i))
        argTypes(i) = vbLong
        argPointers(i) = VarPtr(values(i))
    Next
    status = DispCallFunc(0, address, CC_CDECL, vbLong, count, argTypes(0), argPointers(0), result)
    If status <> 0 Then Err.Raise status, , "DispCallFunc failed for " & exportName
    CallCdecl = result
End Function

' The 32-bit integer at byte 4 x e of a depth table.
Private Function Element(depth() As Byte, ByVal e As Long) As Long
    Dim value As Long
    CopyMemory value, depth(4 * e), 4
    Element = value
End Function

Public Sub TickoraHost()
    tickora = LoadLibraryA(DllPath)
    If tickora = 0 Then Err.Raise vbObjectError + 2, , "cannot load " & DllPath

    Dim version As Long
    version = getVersion()
    Debug.Print "tickora version " & version & " (0x" & Right$("0000000" & Hex$(version), 8) & ")"
    CallCdecl "setPrintDebug", 0    ' the debug lines are on at load: keep only the others

    Dim packet() As Byte, scratch() As Byte, groupText() As Byte, status As Long
    ReDim packet(0 To PACKET_CAPACITY - 1)
    ReDim scratch(0 To SCRATCH_CAPACITY - 1)
    groupText = StrConv(GROUP & vbNullChar, vbFromUnicode)    ' zero-terminated ANSI text
    status = CallCdecl("recvData", PORT, VarPtr(groupText(0)), VarPtr(packet(0)), TEST_MODE)
    Debug.Print "recvData returned " & status

    Dim table(0 To LTP_TABLE_ELEMENTS - 1) As Long, rowCount As Long, r As Long
    rowCount = GetLTP(packet(0), scratch(0), MBP_TRCODE, 0, 0, table(0))
    Debug.Print "GetLTP rows " & rowCount
    For r = 0 To rowCount - 1
        Debug.Print "row " & r & " token " & table(r) & " ltp " & table(TABLE_ROWS + r)
    Next

    Dim depth() As Byte, v(0 To 9) As Long, c As Long, k As Long, side As Long, rowText As String
    ReDim depth(0 To DEPTH_TABLE_BYTES - 1)
    rowCount = GetMBP(packet(0), scratch(0), MBP_TRCODE, 0, 0, depth(0))
    Debug.Print "GetMBP rows " & rowCount
    For r = 0 To rowCount - 1
        For c = 0 To 9
            v(c) = Element(depth, TABLE_ROWS * c + r)
        Next
        Debug.Print "row " & r & " token " & v(0) & " ltp " & v(2) & " ltq " & v(4) & _
            " volume " & v(1) & " open " & v(7) & " high " & v(8) & " low " & v(9) & _
            " close " & v(6) & " indicator " & depth(3600 + r)
        For side = 0 To 1
            rowText = "row " & r & IIf(side = 0, " buy", " sell")
            For k = 5 * side To 5 * side + 4
                rowText = rowText & " " & Element(depth, 300 + 20 * r + k) & "@" & _
                    Element(depth, 310 + 20 * r + k)
            Next
            Debug.Print rowText
        Next
    Next
End Sub
