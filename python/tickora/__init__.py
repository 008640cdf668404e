"""tickora: the exchange broadcast in Python, on the project's decoding
library. Captures into pandas DataFrames (read_capture), records received
live (listen), every export of a profile library typed (Library), many
captures on Dask (tickora.dask.read_captures)."""

from .capture import Capture, CaptureError, CutShortWarning, Faults, read_capture
from .library import Library, ProfileError
from .live import listen

__all__ = ["Capture", "CaptureError", "CutShortWarning", "Faults", "Library", "ProfileError",
           "listen", "read_capture"]
