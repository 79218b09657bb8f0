#!/usr/bin/env python3
"""The release zip as make_dist.py packs it, from the sample files:

    make_dist_test.py MAKE_DIST SOURCE_DIR

Every text file in it has CR LF line ends and no bare line feed, SHA256SUMS
matches the entries, and a second packing gives the same bytes.
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import zipfile


def main(make_dist, source):
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, "updater.exe")
        with open(exe, "wb") as f:
            f.write(b"MZ\n\x00 not text\n")
        args = [os.path.join(source, "samples", "DEVICE.TXT"), os.path.join(source, "samples", "SERIAL.TXT"),
                os.path.join(source, "docs", "OPERATOR.TXT")]
        zips = []
        for name in ("a.zip", "b.zip"):
            out = os.path.join(tmp, name)
            subprocess.run([sys.executable, make_dist, out, exe] + args, check=True)
            with open(out, "rb") as f:
                zips.append(f.read())
        failures = []
        if zips[0] != zips[1]:
            failures.append("two packings differ")
        with zipfile.ZipFile(os.path.join(tmp, "a.zip")) as z:
            names = z.namelist()
            if names != ["updater.exe", "DEVICE.TXT", "SERIAL.TXT", "OPERATOR.TXT", "SHA256SUMS"]:
                failures.append(f"entries {names}")
            sources = {"DEVICE.TXT": args[0], "SERIAL.TXT": args[1], "OPERATOR.TXT": args[2]}
            for name in ("DEVICE.TXT", "SERIAL.TXT", "OPERATOR.TXT", "SHA256SUMS"):
                data = z.read(name)
                if data.replace(b"\r\n", b"").count(b"\n"):
                    failures.append(f"{name}: a line feed without its carriage return")
                if name in sources:
                    with open(sources[name], "rb") as f:
                        if data.replace(b"\r\n", b"\n") != f.read():
                            failures.append(f"{name}: not the source file with CR LF line ends")
            if z.read("updater.exe") != open(exe, "rb").read():
                failures.append("updater.exe: not the program byte for byte")
            sums = "".join(f"{hashlib.sha256(z.read(n)).hexdigest()}  {n}\r\n" for n in names[:-1])
            if z.read("SHA256SUMS").decode("ascii") != sums:
                failures.append("SHA256SUMS does not match the entries")
        for failure in failures:
            print("make_dist_test:", failure)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
