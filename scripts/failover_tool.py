#!/usr/bin/env python3
"""Helpers of scripts/failover-hosts.sh, run inside the test's network
namespaces: the cluster's state as its Patroni members report it, a keyed
insert workload that journals which COMMITs were acknowledged, a probe that
tries to write on a primary cut off from the others, and the checks and
figures of both afterwards.

    failover_tool.py state API...                      one line: leader, sync standby, members
    failover_tool.py wait-healthy --members N API...   until a leader with a streaming sync standby
    failover_tool.py wait-leader --not NAME API...     until another member leads; prints it
    failover_tool.py workload DSN JOURNAL STOPFILE [--clients N]
    failover_tool.py probe DSN JOURNAL                 one keyed write; journals what it was told
    failover_tool.py check DSN EVENTS JOURNAL...       the workload's journals against the rows

API is NAME=HOST:PORT: a member's name and the address of its REST API. Every wait is bounded (--timeout).
Journals are text, one event a line, flushed before the next database call.
"""

import argparse
import json
import os
import statistics
import sys
import threading
import time
import urllib.error
import urllib.request
import uuid


def now_ms():
    return int(time.time() * 1000)


# ---------------------------------------------------------------- cluster state

def member_status(api, timeout=1.5):
    """The member's own view (GET /patroni), or None when it does not answer."""
    try:
        with urllib.request.urlopen("http://%s/patroni" % api, timeout=timeout) as reply:
            return json.loads(reply.read().decode())
    except (urllib.error.URLError, OSError, ValueError):
        return None


def members(apis):
    """[(name, host:port)] of NAME=HOST:PORT arguments."""
    return [tuple(a.split("=", 1)) for a in apis]


def is_leader(status):
    return status is not None and status.get("role") in ("master", "primary") and status.get("state") == "running"


def cluster_view(apis):
    """(leader, sync standbys, streaming replicas, answers) from every member's own words."""
    leader, sync, streaming, seen = None, [], [], {}
    leaders = []
    for name, api in members(apis):
        status = member_status(api)
        if status is None:
            continue
        seen[name] = status
        if is_leader(status):
            leaders.append(name)
    # Two members that both run as primary (an old one not yet demoted) are
    # no healthy cluster.
    if len(leaders) == 1:
        leader = leaders[0]
    if leader:
        for _, api in members(apis):
            try:
                with urllib.request.urlopen("http://%s/cluster" % api, timeout=1.5) as reply:
                    listed = json.loads(reply.read().decode()).get("members", [])
            except (urllib.error.URLError, OSError, ValueError):
                continue
            for m in listed:
                if m.get("role") == "sync_standby" and m.get("state") in ("streaming", "running"):
                    sync.append(m["name"])
                if m.get("role") in ("replica", "sync_standby") and m.get("state") in ("streaming", "running"):
                    streaming.append(m["name"])
            break
    return leader, sync, streaming, seen


def streaming_from_primary(apis, leader):
    """Names of the standbys the leader's own server sees streaming (pg_stat_replication via /patroni)."""
    for name, api in members(apis):
        if name == leader:
            status = member_status(api)
            return [r.get("application_name") for r in (status or {}).get("replication", [])
                    if r.get("state") == "streaming"]
    return []


def cmd_state(args):
    leader, sync, streaming, seen = cluster_view(args.apis)
    print("leader=%s sync=%s streaming=%s answering=%s" % (
        leader or "-", ",".join(sync) or "-", ",".join(streaming) or "-", ",".join(sorted(seen)) or "-"))
    return 0


def cmd_wait_healthy(args):
    deadline = time.time() + args.timeout
    while time.time() < deadline:
        leader, sync, streaming, seen = cluster_view(args.apis)
        if leader and sync and len(seen) >= args.members:
            # The leader's server itself must see every standby streaming, so
            # that a COMMIT acknowledged from here on is on a second machine.
            on_primary = streaming_from_primary(args.apis, leader)
            if len(on_primary) >= args.members - 1 and all(s in on_primary for s in sync):
                print(leader)
                return 0
        time.sleep(0.25)
    leader, sync, streaming, seen = cluster_view(args.apis)
    print("not healthy after %d s: leader=%s sync=%s streaming=%s answering=%s" % (
        args.timeout, leader, sync, streaming, sorted(seen)), file=sys.stderr)
    return 1


def cmd_wait_leader(args):
    deadline = time.time() + args.timeout
    while time.time() < deadline:
        for name, api in members(args.apis):
            if name != args.not_name and is_leader(member_status(api, timeout=1.0)):
                print("%s %d" % (name, now_ms()))
                return 0
        time.sleep(0.1)
    print("no leader other than %s after %d s" % (args.not_name, args.timeout), file=sys.stderr)
    return 1


