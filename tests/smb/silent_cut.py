"""What a station that dies holding the pool's lock costs the line, on a real SMB server.

The server (smbd) runs in a network namespace of the test's own making, the
dying station in a second one and the station that goes on (S01, the
updater-sim of the line test) in a third, each joined to the server's by a
veth pair. The dying station is an SMB client (smbclient) that holds
POOL.LCK open, as a station does mid-lease. Then it goes, in one of two ways:

  - killed with its network alive: its connection closes and the server lets
    the lock go at once;
  - silently, as a PC whose power is cut or whose cable is pulled: its
    address is taken away first, so that nothing it sends leaves it and
    nothing the server sends is answered (not even refused), and then it is
    killed. The server holds the lock until TCP keepalive gives the
    connection up. (Setting the link down instead is no silent cut: the
    server's end of the pair loses its carrier, and Linux does not count a
    keepalive probe it could not send, so it never gives up.)

Each way is tried on a server with the line's keepalive socket options and
on one without them; S01 meanwhile makes one-run sessions with blocks of
one, so that every run leases, and the time from the death to S01's next
PASS is what the line lost. The pool is judged as the line test judges it.
Exit 1 when a way that should free the lock does not within its limit;
77 when this machine cannot make network namespaces or start smbd.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "line"))
import line_test  # noqa: E402
import smbd  # noqa: E402

SERVER_NS, DYING_NS, STATION_NS = "upd-srv-%d", "upd-dying-%d", "upd-st-%d"
SERVER_TO_DYING, SERVER_TO_STATION = "10.213.1.1", "10.213.2.1"
DYING, STATION = "10.213.1.2", "10.213.2.2"
# With keepalive (idle 5 s, then 3 probes 2 s apart) the server gives a silent
# client up after about 11 s; the tool's wait is 10 s, so S01's second try at
# the latest gets the pool.
KEEPALIVE_LIMIT_S = 40
# Without it the server would wait for the default two hours: the test gives up here.
NO_KEEPALIVE_LIMIT_S = 30


def ip(*words, check=True):
    return subprocess.run(["ip"] + list(words), capture_output=True, text=True, check=check)


class Namespaces:
    def __init__(self):
        pid = os.getpid()
        self.server, self.dying, self.station = SERVER_NS % pid, DYING_NS % pid, STATION_NS % pid

    def make(self):
        """None, or why this machine cannot."""
        if shutil.which("ip") is None:
            return "no ip command (iproute2)"
        try:
            for name in (self.server, self.dying, self.station):
                ip("netns", "add", name)
                ip("-n", name, "link", "set", "lo", "up")
            pid = os.getpid()
            for peer, server_end, peer_end, tag in ((self.dying, SERVER_TO_DYING, DYING, "d"),
                                                    (self.station, SERVER_TO_STATION, STATION, "s")):
                outer, inner = "us%s%d" % (tag, pid % 100000), "up%s%d" % (tag, pid % 100000)
                ip("link", "add", outer, "type", "veth", "peer", "name", inner)
                ip("link", "set", outer, "netns", self.server)
                ip("link", "set", inner, "netns", peer)
                ip("-n", self.server, "addr", "add", server_end + "/24", "dev", outer)
                ip("-n", peer, "addr", "add", peer_end + "/24", "dev", inner)
                ip("-n", self.server, "link", "set", outer, "up")
                ip("-n", peer, "link", "set", inner, "up")
                if tag == "d":
                    self.dying_link = inner
        except subprocess.CalledProcessError as error:
            self.remove()
            return "cannot make network namespaces here: %s" % (error.stderr or "").strip()
        return None

    def remove(self):
        for name in (self.server, self.dying, self.station):
            ip("netns", "del", name, check=False)

    def run_in(self, name):
        return ["ip", "netns", "exec", name]


def hold_lock(spaces, server, protocol):
    """An SMB client in the dying station's namespace with POOL.LCK open."""
    command = spaces.run_in(spaces.dying) + [
        "smbclient", "//%s/%s" % (SERVER_TO_DYING, smbd.SHARE), "-p", str(server.port),
        "-U", "%s%%%s" % (server.user, server.password)]
    if protocol == "NT1":
        command += ["--option=client min protocol=NT1", "-m", "NT1"]
    holder = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, text=True)
    holder.stdin.write("open pool\\POOL.LCK\n")
    holder.stdin.flush()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        status = subprocess.run(["smbstatus", "-L", "-s", server.conf], capture_output=True, text=True)
        if "POOL.LCK" in status.stdout:
            return holder
        time.sleep(0.05)
    holder.kill()
    raise RuntimeError("the dying station did not get POOL.LCK open")


