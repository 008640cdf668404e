Attribute VB_Name = "TickoraHost"
' A tickora host in a spreadsheet macro (32-bit or 64-bit office): takes the
' library's test packet from recvData in test mode (no network) and prints
' what GetLTP and GetMBP read from it to the Immediate window: the host's
' lines of examples/expected_output.txt. The library's own console lines go to the
' process's standard output, which a spreadsheet application does not show.
'
' Import bindings/vba/Tickora.bas as well: it declares the exports (the
' readers with Declare under the names of the office's width, the __cdecl
' ones called through DispCallFunc) and loads the DLL.
Option Explicit

' Where the DLL is: its folder, a full path, a name the DLL search finds, or
' "" for the folder of this document (the workbook's in Excel).
Private Const DllPath As String = ""
Private Const PORT As Long = &HF4A1&             ' port and group are not used in test mode
Private Const GROUP As String = "239.1.2.3"
Private Const TEST_MODE As Long = 1

Public Sub TickoraHost()
    TickoraLoad DllPath

    Dim version As Long
    version = getVersion()
    Debug.Print "tickora version " & version & " (0x" & Right$("0000000" & Hex$(version), 8) & ")"
    setPrintDebug 0    ' the debug lines are on at load: keep only the others

    Dim packet() As Byte, scratch() As Byte, status As Long
    ReDim packet(0 To TICKORA_PACKET_CAPACITY - 1)
    ReDim scratch(0 To TICKORA_SCRATCH_CAPACITY - 1)
    status = recvData(PORT, GROUP, packet, TEST_MODE)
    Debug.Print "recvData returned " & status

    Dim table(0 To TICKORA_LTP_TABLE_ELEMENTS - 1) As Long, rowCount As Long, r As Long
    rowCount = GetLTP(packet(0), scratch(0), TRCODE_MARKET_BY_PRICE, 0, 0, table(0))
    Debug.Print "GetLTP rows " & rowCount
    For r = 0 To rowCount - 1
        Debug.Print "row " & r & " token " & table(r) & " ltp " & table(TICKORA_TABLE_ROWS + r)
    Next

    ' Depth table: element e is the 32-bit integer at byte 4 x e.
    Dim depth() As Byte, v(0 To 9) As Long, c As Long, k As Long, side As Long, rowText As String
    ReDim depth(0 To TICKORA_DEPTH_TABLE_BYTES - 1)
    rowCount = GetMBP(packet(0), scratch(0), TRCODE_MARKET_BY_PRICE, 0, 0, depth(0))
    Debug.Print "GetMBP rows " & rowCount
    For r = 0 To rowCount - 1
        For c = 0 To 9
            v(c) = TickoraLong(depth, 4 * (TICKORA_TABLE_ROWS * c + r))
        Next
        Debug.Print "row " & r & " token " & v(0) & " ltp " & v(2) & " ltq " & v(4) & _
            " volume " & v(1) & " open " & v(7) & " high " & v(8) & " low " & v(9) & _
            " close " & v(6) & " indicator " & depth(3600 + r)
        For side = 0 To 1
            rowText = "row " & r & IIf(side = 0, " buy", " sell")
            For k = 5 * side To 5 * side + 4
                rowText = rowText & " " & TickoraLong(depth, 4 * (300 + 20 * r + k)) & "@" & _
                    TickoraLong(depth, 4 * (310 + 20 * r + k))
            Next
            Debug.Print rowText
        Next
    Next
End Sub
