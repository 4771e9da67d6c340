#!/usr/bin/env python3
"""make check-bbs: tolbek beside a real Linux packet BBS (the Debian package fbb).

Lays out a BBS tree in a fresh temporary directory (lower case, as the BBS
lower-cases its file names): its own fbb.conf with every path inside the tree,
no server lines, a file-forward port and a telnet port, a forward block and a
swapp line that send the messages to TOLBEK into the request file. The whole
check runs in a private network namespace, so the BBS's ports exist on its
own loopback (127.0.0.1) and nowhere else. It starts the daemon and checks the
chain:

  1. requests imported through the BBS's import file (mail.in) while our lock
     on it (mail.lck) is held stay there, and are imported once it is gone;
  2. the BBS does not export to the request file (tolbek.req) while our lock
     on it (tolbek.lck) is held, and exports every request once it is gone;
  3. tolbek waits for the BBS's lock and writes nothing while it stays;
  4. the event script of examples/fbb runs tolbek: every reply goes into
     mail.in, the BBS imports each one as a message whose text is
     byte-identical to the reply's body, with the header fields tolbek wrote
     (the bulletin id, the addressee cut to a call, the route as one word);
  5. the parts of a binary file read back from the BBS's message store rebuild
     the file with tolbek-decode, in both formats, and so do the parts that a
     user reads through the BBS's telnet port.

Every wait is bounded; the daemon is stopped by its process id at the end, also
on failure; nothing is written outside the temporary tree, which is removed.
Usage: check_bbs.py BUILD_DIR
"""

import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EVENT_SCRIPT = os.path.join(SOURCE, "examples", "fbb", "tolbek-event")
FBB_PACKAGE_CONFIG = "/etc/ax25/fbb"  # read only: the language files come from there

OUTER_LIMIT = 1200  # seconds for the whole check
POLL = 1.0
BBS_CYCLE = 75  # seconds in which the BBS surely looks at its import and export once
BBS_WAIT = 200  # seconds for something the BBS does at its next cycles
TELNET_PORT = 6300


class CheckFailed(Exception):
    pass


def say(text):
    print("check-bbs: " + text, flush=True)


def expect(condition, text):
    if not condition:
        raise CheckFailed(text)


