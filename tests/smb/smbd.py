"""A real SMB file server for the tests: Debian's smbd as a child process.

Each server lives in a folder of its own: a generated smb.conf, its lock,
state, cache, pid, private and log folders, the share's folder (share/,
exported as LINE), listening on a free port of 127.0.0.1 only. Its account
is the user who runs the tests, added to the server's own password database
with `smbpasswd -c smb.conf -a -s` (which needs no system service and no
change to /etc). smbd runs in the foreground in a process group of its own
(it makes one unless told --no-process-group), so that stopping it with
SIGTERM, or killing its whole group with SIGKILL, reaches the children that
serve each client and nothing of ours.

    server = Smbd(folder)         # settings= overrides the share's settings
    reason = server.start()       # None once the port accepts, else why not
    server.url                    # smb://user:password@127.0.0.1:PORT/LINE
    server.kill(); server.start() # a crash and a restart on the same port
    server.stop()

As a command:
    smbd.py check FOLDER          # exit 0 when a server starts here, 77 with the reason when not
    smbd.py serve FOLDER          # prints the address, serves until stdin closes; a line
                                  # "kill" on stdin kills it, "start" starts it again, each
                                  # answered by a line "ok" (or why not)
"""

import getpass
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import time

SKIP = 77
SHARE = "LINE"
START_TIMEOUT_S = 10

# What a line's share needs (docs/line.md says why, with the figures).
LINE_SETTINGS = {
    "oplocks": "no",
    "level2 oplocks": "no",
    "sync always": "yes",
    "strict sync": "yes",
    # Samba 4.17 on this kernel refuses every open that shares nothing with
    # it on (the kernel no longer has the flock modes it used).
    "kernel share modes": "no",
    "posix locking": "yes",
    "socket options": "SO_KEEPALIVE TCP_KEEPIDLE=5 TCP_KEEPINTVL=2 TCP_KEEPCNT=3",
}

