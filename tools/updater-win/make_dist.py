#!/usr/bin/env python3
"""Packs the release zip of the Windows program.

    make_dist.py OUT_DIR BUILD_VERSION_FILE UPDATER_EXE DEVICE_TXT SERIAL_TXT OPERATOR_TXT INSTALL_TXT

Writes OUT_DIR/updater-<build>.zip, <build> being the build's version
(BUILD_VERSION_FILE's line, e.g. 4.2.0+g1a2b3c4), and removes any other
updater-*.zip from OUT_DIR, so that the folder holds this build's package
only. The zip holds updater.exe, OPERATOR.TXT and INSTALL.TXT (their
"@BUILD@" replaced by the build's version), the sample DEVICE.TXT and
SERIAL.TXT in SAMPLES\\, and SHA256SUMS of the others. The samples are in a
folder of their own so that unzipping the package over a station's folder
never overwrites the station's counter or its update data. The text files
have CRLF line ends (Notepad on Windows 98 shows a file with bare line feeds
as one line; the tool reads either). Every entry has the same fixed date and
permissions and the entries come in a fixed order, so the same inputs give
the same bytes on every build.
"""
import glob
import hashlib
import os
import sys
import zipfile

# The earliest date a zip entry can carry.
FIXED_DATE = (1980, 1, 1, 0, 0, 0)
BUILD_MARK = b"@BUILD@"


def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def stamped(path, build):
    data = read(path)
    if BUILD_MARK not in data:
        sys.exit(f"make_dist: {path} has no {BUILD_MARK.decode()} for the build's version")
    return data.replace(BUILD_MARK, build.encode("ascii"))


def main(argv):
    if len(argv) != 8:
        sys.exit(__doc__)
    out_dir, version_file, exe, device, serial, operator, install = argv[1:]
    build = read(version_file).decode("ascii").strip()
    if not build:
        sys.exit(f"make_dist: {version_file} holds no version")

    files = [
        ("updater.exe", read(exe)),
        ("OPERATOR.TXT", crlf(stamped(operator, build))),
        ("INSTALL.TXT", crlf(stamped(install, build))),
        ("SAMPLES/DEVICE.TXT", crlf(read(device))),
        ("SAMPLES/SERIAL.TXT", crlf(read(serial))),
    ]
    # Windows' own separator in the list, as the operator's PC names the files.
    sums = "".join(f"{hashlib.sha256(data).hexdigest()}  {name.replace('/', chr(92))}\r\n" for name, data in files)
    files.append(("SHA256SUMS", sums.encode("ascii")))

    os.makedirs(out_dir, exist_ok=True)
    out = os.path.join(out_dir, f"updater-{build}.zip")
    for old in glob.glob(os.path.join(glob.escape(out_dir), "updater-*.zip")):
        if old != out:
            os.remove(old)
    with zipfile.ZipFile(out, "w") as z:
        for name, data in files:
            info = zipfile.ZipInfo(name, FIXED_DATE)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0  # MS-DOS: no Unix owner or mode bits
            info.external_attr = 0
            z.writestr(info, data, compresslevel=9)
    print(out)


if __name__ == "__main__":
    main(sys.argv)