def wait_for(what, test, limit=BBS_WAIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if test():
            return
        time.sleep(POLL)
    raise CheckFailed("waited %d s in vain: %s" % (limit, what))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def crlf(text):
    return text.replace("\n", "\r\n").encode("latin-1")


# ---- the BBS tree ---------------------------------------------------------

def lay_out_bbs(bbs):
    for d in ["config", "data/wp", "data/log", "data/sat", "data/oldmail", "fbbdos/yapp", "docs",
              "pg", "filter", "server", "tool", "out"]:
        os.makedirs(os.path.join(bbs, d), exist_ok=True)
    for i in range(10):
        os.makedirs(os.path.join(bbs, "mail", "mail%d" % i), exist_ok=True)
        os.makedirs(os.path.join(bbs, "binmail", "mail%d" % i), exist_ok=True)
    config = os.path.join(bbs, "config")
    shutil.copytree(os.path.join(FBB_PACKAGE_CONFIG, "lang"), os.path.join(config, "lang"))
    for name in ["langue.sys", "themes.sys"]:
        shutil.copy(os.path.join(FBB_PACKAGE_CONFIG, name), config)
    for name in ["cron.sys", "protect.sys", "reject.sys", "redist.sys"]:
        write(os.path.join(config, name), b"")
    write(os.path.join(config, "passwd.sys"), b"check-bbs generic password\n")
    # No server lines: the BBS's own file servers stay out of this.
    fbb_conf = """version = FBB7.0.11
callsign = N0BBS.#NY.USA.NOAM
ssid = 1
qraloc = FN20XX
city = Check
name = Op
sysop = N0OP
data = {b}/data
config = {b}/config
messages = {b}/mail
compressed = {b}/binmail
fbbdos = *,*,{b}/fbbdos,*,*,*,*,*
yapp = {b}/fbbdos/yapp
docs = {b}/docs
pg = {b}/pg
fdir = {b}/filter
sdir = {b}/server
tdir = {b}/tool
import = {b}/mail/mail.in
logs = OK
test = NO
fbbfwd = OK 160
fbbcomp = OK 3
askinfo = NO
mask = 3584
security = 0 4 59
warning = 0
housekeeping = 2
timeout = 10 20
maxdownload = 0 0
localtime = 0
beacon = 8
scroll = 1500 1500 1500
fwdheader = [$c] $$:$R
maxbids = 30000
lifetime = 30
zipcode = 00000
unprotoes = 500 5 P
""".format(b=bbs)
    write(os.path.join(config, "fbb.conf"), fbb_conf.encode())
    # TNC 0 is the file forward, TNC 1 the telnet port (0x189C = 6300), where
    # users the sysop has not registered log in read-only (R) and read their mail.
    write(os.path.join(config, "port.sys"), b"""# Ports TNCs
 1 2
#Com Interface Address Baud
 1   9         189C    0
#TNC NbCh Com MultCh Pacln Maxfr NbFwd MxBloc M/P-Fwd Mode Freq
 0   0    0   0      0     0     0     0      00/01   ----  File-fwd.
 1   4    1   0      250   2     1     10     00/01   TUYR  Telnet
""")
    write(os.path.join(config, "bbs.sys"), b"01 TOLBEK\n")
    forward = "A TOLBEK\n  P @\n  C {b}/out/tolbek.req\n  B TOLBEK\n  F TOLBEK\n-----\n"
    write(os.path.join(config, "forward.sys"), forward.format(b=bbs).encode())
    write(os.path.join(config, "swapp.sys"), b"> TOLBEK @TOLBEK\n")


class Process:
    """A process started by this check, ended by its id."""

    def __init__(self, args, cwd, env, stdin, log_path, log_limit=1 << 20):
        self.log_path = log_path
        self.popen = subprocess.Popen(args, cwd=cwd, env=env, stdin=stdin,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.text = b""
        self.limit = log_limit
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        with open(self.log_path, "wb") as log:
            while True:
                data = self.popen.stdout.read1(65536)
                if not data:
                    return
                if len(self.text) < self.limit:
                    self.text += data[: self.limit - len(self.text)]
                    log.write(data)
                    log.flush()

    def stop(self):
        if self.popen.poll() is None:
            os.kill(self.popen.pid, signal.SIGTERM)
            try:
                self.popen.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.kill(self.popen.pid, signal.SIGKILL)
                self.popen.wait(timeout=10)
        self.reader.join(timeout=10)


def initialise_bbs(bbs, env):
    """xfbbd -i asks Y/N for each data file it creates, and asks again without
    end once its input has ended: it gets one answer at a time, a bounded
    number of them, and is stopped once it has set everything up."""
    init = Process(["xfbbd", "-i", "-n"], bbs, env, subprocess.PIPE, os.path.join(bbs, "init.log"))

    def answer():
        try:
            for _ in range(80):
                if init.popen.poll() is not None or b"Starting multitasking" in init.text:
                    break
                init.popen.stdin.write(b"Y\n")
                init.popen.stdin.flush()
                time.sleep(0.3)
        except (BrokenPipeError, OSError):
            pass

    feeder = threading.Thread(target=answer, daemon=True)
    feeder.start()
    try:
        wait_for("the BBS set up its data files", lambda: b"Starting multitasking" in init.text, 90)
    finally:
        init.stop()
        feeder.join(timeout=10)
    expect(os.path.exists(os.path.join(bbs, "data", "dirmes.sys")), "no dirmes.sys after set-up")


# ---- the message store ----------------------------------------------------

RECORD = 222  # one record of dirmes.sys in this build


def cstr(data):
    return data.split(b"\0", 1)[0].decode("latin-1")


def messages(bbs):
    """The BBS's messages from dirmes.sys: number -> fields."""
    data = read(os.path.join(bbs, "data", "dirmes.sys"))
    expect(len(data) % RECORD == 0, "dirmes.sys is not made of %d-byte records" % RECORD)
    found = {}
    for at in range(RECORD, len(data), RECORD):
        r = data[at : at + RECORD]
        if r[0] == 0:
            continue
        number = struct.unpack_from("<q", r, 2)[0]
        found[number] = {
            "type": chr(r[0]),
            "route": cstr(r[33:74]),
            "from": cstr(r[74:81]),
            "to": cstr(r[81:88]),
            "bid": cstr(r[88:101]),
            "title": cstr(r[101:162]),
        }
    return found


def message_text(bbs, number):
    return read(os.path.join(bbs, "mail", "mail%d" % (number % 10), "m_%06d.mes" % number))


def split_replies(reply):
    """The messages of a reply file: (command line, title, text) each; the text
    is every line after the title up to the "/EX" line, line ends included."""
    lines = reply.split(b"\r\n")
    expect(lines[-1] == b"", "the reply file does not end in CR LF")
    out = []
    i = 0
    while i < len(lines) - 1:
        command, title = lines[i], lines[i + 1]
        expect(command[:3] in (b"SP ", b"SB "), "not a command line: %r" % command)
        j = i + 2
        while lines[j] != b"/EX":
            j += 1
        text = b"".join(line + b"\r\n" for line in lines[i + 2 : j])
        out.append((command.decode("latin-1"), title.decode("latin-1"), text))
        i = j + 1
    return out


# ---- the checks -----------------------------------------------------------

def telnet_banner():
    deadline = time.monotonic() + 30
    while True:
        try:
            with socket.create_connection(("127.0.0.1", TELNET_PORT), timeout=5) as s:
                seen = b""
                while b"Callsign" not in seen and time.monotonic() < deadline:
                    data = s.recv(4096)
                    if not data:
                        break
                    seen += data
                return seen
        except OSError:
            if time.monotonic() > deadline:
                raise CheckFailed("the BBS's telnet port does not answer on 127.0.0.1")
            time.sleep(POLL)


PROMPT = b"(H for help) >"


class TelnetUser:
    """A user logged in through the BBS's telnet port (read-only, unregistered)."""

    def __init__(self, call):
        self.sock = socket.create_connection(("127.0.0.1", TELNET_PORT), timeout=30)
        self.seen = b""
        self.until(b"Callsign", 0)
        self.send(call)
        self.until(b"(Y/N)", 0)
        self.send("Y")
        # A first contact asks for the name and more: empty answers go on.
        for _ in range(6):
            self.drain(2)
            if PROMPT in self.seen:
                break
            self.send("")
        expect(PROMPT in self.seen, "telnet: no prompt after the log-in: %r" % self.seen[-300:])

    def send(self, line):
        self.sock.sendall(line.encode() + b"\r")

    def receive(self, deadline):
        """Adds what comes before the deadline; False when nothing came."""
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        self.sock.settimeout(left)
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return False
        expect(data, "telnet: the BBS closed the connection")
        self.seen += data
        return True

    def drain(self, seconds):
        deadline = time.monotonic() + seconds
        while self.receive(deadline):
            pass

    def until(self, mark, start, limit=60):
        deadline = time.monotonic() + limit
        while mark not in self.seen[start:]:
            expect(self.receive(deadline) or time.monotonic() < deadline,
                   "telnet: no %r in %r" % (mark, self.seen[-300:]))

    def read_message(self, number):
        start = len(self.seen)
        self.send("R %d" % number)
        self.until(PROMPT, start)
        return self.seen[start:]

    def close(self):
        self.send("B")
        self.sock.close()


def station_config(requests, replies):
    return crlf("N0OP ;operator\n%s ;requests\n%s ;replies\ntext/ ;text area\nbin/ ;binary area\n"
                "20 ;part size\n300 ;max size\nN ;copy\n" % (requests, replies))


def lay_out_station(station, bbs):
    write(os.path.join(station, "TOLBEK.CNF"),
          station_config(os.path.join(bbs, "out", "tolbek.req"),
                         os.path.join(bbs, "mail", "mail.in")))
    write(os.path.join(station, "TOLBEK.HLP"), crlf("Ask with NAME|D or *.*|W.\n"))
    write(os.path.join(station, "text", "readme.txt"),
          crlf("Read me, please.\nA second line of the text.\n"))
    # A binary whose encodings hold no line that a BBS would cut.
    write(os.path.join(station, "bin", "prog.bin"), random.Random(7).randbytes(6000))


REQUESTS = [
    ("N0CALL", "README.TXT|D"),
    ("N0CALL", "PROG.BIN|1YD"),
    ("N0CALL", "PROG.BIN|2YD/C"),
    ("N0CALL", "README.TXT|D @ N0BBS NOW"),
    ("N0OP", "TEXT\\README.TXT|D $>ALL"),
    ("N0OP", "TEXT\\README.TXT|D >KA1XYZ-12"),
    ("N0CALL", "*.*|W"),
]


def run_event(station, root, build, extra):
    env = dict(os.environ)
    env.update({"TOLBEK_STATION": station, "TOLBEK_LOG": os.path.join(root, "tolbek.log"),
                "TOLBEK": os.path.join(build, "tolbek")})
    env.update(extra)
    return subprocess.run(["sh", EVENT_SCRIPT], env=env, timeout=120).returncode


def own_lock(path):
    return os.path.exists(path) and read(path).startswith(b"tolbek ")


def check(root, build):
    bbs = os.path.join(root, "bbs")
    station = os.path.join(root, "station")
    lay_out_bbs(bbs)
    lay_out_station(station, bbs)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin:/usr/sbin:/sbin"), "HOME": root,
           "FBBCONF": os.path.join(bbs, "config", "fbb.conf"), "LANG": "C"}
    mail_in = os.path.join(bbs, "mail", "mail.in")
    mail_lck = os.path.join(bbs, "mail", "mail.lck")
    request_file = os.path.join(bbs, "out", "tolbek.req")
    request_lck = os.path.join(bbs, "out", "tolbek.lck")

    say("setting up the BBS in " + bbs)
    initialise_bbs(bbs, env)
    daemon = Process(["xfbbd", "-n"], bbs, env, subprocess.DEVNULL, os.path.join(bbs, "daemon.log"))
    try:
        wait_for("the BBS running", lambda: b"xfbbd ready" in daemon.text, 60)
        say("the BBS runs as process %d" % daemon.popen.pid)
        banner = telnet_banner()
        expect(b"TELNET Access" in banner, "no telnet banner: %r" % banner)
        before = messages(bbs)

        # 1 and 2: our locks on the import file and the request file.
        holder = ("tolbek %d\n" % os.getpid()).encode()
        write(mail_lck, holder)
        write(request_lck, holder)
        requests = "".join("SP TOLBEK < %s\n%s\nPlease send it.\n/EX\n" % r for r in REQUESTS)
        write(mail_in, crlf(requests))
        say("requests in mail.in under mail.lck; waiting %d s" % BBS_CYCLE)
        time.sleep(BBS_CYCLE)
        expect(read(mail_in) == crlf(requests), "the BBS imported mail.in under our mail.lck")
        expect(messages(bbs) == before, "the BBS took messages in while mail.lck was held")
        os.unlink(mail_lck)
        wait_for("the requests imported", lambda: not os.path.exists(mail_in))
        imported = {n: m for n, m in messages(bbs).items() if n not in before}
        expect(len(imported) == len(REQUESTS), "imported %d requests, not %d" %
               (len(imported), len(REQUESTS)))
        expect(all(m["to"] == "TOLBEK" for m in imported.values()), "a request not to TOLBEK")
        say("requests imported; tolbek.lck held, waiting %d s" % BBS_CYCLE)
        time.sleep(BBS_CYCLE)
        expect(not os.path.exists(request_file), "the BBS exported under our tolbek.lck")
        os.unlink(request_lck)

        def exported():
            if not os.path.exists(request_file) or os.path.exists(request_lck):
                return False
            return read(request_file).count(b"SP TOLBEK") == len(REQUESTS)

        wait_for("the requests exported to tolbek.req", exported)
        exported_bytes = read(request_file)
        say("%d requests exported to tolbek.req" % len(REQUESTS))

        # 3: tolbek waits for the BBS's lock on the request file, and writes nothing.
        write(request_lck, b"")
        status = run_event(station, root, build, {"TOLBEK_LOCK_WAIT": "0"})
        expect(status == 3, "tolbek under the BBS's tolbek.lck: exit status %d, not 3" % status)
        expect(read(request_file) == exported_bytes, "tolbek changed tolbek.req under the BBS's lock")
        expect(not os.path.exists(mail_in), "tolbek wrote mail.in without the request file's lock")
        os.unlink(request_lck)

        # 4: the event script; a copy of the station answers the same requests
        # into a file of its own, which gives the replies' bytes.
        clock = {"TOLBEK_CLOCK": str(int(time.time())), "TOLBEK_DATE": time.strftime("%Y-%m-%d")}
        expected = os.path.join(root, "expected")
        shutil.copytree(station, expected)
        write(os.path.join(expected, "requests.req"), exported_bytes)
        write(os.path.join(expected, "TOLBEK.CNF"), station_config("requests.req", "replies.msg"))
        before = messages(bbs)
        status = run_event(station, root, build, clock)
        expect(status == 0, "the event script: exit status %d" % status)
        expect(not os.path.exists(request_file), "tolbek.req still there after the run")
        expect(not own_lock(request_lck) and not own_lock(mail_lck), "a lock of tolbek left behind")
        result = subprocess.run([os.path.join(build, "tolbek")], cwd=expected,
                                env=dict(os.environ, **clock), stdout=subprocess.PIPE, timeout=120)
        expect(result.returncode == 0, "tolbek on the copy: exit status %d" % result.returncode)
        expect(b"begins with" not in result.stdout, "an encoded line that a BBS cuts")
        replies = split_replies(read(os.path.join(expected, "replies.msg")))
        wait_for("the replies imported", lambda: not os.path.exists(mail_in))
        stored = sorted((n, m) for n, m in messages(bbs).items() if n not in before)
        expect(len(stored) == len(replies), "the BBS took %d of the %d replies" %
               (len(stored), len(replies)))
        bulletins = addressed = routed = 0
        for (number, m), (command, title, text) in zip(stored, replies):
            expect(m["title"] == title, "message %d has the title %r, not %r" %
                   (number, m["title"], title))
            expect(message_text(bbs, number) == text,
                   "message %d (%s) differs from its reply's body" % (number, title))
            if command.startswith("SB "):
                bid = command.rsplit("$", 1)[1]
                expect(m["type"] == "B" and m["bid"] == bid and m["to"] == "ALL",
                       "bulletin %d: %r for %r" % (number, m, command))
                bulletins += 1
            if command.startswith("SP KA1XYZ "):
                expect(m["to"] == "KA1XYZ", "message %d to %r" % (number, m["to"]))
                addressed += 1
            if command.startswith("SP N0CALL@N0BBS "):
                expect(m["to"] == "N0CALL", "message %d to %r" % (number, m["to"]))
                routed += 1
        expect((bulletins, addressed, routed) == (1, 1, 1),
               "mended headers seen: %d bulletin, %d addressee, %d route" %
               (bulletins, addressed, routed))
        say("%d replies imported, each text byte-identical; bulletin id, addressee and route taken"
            % len(replies))

        # 5: the parts read back from the message store rebuild the binary.
        original = read(os.path.join(station, "bin", "prog.bin"))
        for mark in [b"R95SPLIT", b"CODEX v1.12D SEQ"]:
            capture = b"".join(message_text(bbs, n) for (n, _), (_, _, text) in zip(stored, replies)
                               if mark in text)
            expect(capture, "no parts with %r" % mark)
            name = mark.split()[0].decode().lower()
            write(os.path.join(root, "capture-%s.txt" % name), capture)
            out = os.path.join(root, "received-" + name)
            decoded = subprocess.run([os.path.join(build, "tolbek-decode"), "-o", out,
                                      os.path.join(root, "capture-%s.txt" % name)], timeout=120)
            expect(decoded.returncode == 0, "tolbek-decode of the %s parts failed" % name)
            files = os.listdir(out)
            expect(len(files) == 1 and read(os.path.join(out, files[0])) == original,
                   "the %s parts do not rebuild PROG.BIN: %r" % (name, files))
        say("the parts from the message store rebuild PROG.BIN in both formats")

        user = TelnetUser("N0CALL")
        capture = b""
        for (number, _), (_, _, text) in zip(stored, replies):
            if b"R95SPLIT" in text:
                capture += user.read_message(number)
        user.close()
        write(os.path.join(root, "capture-telnet.txt"), capture)
        out = os.path.join(root, "received-telnet")
        decoded = subprocess.run([os.path.join(build, "tolbek-decode"), "-o", out,
                                  os.path.join(root, "capture-telnet.txt")], timeout=120)
        expect(decoded.returncode == 0, "tolbek-decode of the parts read by telnet failed")
        files = os.listdir(out)
        expect(len(files) == 1 and read(os.path.join(out, files[0])) == original,
               "the parts read by telnet do not rebuild PROG.BIN: %r" % files)
        say("the parts that N0CALL reads through the telnet port rebuild PROG.BIN")
    finally:
        daemon.stop()
        say("the BBS (process %d) stopped" % daemon.popen.pid)


def inner(build, root):
    ok = False
    try:
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True, timeout=30)
        check(root, build)
        ok = True
    except CheckFailed as e:
        say("FAILED: %s" % e)
        for log in ["bbs/daemon.log", "tolbek.log"]:
            path = os.path.join(root, log)
            if os.path.exists(path):
                say("--- %s (last lines)" % log)
                text = read(path).replace(b"\r", b"\n").decode("latin-1").splitlines()
                for line in [l for l in text if l.strip()][-25:]:
                    print("    " + line[:160])
    say("passed" if ok else "failed")
    return 0 if ok else 1


def main():
    if len(sys.argv) != 2:
        print(__doc__.splitlines()[-1])
        return 2
    build = os.path.abspath(sys.argv[1])
    if os.environ.get("TOLBEK_BBS_ROOT"):
        return inner(build, os.environ["TOLBEK_BBS_ROOT"])
    for tool in ["xfbbd", "unshare", "ip"]:
        if shutil.which(tool) is None:
            say("needs %s (sh .ci/deps installs it)" % tool)
            return 1
    # The BBS lower-cases the names of its files: the tree's path is lower case.
    base = os.environ.get("TMPDIR", "/tmp")
    if base != base.lower() or not os.path.isdir(base):
        base = "/tmp"
    root = tempfile.mkdtemp(prefix="tolbek-bbs-", dir=base)
    try:
        # A private network namespace: the BBS's ports are on its loopback only.
        child = subprocess.Popen(
            ["unshare", "--net", sys.executable, os.path.abspath(__file__), build],
            env=dict(os.environ, TOLBEK_BBS_ROOT=root), start_new_session=True)
        try:
            return child.wait(timeout=OUTER_LIMIT)
        except subprocess.TimeoutExpired:
            say("took more than %d s: stopped" % OUTER_LIMIT)
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
            return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