# Of those, what smb.conf keeps for the whole server, not for one share.
GLOBAL_SETTINGS = {"socket options"}


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Smbd:
    def __init__(self, folder, settings=None, address="127.0.0.1", share=None, command_prefix=(),
                 interfaces=None):
        """share: the folder the share exports (folder/share by default); command_prefix: what
        runs smbd, such as ("ip", "netns", "exec", "srv") for a network namespace; interfaces:
        the addresses it listens on, the address of its url alone by default."""
        self.folder = os.path.abspath(folder)
        self.interfaces = interfaces or address
        self.command_prefix = list(command_prefix)
        self.address = address
        self.settings = dict(LINE_SETTINGS, **(settings or {}))
        self.user = getpass.getuser()
        self.password = secrets.token_hex(8)
        self.port = None
        self.process = None
        self.share = os.path.abspath(share) if share else os.path.join(self.folder, "share")
        self.conf = os.path.join(self.folder, "smb.conf")
        self.log = os.path.join(self.folder, "log", "smbd.out")

    @property
    def url(self):
        return "smb://%s:%s@%s:%d/%s" % (self.user, self.password, self.address, self.port, SHARE)

    def _write_conf(self):
        folders = {name: os.path.join(self.folder, name)
                   for name in ("lock", "state", "cache", "pid", "private", "log")}
        for path in list(folders.values()) + [self.share]:
            os.makedirs(path, exist_ok=True)
        globals_ = {
            "smb ports": str(self.port),
            "interfaces": self.interfaces,
            "bind interfaces only": "yes",
            "lock directory": folders["lock"],
            "state directory": folders["state"],
            "cache directory": folders["cache"],
            "pid directory": folders["pid"],
            "private dir": folders["private"],
            "ncalrpc dir": os.path.join(folders["lock"], "ncalrpc"),
            "log file": os.path.join(folders["log"], "log.%m"),
            "passdb backend": "tdbsam:" + os.path.join(folders["private"], "passdb.tdb"),
            "server role": "standalone server",
            "map to guest": "never",
            "load printers": "no",
            "printcap name": "/dev/null",
            "disable spoolss": "yes",
            "disable netbios": "yes",
            # Windows 98 and XP speak SMB1; the stations choose their dialect.
            "server min protocol": "NT1",
        }
        share = {"path": self.share, "read only": "no", "browseable": "yes"}
        for key, value in self.settings.items():
            (globals_ if key in GLOBAL_SETTINGS else share)[key] = value
        lines = ["[global]"] + ["  %s = %s" % item for item in globals_.items()]
        lines += ["[%s]" % SHARE] + ["  %s = %s" % item for item in share.items()]
        with open(self.conf, "w") as f:
            f.write("\n".join(lines) + "\n")

    def _add_account(self):
        result = subprocess.run(["smbpasswd", "-c", self.conf, "-a", "-s", self.user],
                                input="%s\n%s\n" % (self.password, self.password), text=True,
                                capture_output=True)
        if result.returncode != 0:
            return "smbpasswd could not add the account %s: %s" % (self.user, result.stderr.strip())
        return None

    def start(self):
        """Starts the server (again, on the same port and account); None, or why it cannot run."""
        if shutil.which("smbd") is None or shutil.which("smbpasswd") is None:
            return "smbd is not installed (Debian's samba package)"
        first = self.port is None
        if first:
            self.port = free_port()
        self._write_conf()
        if first:
            reason = self._add_account()
            if reason:
                return reason
        out = open(self.log, "ab")
        self.process = subprocess.Popen(self.command_prefix + ["smbd", "--foreground", "--debug-stdout", "-d", "1", "-s", self.conf],
                                        stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        out.close()
        deadline = time.monotonic() + START_TIMEOUT_S
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return "smbd ended at start with %d: %s" % (self.process.returncode, self._log_tail())
            if self._accepts():
                return None
            time.sleep(0.01)
        self.kill()
        return "smbd did not accept on %s:%d within %d s: %s" % (self.address, self.port, START_TIMEOUT_S,
                                                                self._log_tail())

    def _accepts(self):
        if self.command_prefix:
            probe = "import socket; socket.create_connection((%r, %d), timeout=0.2)" % (self.address, self.port)
            return subprocess.run(self.command_prefix + [sys.executable, "-c", probe],
                                  capture_output=True).returncode == 0
        try:
            with socket.create_connection((self.address, self.port), timeout=0.2):
                return True
        except OSError:
            return False

    def _log_tail(self):
        try:
            with open(self.log, errors="replace") as f:
                return " | ".join(f.read().strip().splitlines()[-3:])
        except OSError:
            return "no log"

    def _group(self):
        try:
            return os.getpgid(self.process.pid)
        except OSError:
            return None

    def stop(self):
        """SIGTERM, as a service manager stops it; the whole group if it lingers."""
        if self.process is None or self.process.poll() is not None:
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.kill()

    def kill(self):
        """A crash: the server and every child that serves a client die at once."""
        if self.process is None:
            return
        group = self._group()
        if group is not None and group != os.getpgrp():
            try:
                os.killpg(group, signal.SIGKILL)
            except OSError:
                pass
        else:
            self.process.kill()
        self.process.wait()


def main(argv):
    if len(argv) != 3 or argv[1] not in ("check", "serve"):
        print(__doc__)
        return 2
    os.makedirs(argv[2], exist_ok=True)
    server = Smbd(argv[2])
    reason = server.start()
    if reason:
        print("smbd: cannot run a server here: " + reason)
        return SKIP
    try:
        if argv[1] == "serve":
            print(server.url, flush=True)
            for line in sys.stdin:
                if line.strip() == "kill":
                    server.kill()
                    print("ok", flush=True)
                elif line.strip() == "start":
                    print(server.start() or "ok", flush=True)
        else:
            print("smbd: a server ran at %s" % server.url.split("@")[1])
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
