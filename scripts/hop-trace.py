#!/usr/bin/env python3
"""Where the round trips of a benchmark lose their time, hop by hop.

A build configured with -DVM_HOP_TRACE=ON marks each byte sent and received on the channels (and in
the bare relay) and each trip a benchmark times; with VM_HOP_TRACE_DIR set, every process writes its
marks into FOLDER/<pid>.hops. This prints, for the path timed and for the baseline beside it (the
relay), each leg of a trip: the client's work before it sends, each hop (the sender's send to the
receiver's receive, and of it the part after the receiver's wait ended), and each process's work
between receiving and sending; as medians over all trips and over the first trips of the rounds,
and as means over the slowest 2 %, with the share of each hop that stayed on one processor; and
how many of the slowest 1 % of trips (those that make the 99th percentile) are first trips.

    cmake -S . -B build/hops -G Ninja -DCMAKE_BUILD_TYPE=Release -DVM_HOP_TRACE=ON
    cmake --build build/hops --target PciLinkBench TAVRIXPCI VXLServer5500
    mkdir /tmp/hops && VM_HOP_TRACE_DIR=/tmp/hops build/hops/bin/PciLinkBench --benchmark_filter=IcmThrough
    scripts/hop-trace.py /tmp/hops

    scripts/hop-trace.py --self-test
"""
import glob
import os
import statistics
import struct
import sys
import tempfile

# The marks (platform/com/remote/include/platform/com/remote/HopTrace.h).
TRIP_BEGIN, FIRST_TRIP_BEGIN, TRIP_END = 1, 2, 3
BASELINE_BEGIN, BASELINE_FIRST_BEGIN, BASELINE_END = 4, 5, 6
SENT, RECEIVED, WOKEN = 10, 11, 12
RECORD = struct.Struct('<QHHI')  # time (ns), mark, processor, thread
MAX_HOPS = 16


