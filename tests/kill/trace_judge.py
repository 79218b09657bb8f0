"""What reached a reader, judged from a session's trace alone.

A session's trace (``updater-sim --trace FILE``, ``updater.exe /trace FILE``)
is written call by call, each line once its call has returned, so the trace
of a session that was killed shows everything the tool had done to the
readers up to its last completed call. A firmware image on its way to a
reader carries the serial in its USB string descriptor (26 bytes: 0x1A,
0x03, then the 12 characters in UTF-16LE); once the request that carried the
image has completed, that reader holds the serial, whatever the tool did or
did not do afterwards.

The judge knows nothing of the tool's own files (SERIAL.TXT, SERIAL.RUN,
HISTORY.CSV): it looks only at what went to the readers.
"""

import json
import re

# The serial string descriptor inside an image, in the hex of the trace.
_DESCRIPTOR = re.compile(r"1a03((?:3[0-9]00|4[1-6]00){12})")


def _serials_in(hex_text):
    found = []
    for match in _DESCRIPTOR.finditer(hex_text):
        if match.start() % 2 == 0:
            chars = match.group(1)
            found.append("".join(chr(int(chars[i:i + 2], 16)) for i in range(0, len(chars), 4)))
    return found


def _outgoing(event):
    """The bytes a request sent: its own and those of the buffers it names."""
    texts = [event.get("in", "")]
    for buffer in event.get("buffers") or []:
        texts.append(buffer.get("in", ""))
    return [t for t in texts if isinstance(t, str)]


def _events(trace_path):
    """The trace's events, one dict per line; a line that is no JSON object
    (the last one cut short by the kill) is skipped."""
    with open(trace_path, "rb") as trace:
        for raw in trace:
            try:
                event = json.loads(raw)
            except ValueError:
                continue
            if isinstance(event, dict):
                yield event


def readers_reached(trace_path):
    """The serials that reached a reader in one session's trace.

    Returns a list of (reader, serial) pairs in the order they happened:
    `reader` counts the readers the session had in front of it (0 for the
    one plugged in at start, one more after each re-plug, which the trace
    shows as {"event": "replug"}), `serial` is the
    12 characters of a serial whose image transfer to that reader completed.
    A reader that took one serial several times (the program and the verify
    transfer, the retries) is listed once for it; a reader that took two
    serials is listed with both.

    A transfer has completed when its DeviceIoControl line is in the trace
    with a nonzero result, or, for ASPI, when the completion of its
    SendASPI32Command is in the trace with status 1 (done without error).
    A last line cut short by the kill is ignored. Raises OSError when the
    file cannot be read.
    """
    reached = []
    reader = 0
    pending_aspi = {}
    for event in _events(trace_path):
        if event.get("event") == "replug":
            reader += 1
            continue
        call = event.get("call")
        serials = []
        if call == "DeviceIoControl" and event.get("result"):
            for text in _outgoing(event):
                serials += _serials_in(text)
        elif call == "SendASPI32Command":
            carried = []
            for text in _outgoing(event):
                carried += _serials_in(text)
            if carried:
                pending_aspi[event.get("n")] = carried
        elif call == "ASPI completion" and event.get("status") == 1:
            serials = pending_aspi.pop(event.get("request"), [])
        for serial in serials:
            if (reader, serial) not in reached:
                reached.append((reader, serial))
    return reached


def drives_reached(trace_path):
    """The serials that reached each reader of a gang press, told apart by
    the drive its requests went to.

    The readers of a press run at once, each on the handle of its own drive
    ("\\\\.\\E:"), so a request's reader is the drive its handle was opened on.
    Returns (reader, serial) pairs in the order they happened, where `reader`
    is (the re-plugs seen so far, the drive's path); each pair once.
    """
    reached = []
    generation = 0
    drives = {}  # handle -> the drive's path
    for event in _events(trace_path):
        if event.get("event") == "replug":
            generation += 1
            continue
        call = event.get("call")
        if call == "CreateFileA" and not event.get("file") and isinstance(event.get("result"), int):
            drives[event["result"]] = event.get("path", "")
        elif call == "DeviceIoControl" and event.get("result"):
            reader = (generation, drives.get(event.get("handle"), "?"))
            for text in _outgoing(event):
                for serial in _serials_in(text):
                    if (reader, serial) not in reached:
                        reached.append((reader, serial))
    return reached
