"""The exports of the profile libraries, as src/profiles/exports.txt lists
them (scripts/generate_bindings.py writes the block below from that file
and src/profiles/signatures.txt): each with its Linux symbol, its argument
types and result type, and its version in each profile ("yes", "older",
"stub"; absent: not exported). In a 64-bit Python
on Windows the symbols are the 64-bit DLL's names (WIN64_NAMES)."""

import ctypes
import sys

# BEGIN GENERATED exports (scripts/generate_bindings.py)
PROFILES = ("full", "capture", "capture-stub", "ticker-lite", "mbp-only", "minimal")

_i32, _i16, _p, _s = ctypes.c_int32, ctypes.c_int16, ctypes.c_void_p, ctypes.c_char_p
_READER = [_p, _p, _i32, _i32, _i32, _p]  # packet, scratch, filter, reserved x2, output


def _versions(text):
    return {p: v for p, v in zip(PROFILES, text.split()) if v != "-"}


# name: (linux symbol, argument types, result type, versions by profile)
EXPORTS = {
    "Ctickora()": ("_ZN8CtickoraC1Ev", [_p], None, _versions("yes yes yes yes yes yes")),
    "Ctickora::operator=": ("_ZN8CtickoraaSERKS_", [_p, _p], _p,
                            _versions("yes yes yes yes yes yes")),
    "fntickora": ("_Z9fntickorav", [], ctypes.c_int, _versions("yes yes yes yes yes yes")),
    "ntickora": ("ntickora", None, ctypes.c_int, _versions("yes yes yes yes yes yes")),
    "AddTwoNos": ("AddTwoNos", [_i32], _i32, _versions("yes yes yes yes yes yes")),
    "setPrintDebug": ("setPrintDebug", [_i32], _i32, _versions("yes yes yes yes yes yes")),
    "getVersion": ("getVersion", [], _i32, _versions("yes yes yes yes yes yes")),
    "ProcessMBP": ("_Z10ProcessMBPPcS_iP7TKTABLEis", [_p, _p, ctypes.c_int, _p, ctypes.c_int, _i16],
                   ctypes.c_int, _versions("yes yes yes yes yes yes")),
    "ProcessMBP_CM": ("_Z13ProcessMBP_CMPcS_iP7TKTABLEis",
                      [_p, _p, ctypes.c_int, _p, ctypes.c_int, _i16], ctypes.c_int,
                      _versions("yes yes yes yes yes yes")),
    "recvData": ("recvData", [_i32, _s, _p, _i32], _i32, _versions("yes yes yes yes yes yes")),
    "recvData2": ("recvData2", [_i32, _s, _i32], _p, _versions("yes yes yes yes yes yes")),
    "RecvDataAndProcessMBP": ("RecvDataAndProcessMBP", [_i32, _s, _i32, _p, _i32, _i32, _i16], _i32,
                              _versions("yes yes yes yes yes yes")),
    "GetLTP": ("GetLTP", _READER, _i32, _versions("yes yes yes yes yes yes")),
    "GetLTPEQ": ("GetLTPEQ", _READER, _i32, _versions("yes yes yes yes yes yes")),
    "GetLTP2": ("GetLTP2", _READER + [_p, _i32], _i32, _versions("yes yes yes yes yes yes")),
    "GetLtpLtqVtt": ("GetLtpLtqVtt", _READER, _i32, _versions("yes yes yes yes yes -")),
    "GetMBP": ("GetMBP", _READER, _i32, _versions("yes yes yes yes older -")),
    "GetMBPEQ": ("GetMBPEQ", _READER, _i32, _versions("yes yes yes yes older -")),
    "GetBuySell": ("GetBuySell", _READER, _i32, _versions("yes yes yes yes older older")),
    "GetBuySellEQ": ("GetBuySellEQ", _READER, _i32, _versions("yes yes yes yes older -")),
    "GetIvAnalysis": ("GetIvAnalysis", _READER, _i32, _versions("yes yes yes yes yes -")),
    "GetIvAnalysisEQ": ("GetIvAnalysisEQ", _READER, _i32, _versions("yes yes yes yes yes -")),
    "GetTickerAndMarket": ("GetTickerAndMarket", _READER, _i32, _versions("yes yes yes yes - -")),
    "GetTickerAndMarketNew": ("GetTickerAndMarketNew", _READER, _i32,
                              _versions("yes yes yes older - -")),
    "GetTickerAndMarketNewCD": ("GetTickerAndMarketNewCD", _READER, _i32,
                                _versions("yes yes yes older - -")),
    "GetTickerAndMarketNewCM": ("GetTickerAndMarketNewCM", _READER, _i32,
                                _versions("yes yes yes older - -")),
    "WriteTickerAndMarket": ("WriteTickerAndMarket", [_i32, _p, _p], _i32,
                             _versions("yes yes yes yes - -")),
    "GetTrCodes": ("GetTrCodes", [_i32, _p, _p], _i32, _versions("yes yes yes yes - -")),
    "GetTrCodesNew": ("GetTrCodesNew", [_i32, _p, _p, _p], _i32, _versions("yes yes yes yes - -")),
    "GetTrCodesLzo": ("GetTrCodesLzo", [_p, _i32], _i32, _versions("yes - - - - -")),
    "DumpSpotPrice": ("DumpSpotPrice", [_s, _p, _i32], _i32, _versions("yes - - - - -")),
    "ReadSpotPrice": ("ReadSpotPrice", [_p, _p, _i32], _i32, _versions("yes - - - - -")),
    "TextAppendTest": ("TextAppendTest", [_p], _i32, _versions("yes - - - - -")),
    "GetTrCodesWithoutLzo": ("GetTrCodesWithoutLzo", [_p, _i32], _i32, _versions("- yes stub - - -")),
}

# The names in the 64-bit Windows DLL: x64 has one calling convention, so
# the C exports keep their plain names; the C++ ones carry the decoration an
# x64 compiler gives them.
WIN64_NAMES = {
    "Ctickora()": "??0Ctickora@@QEAA@XZ",
    "Ctickora::operator=": "??4Ctickora@@QEAAAEAV0@AEBV0@@Z",
    "fntickora": "?fntickora@@YAHXZ",
    "ntickora": "?ntickora@@3HA",
    "ProcessMBP": "?ProcessMBP@@YAHPEAD0HPEAUTKTABLE@@JF@Z",
    "ProcessMBP_CM": "?ProcessMBP_CM@@YAHPEAD0HPEAUTKTABLE@@JF@Z",
}
WIN64_NAMES.update({name: row[0] for name, row in EXPORTS.items() if name not in WIN64_NAMES})
# END GENERATED exports

if sys.platform == "win32" and ctypes.sizeof(ctypes.c_void_p) == 8:
    EXPORTS = {name: (WIN64_NAMES[name],) + row[1:] for name, row in EXPORTS.items()}

# The Python method each export is called through (the export's own name
# where it is one Python allows).
METHODS = {"Ctickora()": "Ctickora", "Ctickora::operator=": "Ctickora_assign"}


def method_name(export):
    return METHODS.get(export, export)
