#!/usr/bin/env python3
"""Packs the release zip of the Windows program.

    make_dist.py ZIP UPDATER_EXE DEVICE_TXT SERIAL_TXT OPERATOR_TXT

The zip holds updater.exe, the sample DEVICE.TXT and SERIAL.TXT and
OPERATOR.TXT, the three with CRLF line ends (Notepad on Windows 98 shows a
file with bare line feeds as one line; the tool reads either), and
SHA256SUMS of the four. Every entry has the same fixed date
and permissions and the entries come in a fixed order, so the same inputs
give the same bytes on every build.
"""
import hashlib
import sys
import zipfile

# The earliest date a zip entry can carry.
FIXED_DATE = (1980, 1, 1, 0, 0, 0)


def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def main(argv):
    if len(argv) != 6:
        sys.exit(__doc__)
    out, exe, device, serial, operator = argv[1:]

    def read(path):
        with open(path, "rb") as f:
            return f.read()

    files = [
        ("updater.exe", read(exe)),
        ("DEVICE.TXT", crlf(read(device))),
        ("SERIAL.TXT", crlf(read(serial))),
        ("OPERATOR.TXT", crlf(read(operator))),
    ]
    sums = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\r\n" for name, data in files)
    files.append(("SHA256SUMS", sums.encode("ascii")))

    with zipfile.ZipFile(out, "w") as z:
        for name, data in files:
            info = zipfile.ZipInfo(name, FIXED_DATE)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0  # MS-DOS: no Unix owner or mode bits
            info.external_attr = 0
            z.writestr(info, data, compresslevel=9)


if __name__ == "__main__":
    main(sys.argv)
