#!/usr/bin/env python3
"""The release zip as make_dist.py packs it, from the sample files:

    make_dist_test.py MAKE_DIST SOURCE_DIR

The zip is named by the build's version and holds the files in a fixed
order; every text file in it has CR LF line ends and no bare line feed, the
notes name the build, SHA256SUMS matches the entries, and a second packing
gives the same bytes. Unzipped over a working station's folder, it changes
none of the station's files, not even under Windows' case-blind names. An
older build's zip in the output folder is removed.
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import zipfile

BUILD = "4.2.0+g1a2b3c4"
ENTRIES = ["updater.exe", "OPERATOR.TXT", "INSTALL.TXT", "SAMPLES/DEVICE.TXT", "SAMPLES/SERIAL.TXT", "SHA256SUMS"]

# A station at work: its counter far past the sample's, its record, its own
# update data with the line's keys, its images and the program's own files.
STATION = {
    "SERIAL.TXT": b"0x1 0x2 0x3a7\r\n",
    "HISTORY.CSV": b"time,command,serial,outcome\r\n2024-11-23 10:00:00,ISP,000102000000003A6,PASS\r\n",
    "DEVICE.TXT": b'ISP_ROMCODE = "FC4.BIN";\r\nSerial_pool = "P:\\LINE";\r\nStation_name = "S01";\r\n',
    "FC4.BIN": b"\x02\x00rom",
    "FC4.adr": b"0x100\r\n",
    "SERIAL.LCK": b"",
    "UPDATER.LCK": b"",
    "Serial.run": b"000102000000003A7\r\n",
}


def tree(top):
    found = {}
    for folder, _, names in os.walk(top):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, top).replace(os.sep, "/")] = f.read()
    return found


def main(make_dist, source):
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, "updater.exe")
        with open(exe, "wb") as f:
            f.write(b"MZ\n\x00 not text\n")
        version = os.path.join(tmp, "build_version.txt")
        with open(version, "w") as f:
            f.write(BUILD + "\n")
        inputs = {
            "SAMPLES/DEVICE.TXT": os.path.join(source, "samples", "DEVICE.TXT"),
            "SAMPLES/SERIAL.TXT": os.path.join(source, "samples", "SERIAL.TXT"),
            "OPERATOR.TXT": os.path.join(source, "docs", "OPERATOR.TXT"),
            "INSTALL.TXT": os.path.join(source, "docs", "INSTALL.TXT"),
        }
        args = [inputs[n] for n in ("SAMPLES/DEVICE.TXT", "SAMPLES/SERIAL.TXT", "OPERATOR.TXT", "INSTALL.TXT")]
        zips = []
        for name in ("a", "b"):
            out = os.path.join(tmp, name)
            os.makedirs(out)
            with open(os.path.join(out, "updater-4.1.0+gffffff0.zip"), "wb") as f:
                f.write(b"an older build's package")
            subprocess.run([sys.executable, make_dist, out, version, exe] + args, check=True, stdout=subprocess.DEVNULL)
            if sorted(os.listdir(out)) != [f"updater-{BUILD}.zip"]:
                failures.append(f"the output folder holds {sorted(os.listdir(out))}")
            with open(os.path.join(out, f"updater-{BUILD}.zip"), "rb") as f:
                zips.append(f.read())
        if zips[0] != zips[1]:
            failures.append("two packings differ")
        package = os.path.join(tmp, "a", f"updater-{BUILD}.zip")
        with zipfile.ZipFile(package) as z:
            names = z.namelist()
            if names != ENTRIES:
                failures.append(f"entries {names}")
            for name in names[1:]:
                data = z.read(name)
                if data.replace(b"\r\n", b"").count(b"\n"):
                    failures.append(f"{name}: a line feed without its carriage return")
                if name in inputs:
                    with open(inputs[name], "rb") as f:
                        want = f.read().replace(b"@BUILD@", BUILD.encode())
                    if data.replace(b"\r\n", b"\n") != want:
                        failures.append(f"{name}: not the source file with CR LF line ends and the build")
            for name in ("OPERATOR.TXT", "INSTALL.TXT"):
                if BUILD.encode() not in z.read(name):
                    failures.append(f"{name} does not name the build")
            if z.read("updater.exe") != open(exe, "rb").read():
                failures.append("updater.exe: not the program byte for byte")
            sums = "".join(f"{hashlib.sha256(z.read(n)).hexdigest()}  {n.replace('/', chr(92))}\r\n"
                           for n in names[:-1])
            if z.read("SHA256SUMS").decode("ascii") != sums:
                failures.append("SHA256SUMS does not match the entries")

            # An upgrade: the package unzipped over a working station.
            station = os.path.join(tmp, "station")
            os.makedirs(station)
            for name, data in STATION.items():
                with open(os.path.join(station, name), "wb") as f:
                    f.write(data)
            blind = {name.lower() for name in STATION}
            for name in names:
                if name.lower() in blind:
                    failures.append(f"the package's {name} lands on the station's own file")
            z.extractall(station)
            after = tree(station)
            for name, data in STATION.items():
                if after.get(name) != data:
                    failures.append(f"the upgrade changed the station's {name}")
            if sorted(set(after) - set(STATION)) != sorted(set(names) - set(STATION)):
                failures.append(f"the upgrade added {sorted(set(after) - set(STATION))}")

        # No package from notes without the build's place.
        bare = os.path.join(tmp, "bare.txt")
        with open(bare, "wb") as f:
            f.write(b"notes without the build\n")
        refused = subprocess.run([sys.executable, make_dist, os.path.join(tmp, "c"), version, exe] + args[:2] +
                                 [bare, args[3]], capture_output=True, text=True)
        if refused.returncode == 0 or os.path.exists(os.path.join(tmp, "c", f"updater-{BUILD}.zip")):
            failures.append("packed notes that have no @BUILD@")
    for failure in failures:
        print("make_dist_test:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
