#!/usr/bin/python3
"""What another local user gets from a run's screen and its servers, checked
from that user's side (run it as that user, its text on standard input:
runuser -u nobody -- /usr/bin/python3 - CHECK ARGS... < peer_checks.py).

    x11 NUMBER             the virtual screen :NUMBER answers a client
                           without its cookie with a refusal, on its socket
                           and on its abstract socket
    vnc PORT               the VNC server offers no way in without a
                           password (no security type None), and refuses a
                           wrong answer to its challenge
    web PORT ORIGIN [TOKEN]
                           the browser bridge refuses a WebSocket from a
                           page of ORIGIN, with TOKEN or with none
    web-accepts PORT TOKEN the bridge accepts a WebSocket with TOKEN from
                           a page of its own address (the run's user's
                           check that the refusals above are refusals)
    unreadable FILE...     none of the files can be opened
    unseen                 no process's command line holds any of the
                           texts of KESTRO_PEER_SECRETS (blank-separated;
                           given in the environment, which other users
                           cannot read, not on this command line)

Each refusal must be the server's own answer: a server that does not answer
fails the check. Prints a line per check; exit status 0 when every check
held, 1 if not.
"""

import base64
import os
import socket
import struct
import sys

BOUND_S = 30


def x11(number):
    held = True
    path = "/tmp/.X11-unix/X%s" % number
    for name, address in (("socket", path), ("abstract socket", "\0" + path)):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(BOUND_S)
            s.connect(address)
            # A connection setup in little-endian order, protocol 11.0,
            # with no authorization name or data.
            s.sendall(b"l\0" + struct.pack("<HHHH", 11, 0, 0, 0) + b"\0\0")
            answer = s.recv(1)
        if answer == b"\0":
            print("ok: the screen :%s refused a client without its cookie (%s)" % (number, name))
        else:
            print("FAIL: the screen :%s answered %r to a client without its cookie (%s)" % (number, answer, name))
            held = False
    return held


def receive(s, count):
    data = b""
    while len(data) < count:
        part = s.recv(count - len(data))
        if not part:
            raise ConnectionError("the server closed the connection after %d of %d bytes" % (len(data), count))
        data += part
    return data


def vnc(port):
    with socket.create_connection(("127.0.0.1", int(port)), timeout=BOUND_S) as s:
        version = receive(s, 12)
        if not version.startswith(b"RFB "):
            print("FAIL: port %s does not speak VNC: %r" % (port, version))
            return False
        s.sendall(b"RFB 003.008\n")
        count = receive(s, 1)[0]
        if count == 0:
            print("ok: the VNC server offered no security type at all")
            return True
        types = list(receive(s, count))
        if 1 in types:
            print("FAIL: the VNC server lets a viewer in without a password (security types %s)" % types)
            return False
        if 2 not in types:
            print("ok: the VNC server offers only security types %s" % types)
            return True
        s.sendall(b"\x02")
        receive(s, 16)
        s.sendall(bytes(16))
        result = struct.unpack(">I", receive(s, 4))[0]
    if result == 0:
        print("FAIL: the VNC server took a wrong answer to its password's challenge")
        return False
    print("ok: the VNC server asks for a password and refused a wrong one")
    return True


def web_answer(port, origin, token):
    """The bridge's answer to a WebSocket request: its status line, or
    None when it closed the connection without one."""
    path = "/websockify" + ("?token=" + token if token else "")
    key = base64.b64encode(os.urandom(16)).decode()
    request = ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: binary\r\n"
               "Origin: %s\r\n\r\n" % (path, port, key, origin))
    with socket.create_connection(("127.0.0.1", int(port)), timeout=BOUND_S) as s:
        s.sendall(request.encode())
        answer = b""
        while b"\r\n\r\n" not in answer:
            part = s.recv(4096)
            if not part:
                break
            answer += part
    return answer.split(b"\r\n", 1)[0].decode(errors="replace") if answer else None


def upgraded(status):
    return status is not None and status.split(" ")[1:2] == ["101"]


def web(port, origin, token=None):
    what = "a WebSocket from %s %s" % (origin, "with the token" if token else "without a token")
    status = web_answer(port, origin, token)
    if upgraded(status):
        print("FAIL: the bridge accepted %s (%s)" % (what, status))
        return False
    print("ok: the bridge refused %s (%s)" % (what, status or "closed without an answer"))
    return True


def web_accepts(port, token):
    origin = "http://127.0.0.1:%s" % port
    status = web_answer(port, origin, token)
    if not upgraded(status):
        print("FAIL: the bridge refused a WebSocket from its own page with the token (%s)" % status)
        return False
    print("ok: the bridge accepts a WebSocket from its own page with the token")
    return True


def unreadable(*files):
    held = True
    for name in files:
        try:
            with open(name, "rb"):
                pass
        except PermissionError:
            print("ok: %s cannot be opened" % name)
        except OSError as e:
            print("FAIL: %s: %s, not a refusal" % (name, e.strerror))
            held = False
        else:
            print("FAIL: %s can be opened" % name)
            held = False
    return held


def unseen():
    held = True
    texts = os.environ.get("KESTRO_PEER_SECRETS", "").split()
    if not texts:
        print("FAIL: no secrets given in KESTRO_PEER_SECRETS")
        return False
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                line = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        for text in texts:
            if text in line:
                print("FAIL: process %s shows a secret on its command line: %s" % (pid, line))
                held = False
    if held:
        print("ok: no command line holds the run's secrets")
    return held


CHECKS = {"x11": x11, "vnc": vnc, "web": web, "web-accepts": web_accepts, "unreadable": unreadable, "unseen": unseen}

if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in CHECKS:
        sys.exit(__doc__)
    try:
        held = CHECKS[sys.argv[1]](*sys.argv[2:])
    except (OSError, ConnectionError) as e:
        print("FAIL: %s %s: %s" % (sys.argv[1], " ".join(sys.argv[2:3]), e))
        held = False
    sys.exit(0 if held else 1)