# ---------------------------------------------------------------- journals

class Journal:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.file = open(path, "a", buffering=1)

    def line(self, *fields):
        with self.lock:
            self.file.write(" ".join(str(f) for f in fields) + "\n")
            self.file.flush()
            os.fsync(self.file.fileno())


def read_journal(path):
    with open(path) as f:
        for line in f:
            parts = line.split()
            if parts and line.endswith("\n"):
                yield parts


# ---------------------------------------------------------------- the workload

SCHEMA = """CREATE TABLE IF NOT EXISTS failover_probe (
    key uuid PRIMARY KEY, client text NOT NULL, seq bigint NOT NULL,
    at timestamptz NOT NULL DEFAULT now())"""


def connect(dsn):
    import psycopg2
    return psycopg2.connect(dsn)


def cmd_workload(args):
    """Clients that insert keyed rows, each COMMIT journalled as sent and as
    answered: "ack" (told committed), "fail" (the error came before the COMMIT
    was sent: nothing can have been written), "doubt" (the COMMIT went out
    and no answer came)."""
    import psycopg2
    journal = Journal(args.journal)
    for attempt in range(40):
        try:
            c = connect(args.dsn)
            c.autocommit = True
            c.cursor().execute(SCHEMA)
            c.close()
            break
        except psycopg2.Error:
            time.sleep(0.5)
    else:
        print("workload: cannot make the table", file=sys.stderr)
        return 1

    def client(number):
        seq = 0
        conn = None
        while not os.path.exists(args.stop_file):
            if conn is None:
                try:
                    conn = connect(args.dsn)
                except psycopg2.Error:
                    time.sleep(0.2)
                    continue
            seq += 1
            key = str(uuid.uuid4())
            stage = "before"
            try:
                cur = conn.cursor()
                cur.execute("INSERT INTO failover_probe (key, client, seq) VALUES (%s, %s, %s)",
                            (key, "c%d" % number, seq))
                journal.line("commit", key, now_ms())
                stage = "commit"
                conn.commit()
                journal.line("ack", key, now_ms())
            except psycopg2.Error as e:
                journal.line("doubt" if stage == "commit" else "fail", key, now_ms(),
                             (getattr(e, "pgcode", None) or "conn"))
                try:
                    conn.close()
                except psycopg2.Error:
                    pass
                conn = None
                time.sleep(0.1)
        if conn is not None:
            conn.close()

    threads = [threading.Thread(target=client, args=(i,), daemon=True) for i in range(args.clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return 0


def cmd_probe(args):
    """One keyed write on a server that was just cut off from the others:
    journals "ack" if the COMMIT was acknowledged (which must never happen),
    else how it ended. No statement timeout: a cancelled wait for the
    synchronous standby would leave the row committed locally."""
    import psycopg2
    journal = Journal(args.journal)
    key = str(uuid.uuid4())
    journal.line("probe", key, now_ms())
    try:
        conn = connect(args.dsn)
        cur = conn.cursor()
        cur.execute("INSERT INTO failover_probe (key, client, seq) VALUES (%s, 'probe', 0)", (key,))
        journal.line("commit", key, now_ms())
        conn.commit()
        journal.line("ack", key, now_ms())
    except psycopg2.Error as e:
        journal.line("refused", key, now_ms(), (str(e).strip().splitlines() or ["?"])[0].replace(" ", "_")[:80])
    return 0


# ---------------------------------------------------------------- the check

def read_events(path):
    """Fault lines of the failover script: "loss <ms> <member> <kind>", "leader <ms> <member>"."""
    losses = []
    if not os.path.exists(path):
        return losses
    for parts in read_journal(path):
        if parts[0] == "loss" and len(parts) >= 4:
            losses.append((int(parts[1]), parts[2], parts[3]))
    return losses


def outage_figures(losses, acks, label):
    """Per loss: time to the first acknowledged COMMIT that was sent after it
    (one sent before may still be answered a moment later, from the old
    primary); rates before and after. `acks` are (sent, acknowledged) pairs."""
    lines = []
    times = []
    told = sorted(a for _, a in acks)
    for (at, member, kind) in losses:
        after = sorted(a for s, a in acks if s > at)
        if not after:
            lines.append("%s: loss of %s (%s) at %d: no acknowledged COMMIT after it" % (label, member, kind, at))
            continue
        gap = after[0] - at
        times.append(gap)
        before_rate = sum(1 for a in told if at - 10000 <= a < at) / 10.0
        back = after[0]
        after_rate = sum(1 for a in told if back <= a < back + 10000) / 10.0
        lines.append("%s: loss of %s (%s): first COMMIT sent after it acknowledged %.1f s after it; %.1f/s in the 10 s before, "
                     "%.1f/s in the 10 s after" % (label, member, kind, gap / 1000.0, before_rate, after_rate))
    if times:
        lines.append("%s: %d failovers, time to the first acknowledged COMMIT: median %.1f s, worst %.1f s" % (
            label, len(times), statistics.median(times) / 1000.0, max(times) / 1000.0))
    return lines


def cmd_check(args):
    import psycopg2
    outcome = {}      # key -> ack, fail, doubt, commit (sent, no answer: the client was stopped)
    sent = {}         # key -> when its COMMIT was sent
    acks = []         # (sent, acknowledged)
    probes = {}
    for path in args.journals:
        if not os.path.exists(path):   # a probe that never started
            continue
        for parts in read_journal(path):
            verb, key = parts[0], parts[1] if len(parts) > 1 else None
            if verb == "probe":
                probes[key] = "sent"
            elif key in probes:
                probes[key] = verb
            elif verb == "commit":
                outcome.setdefault(key, "commit")
                sent[key] = int(parts[2])
            elif verb in ("ack", "fail", "doubt"):
                outcome[key] = verb
                if verb == "ack":
                    acks.append((sent.get(key, 0), int(parts[2])))
    conn = connect(args.dsn)
    cur = conn.cursor()
    cur.execute("SELECT key::text, count(*) FROM failover_probe GROUP BY key")
    present = dict(cur.fetchall())
    conn.close()
    violations = 0
    counts = {}
    doubt_resolved = {"present": 0, "absent": 0}
    for key, how in outcome.items():
        counts[how] = counts.get(how, 0) + 1
        n = present.get(key, 0)
        if how == "ack" and n != 1:
            print("VIOLATION acknowledged COMMIT %s is %s on the primary" % (key, "missing" if n == 0 else "twice"))
            violations += 1
        elif how == "fail" and n != 0:
            print("VIOLATION %s failed before its COMMIT was sent, yet is there" % key)
            violations += 1
        elif how in ("doubt", "commit"):
            doubt_resolved["present" if n else "absent"] += 1
    for key, how in probes.items():
        if how == "ack":
            print("VIOLATION the cut-off primary acknowledged the probe's COMMIT %s" % key)
            violations += 1
        if present.get(key, 0):
            print("VIOLATION the probe's row %s written on the cut-off primary is on the final primary" % key)
            violations += 1
    unknown_rows = [k for k in present if k not in outcome and k not in probes]
    for key in unknown_rows:
        print("VIOLATION row %s that no client wrote" % key)
        violations += 1
    lost = sum(1 for k, how in outcome.items() if how == "ack" and present.get(k, 0) == 0)
    print("workload: %d acknowledged, %d failed before the COMMIT, %d in doubt (%d committed, %d not); "
          "acknowledged COMMITs lost: %d" % (counts.get("ack", 0), counts.get("fail", 0),
                                             counts.get("doubt", 0) + counts.get("commit", 0),
                                             doubt_resolved["present"], doubt_resolved["absent"], lost))
    print("workload: %d probes on a cut-off primary, acknowledged: %d, on the final primary: %d" % (
        len(probes), sum(1 for h in probes.values() if h == "ack"),
        sum(1 for k in probes if present.get(k, 0))))
    for line in outage_figures(read_events(args.events), acks, "workload"):
        print(line)
    print("workload: %d violations" % violations)
    return 1 if violations else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("state")
    p.add_argument("apis", nargs="+")
    p.set_defaults(run=cmd_state)
    p = sub.add_parser("wait-healthy")
    p.add_argument("--members", type=int, required=True)
    p.add_argument("--timeout", type=int, default=120)
    p.add_argument("apis", nargs="+")
    p.set_defaults(run=cmd_wait_healthy)
    p = sub.add_parser("wait-leader")
    p.add_argument("--not", dest="not_name", required=True)
    p.add_argument("--timeout", type=int, default=90)
    p.add_argument("apis", nargs="+")
    p.set_defaults(run=cmd_wait_leader)
    p = sub.add_parser("workload")
    p.add_argument("dsn")
    p.add_argument("journal")
    p.add_argument("stop_file")
    p.add_argument("--clients", type=int, default=2)
    p.set_defaults(run=cmd_workload)
    p = sub.add_parser("probe")
    p.add_argument("dsn")
    p.add_argument("journal")
    p.set_defaults(run=cmd_probe)
    p = sub.add_parser("check")
    p.add_argument("dsn")
    p.add_argument("events")
    p.add_argument("journals", nargs="+")
    p.set_defaults(run=cmd_check)
    args = parser.parse_args()
    return args.run(args)


if __name__ == "__main__":
    sys.exit(main())
