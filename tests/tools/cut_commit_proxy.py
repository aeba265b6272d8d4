#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 in front of a PostgreSQL server that breaks the
connection of every Nth COMMIT after the COMMIT reached the server and before
its answer comes back: the committing client cannot know whether its
transaction stands. Everything else passes unchanged.

    cut_commit_proxy.py SERVER_PORT EVERY_N     prints its own port, then runs

The client must not use TLS (sslmode=disable). Bounded: it ends after an
hour at the latest, or when its standard input closes."""
import socket
import struct
import sys
import threading
import time

server_port, every = int(sys.argv[1]), int(sys.argv[2])
lock = threading.Lock()
commits = [0]


def is_commit(message):
    text = message[5:].split(b"\0")[0].strip().upper()
    return message[:1] == b"Q" and (text == b"COMMIT" or text.startswith(b"COMMIT "))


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
            else:
                if len(buf) < 5:
                    break
                size = 1 + struct.unpack("!I", buf[1:5])[0]
                if len(buf) < size:
                    break
                message, buf = buf[:size], buf[size:]
                if is_commit(message):
                    with lock:
                        commits[0] += 1
                        if commits[0] % every == 0:
                            link["cut"] = True
                out += message
        server.sendall(out)


def server_to_client(client, server, link):
    while True:
        data = server.recv(65536)
        if not data:
            break
        if link.get("cut"):
            for s in (client, server):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            return
        client.sendall(data)


def pump(a, b, link, direction):
    try:
        direction(a, b, link)
    except OSError:
        pass
    finally:
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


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
