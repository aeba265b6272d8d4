#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 in front of a PostgreSQL server that does to every
Nth COMMIT what real networks and servers do, taking the faults in turn:

  cut    the COMMIT reaches the server, its answer is dropped, both sides cut
  late   the client is cut at its COMMIT; the COMMIT reaches the server
         100-700 ms later (a congested link, a draining load balancer)
  never  the client is cut at its COMMIT, which never reaches the server; the
         server's side stays open with the transaction until the server ends it
  hold   the COMMIT reaches the server; its answer never comes back, while the
         connection stays up (a hung server), until the client gives up

    cut_commit_proxy.py SERVER_PORT EVERY_N [FAULTS]   prints its own port, then runs

FAULTS is a comma-separated list of the above (default "cut"). Everything else
passes unchanged. The client must not use TLS (sslmode=disable). Bounded: it
ends after an hour at the latest, or when its standard input closes. It
prints a line "fired FAULT" to standard error each time a fault fires."""
import random
import socket
import struct
import sys
import threading
import time

server_port, every = int(sys.argv[1]), int(sys.argv[2])
faults = (sys.argv[3] if len(sys.argv) > 3 else "cut").split(",")
for fault in faults:
    if fault not in ("cut", "late", "never", "hold"):
        sys.exit(f"unknown fault {fault}")
lock = threading.Lock()
commits = [0]
fired = {fault: 0 for fault in faults}


def statement_of(message):
    kind, body = message[:1], message[5:]
    if kind == b"P":   # a parse message names its prepared statement first
        body = body.split(b"\0", 1)[-1]
    elif kind != b"Q":
        return None
    return body.split(b"\0")[0].strip().upper()


def is_commit(message):
    text = statement_of(message)
    return text is not None and (text in (b"COMMIT", b"END") or text.startswith(b"COMMIT ")
                                 or text.startswith(b"COMMIT;"))


def close(sock, how=socket.SHUT_RDWR):
    try:
        sock.shutdown(how)
    except OSError:
        pass


def take_fault():
    with lock:
        commits[0] += 1
        if commits[0] % every:
            return None
        fault = faults[(commits[0] // every - 1) % len(faults)]
        fired[fault] += 1
        print(f"fired {fault}", file=sys.stderr, flush=True)
        return fault


def client_to_server(client, server, link):
    buf = b""
    started = False
    while True:
        data = client.recv(65536)
        if not data:
            break
        buf += data
        out = b""
        while True:
            if not started:
                if len(buf) < 8:
                    break
                size = struct.unpack("!I", buf[:4])[0]
                if len(buf) < size:
                    break
                if struct.unpack("!I", buf[4:8])[0] == 196608:
                    started = True
                out += buf[:size]
                buf = buf[size:]
                continue
            if len(buf) < 5:
                break
            size = 1 + struct.unpack("!I", buf[1:5])[0]
            if len(buf) < size:
                break
            message, buf = buf[:size], buf[size:]
            fault = take_fault() if is_commit(message) else None
            if fault in ("late", "never"):
                server.sendall(out)
                # The COMMIT and what came with it (the rest of a pipeline,
                # its sync) arrive late together, or never.
                late = message + buf
                link["client_cut"] = True
                close(client)
                if fault == "late":
                    link["drop"] = True
                    delay = random.uniform(0.1, 0.7)
                    threading.Timer(delay, lambda: deliver(server, late)).start()
                return
            if fault == "cut":
                link["drop"] = True
            elif fault == "hold":
                link["hold"] = True
            out += message
        server.sendall(out)


def deliver(server, message):
    try:
        server.sendall(message)
    except OSError:
        pass


def server_to_client(client, server, link):
    while True:
        data = server.recv(65536)
        if not data:
            break
        if link.get("hold"):
            continue   # held for ever; the connection stays up
        if link.get("drop"):
            close(client)
            close(server)
            return
        client.sendall(data)


def pump(a, b, link, direction):
    try:
        direction(a, b, link)
    except OSError:
        pass
    finally:
        # A client cut off on purpose leaves the server's side to the fault:
        # it ends when the server ends it (or with the late COMMIT's answer).
        if link.get("client_cut") and direction is client_to_server:
            return
        close(a)
        close(b)


def main():
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print(listener.getsockname()[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), listener.close()), daemon=True).start()
    deadline = time.time() + 3600
    listener.settimeout(1.0)
    while time.time() < deadline:
        try:
            client, _ = listener.accept()
        except socket.timeout:
            continue
        except OSError:
            break
        server = socket.create_connection(("127.0.0.1", server_port))
        link = {}
        threading.Thread(target=pump, args=(client, server, link, client_to_server), daemon=True).start()
        threading.Thread(target=pump, args=(client, server, link, server_to_client), daemon=True).start()


main()
