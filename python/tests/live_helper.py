"""Inside a private network namespace (see test_live.py): replays a capture
with `tickora replay` into a multicast group on loopback while
tickora.listen receives it (in the layout given, else "auto"); prints the
records received as JSON lines.

    live_helper.py TOOL CAPTURE PACKETS [LAYOUT]"""
import json
import subprocess
import sys
import threading
import time

import tickora

tool, capture, packets = sys.argv[1], sys.argv[2], int(sys.argv[3])
layout = sys.argv[4] if len(sys.argv) > 4 else "auto"


def replay():
    time.sleep(1)  # listen has joined the group by then
    subprocess.run([tool, "replay", capture, "--group", "239.1.2.3", "--port", "62625",
                    "--rate", "500"], check=True, capture_output=True)


threading.Thread(target=replay, daemon=True).start()
for record in tickora.listen("239.1.2.3", 62625, layout=layout, count=packets, seconds=20):
    row = record._asdict()
    row["time"] = 0
    print(json.dumps(row))