def first_pass_after(args, station, since, limit):
    """S01's one-run sessions until one passes; the seconds from `since`, or None past `limit`."""
    rng = random.Random(args.seed)
    before = line_test.passes_on_record(station["work"])
    while time.monotonic() - since < limit:
        line_test.session(args, station, rng, 1, None)
        if line_test.passes_on_record(station["work"]) > before:
            return time.monotonic() - since
    return None


def try_one(args, spaces, keepalive, silent):
    name = "%s-%s" % ("keepalive" if keepalive else "no-keepalive", "silent" if silent else "killed")
    out = os.path.join(os.path.abspath(args.out), name)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    settings = {} if keepalive else {"socket options": "TCP_NODELAY"}
    server = smbd.Smbd(os.path.join(out, "server"), settings=settings, address=SERVER_TO_STATION, share=out,
                       command_prefix=spaces.run_in(spaces.server),
                       interfaces="%s %s" % (SERVER_TO_DYING, SERVER_TO_STATION))
    reason = server.start()
    if reason:
        return name, None, "smbd cannot start: " + reason
    try:
        line = argparse.Namespace(**vars(args))
        line.out, line.stations, line.block, line.server, line.begin = out, 1, 1, server, time.monotonic()
        line.smb_protocol = args.smb_protocol
        # The cut holder keeps the lock until the server gives it up: a run
        # that waits out its 10 s meanwhile stops as held, which is the cost
        # of a dead holder this scenario measures.
        line.holder_may_die = True
        _, pool, stations = line_test.prepare_line(line)
        station = stations[0]
        station["prefix"] = spaces.run_in(spaces.station)
        if first_pass_after(line, station, time.monotonic(), 30) is None:
            return name, None, "S01 did not pass before the cut"
        holder = hold_lock(spaces, server, args.smb_protocol)
        if silent:
            ip("-n", spaces.dying, "addr", "flush", "dev", spaces.dying_link)
        holder.kill()
        holder.wait()
        died = time.monotonic()
        limit = KEEPALIVE_LIMIT_S if keepalive or not silent else NO_KEEPALIVE_LIMIT_S
        lost = first_pass_after(line, station, died, limit)
        problems = line_test.judge(line, stations, pool)[0]
        return name, lost, "; ".join(problems) if problems else None
    finally:
        server.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--updater", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--images", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--smb-protocol", default="SMB3", choices=("NT1", "SMB2", "SMB3"))
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    args.updater = os.path.abspath(args.updater)
    args.pace, args.runs, args.virtual_clock = 1.0, 1, False
    failed = False
    for keepalive, silent in ((True, False), (True, True), (False, True)):
        spaces = Namespaces()
        reason = spaces.make()
        if reason:
            print("silent cut: skipped, " + reason)
            return smbd.SKIP
        try:
            name, lost, problem = try_one(args, spaces, keepalive, silent)
        finally:
            spaces.remove()
        if lost is None:
            limit = KEEPALIVE_LIMIT_S if keepalive or not silent else NO_KEEPALIVE_LIMIT_S
            print("silent cut: %s (%s): the pool still held after %d s" % (name, args.smb_protocol, limit))
            failed = failed or keepalive
        else:
            print("silent cut: %s (%s): S01 passed again %.1f s after the holder died"
                  % (name, args.smb_protocol, lost))
        if problem:
            print("silent cut: %s: %s" % (name, problem))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