def load(folder):
    """Every mark of every process, in time order: (ns, mark, processor, thread, pid)."""
    marks = []
    for path in glob.glob(os.path.join(folder, '*.hops')):
        pid = int(os.path.basename(path).split('.')[0])
        with open(path, 'rb') as f:
            data = f.read()
        for ns, mark, cpu, thread in RECORD.iter_unpack(data[:len(data) // RECORD.size * RECORD.size]):
            if ns:  # records are written as their marks come, not in order: skip those never written
                marks.append((ns, mark, cpu, thread, pid))
    marks.sort()
    return marks


def trips(marks):
    """(side, first, marks of the trip from its begin to its end, client pid) for each timed trip."""
    begins = {TRIP_BEGIN: ('path', False), FIRST_TRIP_BEGIN: ('path', True),
              BASELINE_BEGIN: ('baseline', False), BASELINE_FIRST_BEGIN: ('baseline', True)}
    out, current = [], None
    for m in marks:
        if m[1] in begins:
            current = (begins[m[1]], [m])
        elif current and m[1] in (TRIP_END, BASELINE_END) and m[4] == current[1][0][4]:
            current[1].append(m)
            out.append((current[0][0], current[0][1], current[1], m[4]))
            current = None
        elif current:
            current[1].append(m)
    return out


def legs(trip_marks, client):
    """The trip's points: begin, the client's send, then for each hop the receive and (but for the
    last, back at the client) the send; then the end. Each hop also gives the receiving thread's
    wake-up before its receive (or None). None when the trip's marks do not make such a chain."""
    rest = trip_marks[1:-1]
    i = 0

    def find(pred):
        nonlocal i
        while i < len(rest) and not pred(rest[i]):
            i += 1
        if i == len(rest):
            return None
        i += 1
        return rest[i - 1]

    points, wakes = [trip_marks[0]], []
    sent = find(lambda m: m[4] == client and m[1] == SENT)
    if not sent:
        return None
    points.append(sent)
    for _ in range(MAX_HOPS):
        got = find(lambda m, s=sent: m[1] == RECEIVED and m[4] != s[4])
        if not got:
            return None
        woken = [m for m in rest if m[1] == WOKEN and m[3] == got[3] and sent[0] <= m[0] <= got[0]]
        wakes.append(woken[-1] if woken else None)
        points.append(got)
        if got[4] == client:
            points.append(trip_marks[-1])
            return points, wakes
        # The thread that received sends on, unless another thread of its process takes over.
        start = i
        sent = find(lambda m, g=got: m[1] == SENT and m[3] == g[3])
        if not sent:
            i = start
            sent = find(lambda m, g=got: m[1] == SENT and m[4] == g[4])
        if not sent:
            return None
        points.append(sent)
    return None


def percentile(values, fraction):
    values = sorted(values)
    return values[min(len(values) - 1, int(fraction * (len(values) - 1)))] if values else 0.0


def breakdown(marks):
    """{side: (rows, totals, firsts, top)}: rows of (leg, median, first-trip median, slowest-2 %
    mean, after-wake median or None, same-processor share or None); top the slowest 1 % of trips
    (those that make the 99th percentile): (how many, how many of them are first trips)."""
    result = {}
    by_side = {}
    for side, first, trip_marks, client in trips(marks):
        chain = legs(trip_marks, client)
        if chain:
            by_side.setdefault(side, []).append((first, chain))
    for side, chains in by_side.items():
        shape = max(set(len(c[1][0]) for c in chains), key=lambda n: sum(len(c[1][0]) == n for c in chains))
        chains = [c for c in chains if len(c[1][0]) == shape]
        hops = (shape - 2) // 2
        # Each process by its place on the road (the client 1), and which way the trip goes when
        # it works: a process passed twice works on the way out and on the way back.
        receivers = [chains[0][1][0][2 + 2 * h][4] for h in range(hops)]
        number = {chains[0][1][0][0][4]: 1}
        for pid in receivers:
            number.setdefault(pid, len(number) + 1)
        names = ['client before sending']
        for h in range(hops):
            names.append(f'hop {h + 1}')
            if h + 1 < hops:
                pid = receivers[h]
                twice = receivers.count(pid) > 1
                way = (' (out)' if receivers.index(pid) == h else ' (back)') if twice else ''
                names.append(f'process {number[pid]} at work{way}')
        names.append('client after receiving')
        totals = [(c[1][0][-1][0] - c[1][0][0][0]) / 1000 for c in chains]
        firsts = [i for i, c in enumerate(chains) if c[0]]
        by_time = sorted(range(len(chains)), key=lambda i: totals[i])
        slowest = by_time[int(len(chains) * 0.98):]
        rows = []
        for k, name in enumerate(names):
            spans = [(c[1][0][k + 1][0] - c[1][0][k][0]) / 1000 for c in chains]
            is_hop = k % 2 == 1
            after_wake = same = None
            if is_hop:
                h = k // 2
                woke = [(c[1][0][k + 1][0] - c[1][1][h][0]) / 1000 for c in chains if c[1][1][h]]
                after_wake = statistics.median(woke) if woke else None
                same = sum(c[1][0][k][2] == c[1][0][k + 1][2] for c in chains) / len(chains)
            rows.append((name, statistics.median(spans),
                         statistics.median([spans[i] for i in firsts]) if firsts else 0.0,
                         statistics.mean(spans[i] for i in slowest), after_wake, same))
        first_set = set(firsts)
        top = by_time[int(len(chains) * 0.99):]
        result[side] = (rows, totals, [totals[i] for i in firsts], (len(top), sum(i in first_set for i in top)))
    return result


def report(folder):
    result = breakdown(load(folder))
    if not result:
        print(f'no timed trips in {folder}')
        return 1
    for side in ('path', 'baseline'):
        if side not in result:
            continue
        rows, totals, firsts, (top, top_firsts) = result[side]
        print(f'== {side}: {len(totals)} trips, median {statistics.median(totals):.1f} us, '
              f'p99 {percentile(totals, 0.99):.1f} us; first trips of rounds: {len(firsts)}, '
              f'median {statistics.median(firsts) if firsts else 0:.1f} us; '
              f'of the slowest 1 % ({top}), {top_firsts} are first trips')
        print(f'  {"leg":26s} {"median":>8s} {"first":>8s} {"slow 2%":>8s} {"woken->in":>10s} {"same cpu":>9s}')
        for name, median, first, slow, after_wake, same in rows:
            wake = f'{after_wake:10.1f}' if after_wake is not None else ' ' * 10
            share = f'{same * 100:8.0f}%' if same is not None else ''
            print(f'  {name:26s} {median:8.1f} {first:8.1f} {slow:8.1f} {wake} {share}')
    return 0


def self_test():
    """Two processes besides the client on each side; a stray mark of another thread is passed by."""
    with tempfile.TemporaryDirectory() as folder:
        files = {}

        def put(pid, ns, mark, cpu=0, thread=None):
            files.setdefault(pid, []).append(RECORD.pack(ns, mark, cpu, thread or pid))

        t = 1_000_000
        for n in range(100):
            first = n % 25 == 0
            slow = 200_000 if n == 75 else 0  # one slow trip, the first of its round: its second hop
            put(1, t, FIRST_TRIP_BEGIN if first else TRIP_BEGIN)
            put(1, t + 1_000, SENT)
            put(2, t + 9_000, WOKEN, 1)
            put(2, t + 11_000, RECEIVED, 1)
            put(2, t + 12_000, SENT, 1, 22)  # another thread of the server sends something else
            put(2, t + 14_000, SENT, 1)
            put(3, t + 24_000 + slow, RECEIVED, 1)
            put(3, t + 27_000 + slow, SENT, 1)
            put(2, t + 37_000 + slow, RECEIVED, 1)
            put(2, t + 40_000 + slow, SENT, 1)
            put(1, t + 60_000 + slow, RECEIVED, 0)
            put(1, t + 62_000 + slow, TRIP_END)
            t += 1_000_000
        for pid, records in files.items():
            with open(os.path.join(folder, f'{pid}.hops'), 'wb') as f:
                f.write(b''.join(records) + bytes(RECORD.size * 4))  # unwritten records at the end
        rows, totals, firsts, top = breakdown(load(folder))['path']
        got = {name: (round(median, 1), round(first, 1), round(slow, 1), after_wake, same)
               for name, median, first, slow, after_wake, same in rows}
        expected = {
            'client before sending': (1.0, 1.0, 1.0, None, None),
            'hop 1': (10.0, 10.0, 10.0, 2.0, 0.0),
            'process 2 at work (out)': (3.0, 3.0, 3.0, None, None),
            'hop 2': (10.0, 10.0, 110.0, None, 1.0),  # the slowest 2 %: the slow trip and one at 10 us
            'process 3 at work': (3.0, 3.0, 3.0, None, None),
            'hop 3': (10.0, 10.0, 10.0, None, 1.0),
            'process 2 at work (back)': (3.0, 3.0, 3.0, None, None),
            'hop 4': (20.0, 20.0, 20.0, None, 0.0),
            'client after receiving': (2.0, 2.0, 2.0, None, None),
        }
        problems = []
        if len(totals) != 100 or len(firsts) != 4:
            problems.append(f'{len(totals)} trips, {len(firsts)} first ones')
        if top != (1, 1):
            problems.append(f'slowest 1 %: {top[0]} trips, {top[1]} of them first ones, not the one slow first trip')
        if [row[0] for row in rows] != list(expected):
            problems.append(f'legs {[row[0] for row in rows]}')
        for name, want in expected.items():
            if name in got and got[name] != want:
                problems.append(f'{name}: {got[name]} not {want}')
        for problem in problems:
            print('self-test:', problem)
        print('self-test:', 'failed' if problems else 'passed')
        return 1 if problems else 0


if __name__ == '__main__':
    if sys.argv[1:] == ['--self-test']:
        sys.exit(self_test())
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(report(sys.argv[1]))
