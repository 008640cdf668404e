"""tickora: the exchange broadcast in Python, on the project's decoding
library. Captures into pandas DataFrames (read_capture), a capture's
datagrams for the profile libraries' readers (packets), records received
live (listen), every export of a profile library typed (Library), many
captures on Dask (tickora.dask.read_captures).

Times are UTC. Prices travel as integers, in hundredths of the currency
unit in this broadcast, and stay so unless asked for currency units
(read_capture(..., prices="currency")).

__version__ is the libraries' version, what their getVersion returns."""

from ._native import library_version
from .capture import (Capture, CaptureError, CutShortWarning, Faults, LayoutWarning,
                      read_capture)
from .library import Library, ProfileError
from .live import ListenSummary, LiveBatch, listen, listen_batches
from .packets import Packet, packets

__version__ = library_version()

__all__ = ["Capture", "CaptureError", "CutShortWarning", "Faults", "LayoutWarning", "Library",
           "ListenSummary", "LiveBatch", "Packet", "ProfileError", "listen", "listen_batches",
           "packets", "read_capture"]
