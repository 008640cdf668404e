#!/usr/bin/env python3
"""A tickora host in Python: binds the library's exports by name with ctypes,
takes the library's test packet from recvData in test mode (no network) and
prints what GetLTP and GetMBP read from it.

    python3 examples/python/host.py [path/to/libtickora.so]

The library comes from the argument, else from $TICKORA_LIBRARY, else from
build/linux/full/libtickora.so in this repository. The C (examples/c) and C#
(examples/csharp) hosts make the same calls and print the same lines.
"""
import ctypes
import os
import struct
import sys

PACKET_CAPACITY = 10240     # TICKORA_PACKET_CAPACITY = TICKORA_RECEIVE_BUFFER_BYTES
SCRATCH_CAPACITY = 32767    # TICKORA_SCRATCH_CAPACITY
LTP_TABLE_ELEMENTS = 60     # TICKORA_LTP_TABLE_ELEMENTS: 2 columns of 30 rows
DEPTH_TABLE_BYTES = 3630    # TICKORA_DEPTH_TABLE_BYTES
ROWS = 30                   # TICKORA_TABLE_ROWS
MBP_TRCODE = 7208           # market-by-price messages
PORT, GROUP = 0xF4A1, b"239.1.2.3"  # not used in test mode
TEST_MODE = 1

here = os.path.dirname(os.path.abspath(__file__))
path = (sys.argv[1] if len(sys.argv) > 1 else os.environ.get("TICKORA_LIBRARY")
        or os.path.join(here, "..", "..", "build", "linux", "full", "libtickora.so"))
lib = ctypes.CDLL(path)

# Linux names are the plain ones. On Windows (32-bit Python) the readers are
# stdcall, bound from ctypes.WinDLL under "_GetLTP@24" and "_GetMBP@24".
i32, buf = ctypes.c_int32, ctypes.c_char_p
lib.getVersion.argtypes, lib.getVersion.restype = [], i32
lib.setPrintDebug.argtypes, lib.setPrintDebug.restype = [i32], i32
lib.recvData.argtypes, lib.recvData.restype = [i32, buf, buf, i32], i32
lib.GetLTP.argtypes = [buf, buf, i32, i32, i32, ctypes.POINTER(i32)]
lib.GetLTP.restype = i32
lib.GetMBP.argtypes = [buf, buf, i32, i32, i32, buf]
lib.GetMBP.restype = i32

# The library writes its console lines through the C runtime's stdout, which
# buffers apart from Python's: flush ours before each call and the C
# runtime's after it, so that the lines come out in the order they were made.
libc = ctypes.CDLL(None)  # on Windows: ctypes.cdll.msvcrt, the DLL's runtime


def call(function, *args):
    sys.stdout.flush()
    result = function(*args)
    libc.fflush(None)
    return result


version = lib.getVersion()
print("tickora version %d (0x%08X)" % (version, version))
call(lib.setPrintDebug, 0)  # the debug lines are on at load: keep only the others

packet = ctypes.create_string_buffer(PACKET_CAPACITY)
scratch = ctypes.create_string_buffer(SCRATCH_CAPACITY)
status = call(lib.recvData, PORT, GROUP, packet, TEST_MODE)
print()  # recvData's test-mode line ends without a line feed
print("recvData returned %d" % status)

table = (i32 * LTP_TABLE_ELEMENTS)()
rows = call(lib.GetLTP, packet, scratch, MBP_TRCODE, 0, 0, table)
print("GetLTP rows %d" % rows)
for r in range(rows):
    print("row %d token %d ltp %d" % (r, table[r], table[ROWS + r]))

depth = ctypes.create_string_buffer(DEPTH_TABLE_BYTES)


def element(e):  # the 32-bit integer at byte 4 x e, host byte order
    return struct.unpack_from("=i", depth, 4 * e)[0]


rows = call(lib.GetMBP, packet, scratch, MBP_TRCODE, 0, 0, depth)
print("GetMBP rows %d" % rows)
for r in range(rows):
    v = [element(ROWS * c + r) for c in range(10)]
    print("row %d token %d ltp %d ltq %d volume %d open %d high %d low %d close %d indicator %d"
          % (r, v[0], v[2], v[4], v[1], v[7], v[8], v[9], v[6], depth.raw[3600 + r]))
    for side, first in (("buy", 0), ("sell", 5)):
        entries = ["%d@%d" % (element(300 + 20 * r + k), element(310 + 20 * r + k))
                   for k in range(first, first + 5)]
        print("row %d %s %s" % (r, side, " ".join(entries)))
