# The headless runtime against tovras that would take more than their share, driven from other
# processes over its socket: jobs and plugin events that flood the job threads, calls that hold
# a shared plugin or every call thread, scripts that take memory without end, leave children
# behind or spin through a stop, and results larger than a reply carries. A second client is
# answered promptly throughout; the runtime's threads, descriptors and memory before and after
# each attack are printed for the record.
import json, os, shutil, signal, sqlite3, struct, sys, tempfile, threading, time

from headless_support import PluginHome, Runtime, SecondClient
from app_test_support import fail

sanitized = '--sanitized' in sys.argv
# Under the thread sanitizer every allocation is slow and shadowed: a script filling memory meets
# its time limit before its heap bound, and resident sizes say nothing of the runtime.
thread_sanitized = '--thread-sanitized' in sys.argv
args = [a for a in sys.argv[1:] if a not in ('--sanitized', '--thread-sanitized')]
binary, stdio_plugin = args[0], os.path.abspath(args[1])
only = args[2:]  # names of the checks to run; all when none is given
# A wait of a second or more is a stall, not a busy moment; the figures are
# bench/headless_second_client_bench.cpp's.
answer_limit = float(os.environ.get('TOVRA_TEST_ANSWER_MS', '1000')) / 1000
# The job pool: the machine's hardware threads, at least 16; a tovra's share is a quarter.
share = max(16, os.cpu_count() or 1) // 4


class Home(PluginHome):
    """A data directory with a plugins directory of its own."""

    def __init__(self, root):
        super().__init__(root, binary, stdio_plugin, actions=('hang', 'echo', 'flood'))


def stop(rt, sig=signal.SIGINT):
    rt.stop(sig, limit=60, status=None)


def tovra(app_id, **extra):
    m = {'id': app_id, 'version': '1.0.0', 'name': app_id, 'permissions': ['data:write', 'data:read'],
         'collections': {'notes': {'schema': {'title': {'type': 'string'}}}}}
    m.update(extra)
    return m


class Watch(SecondClient):
    """A second client asking every 50 ms, each answer within the limit; the runtime's figures
    taken before, the largest during, and after."""

    def __init__(self, rt, what, stall=None):
        self.rt = rt
        self.what = what
        # A bound of its own (seconds) where the attack slows the whole machine.
        self.bound = stall or answer_limit
        self.before = rt.figures()
        super().__init__(rt.sock, every=0.05)

    def end(self, settle=0):
        worst = super().end()
        time.sleep(settle)
        after = self.rt.figures()
        print('%s: before %s, after %s; a second client waited at most %.1f ms'
              % (self.what, self.before, after, worst * 1000))
        if worst > self.bound:
            fail('%s: a second client waited %.0f ms' % (self.what, worst * 1000))
        return after


def take(s, n):
    d = b''
    while len(d) < n:
        c = s.recv(n - len(d))
        if not c:
            raise OSError('closed')
        d += c
    return d


def waiting_call(rt, method, params, out, key='reply'):
    # On a thread: a call whose answer may be long in coming, or never come (the connection
    # ends with the runtime); how long it took is kept too.
    began = time.time()
    try:
        p = rt.client()
        p.s.settimeout(120)
        p.send(method, params)
        while True:
            v = json.loads(take(p.s, struct.unpack('>I', take(p.s, 4))[0]))
            if v.get('id') == p.n:
                out[key] = v['result']
                break
    except (OSError, ValueError):
        return
    out[key + '_took'] = time.time() - began


def timed(fn):
    t = time.time()
    r = fn()
    return r, time.time() - t


def runs_of(rt, app, job):
    return rt.client().call('scheduler.runs', {'app_id': app, 'job_id': job})['runs']


def sleeps_of(pid, seconds):
    """Processes running `sleep <seconds>` that descend from pid."""
    out = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            cmd = open('/proc/%s/cmdline' % entry, 'rb').read().split(b'\0')
        except OSError:
            continue
        if (len(cmd) > 1 and os.path.basename(cmd[0]) == b'sleep' and cmd[1] == str(seconds).encode()
                and descends(int(entry), pid)):
            out.append(int(entry))
    return out


def descends(p, ancestor):
    for _ in range(10):
        try:
            stat = open('/proc/%d/stat' % p).read()
        except OSError:
            return False
        p = int(stat[stat.rindex(')') + 2:].split()[1])
        if p == ancestor:
            return True
        if p <= 1:
            return False
    return False


def alive(pid):
    try:
        return open('/proc/%d/stat' % pid).read().split(')')[1].split()[0] != 'Z'
    except OSError:
        return False


def runs_since(rt, app, job, since):
    """How many runs of the job began after `since` (seconds; the history keeps 20)."""
    return sum(1 for r in runs_of(rt, app, job) if r['started_at_ms'] >= since * 1000)


QUIET = (tovra('quiet'), "export default { beat() { return 1; } };")
QUIET_JOB = ('quiet', 'q', 'interval', {'ms': 1000}, 'beat', 1)


def check_job_flood(root):
    # A tovra with 200 jobs due every second, each waiting 20 s on a child, beside a tovra with
    # a job due every second that ends at once: the quiet one keeps running about every
    # second, the flooding one never has more than its share of the pool going, and a
    # second client is answered throughout.
    home = Home(root)
    home.seed([(tovra('flood'), "export default { wait() { host.spawn('sleep', ['20']); } };"), QUIET],
              jobs=[('flood', 'f%d' % i, 'interval', {'ms': 1000}, 'wait', 1) for i in range(200)] + [QUIET_JOB])
    rt = home.start()
    try:
        watch = Watch(rt, '200 jobs waiting 20 s each')
        deadline = time.time() + 20
        while not sleeps_of(rt.proc.pid, 20) and time.time() < deadline:
            time.sleep(0.2)
        held = 0
        began = time.time()
        while time.time() < began + 12:
            held = max(held, len(sleeps_of(rt.proc.pid, 20)))
            time.sleep(0.3)
        ran = runs_since(rt, 'quiet', 'q', began)
        print('200 jobs waiting 20 s each: the quiet job ran %d times in 12 s; the flood held %d job threads'
              ' (its share %d)' % (ran, held, share))
        if ran < 6:
            fail('the quiet tovra\'s job ran %d times in 12 s' % ran)
        if held > share:
            fail('one tovra ran %d jobs at once, past its share of %d' % (held, share))
        watch.end()
    finally:
        rt.kill()


def check_tovras_flood(root):
    # Twelve tovras, each with jobs due every second that wait 20 s on a child, hold every job
    # thread between them: a quiet tovra's job due every second still runs about every
    # second, the pool growing for it within its cap, and a second client is answered.
    home = Home(root)
    flooders = ['flood%d' % t for t in range(12)]
    home.seed([(tovra(f), "export default { wait() { host.spawn('sleep', ['20']); } };") for f in flooders] + [QUIET],
              jobs=[(f, 'f%d' % i, 'interval', {'ms': 1000}, 'wait', 1) for f in flooders for i in range(8)]
              + [QUIET_JOB])
    rt = home.start()
    try:
        watch = Watch(rt, '12 tovras holding every job thread', stall=2)
        deadline = time.time() + 20
        while len(sleeps_of(rt.proc.pid, 20)) < 4 * share and time.time() < deadline:
            time.sleep(0.2)
        held, threads = 0, 0
        began = time.time()
        while time.time() < began + 12:
            held = max(held, len(sleeps_of(rt.proc.pid, 20)))
            threads = max(threads, rt.figures()['threads'])
            time.sleep(0.3)
        ran = runs_since(rt, 'quiet', 'q', began)
        print('12 tovras holding every job thread: the quiet job ran %d times in 12 s; the flood held %d job '
              'threads (the pool %d), the runtime %d threads' % (ran, held, 4 * share, threads))
        if ran < 6:
            fail('the quiet tovra\'s job ran %d times in 12 s beside 12 flooding tovras' % ran)
        if held > 4 * 4 * share:
            fail('the flooding tovras ran %d jobs at once, past the pool\'s cap of %d' % (held, 16 * share))
        watch.end()
    finally:
        rt.kill()


def check_event_flood(root):
    # A plugin floods events on which a tovra has 30 jobs: a tovra that uses no plugin keeps
    # its job running about every second, another tovra's writes are answered promptly, and
    # the drops are logged once a second with their count, not once each.
    home = Home(root)
    home.stdio_plugin('flood')
    listener = tovra('listener', requires=[{'plugin': 'flood'}])
    home.seed([(listener, "export default { onMoved() { host.spawn('sleep', ['1']); } };"), QUIET,
               (tovra('writer'), None)],
              jobs=[('listener', 'm%d' % i, 'event', {'event': 'flood.moved'}, 'onMoved', 0) for i in range(30)]
              + [QUIET_JOB])
    rt = home.start()
    try:
        rt.client().call('data.list', {'app_id': 'listener', 'collection': 'notes'})  # loads the tovra
        stopping = threading.Event()

        def flood():
            p = rt.client()
            while not stopping.is_set():
                p.call('flood.flood', {'app_id': 'listener', 'count': 2000, 'params': {'uri': 'moved'}})
        watch = Watch(rt, 'a plugin flooding events')
        flooder = threading.Thread(target=flood, daemon=True)
        flooder.start()
        time.sleep(2)
        worst_write = 0
        began = time.time()
        end = began + 12
        i = 0
        while time.time() < end:
            reply, took = timed(lambda: rt.client().result('data.create', {
                'app_id': 'writer', 'collection': 'notes', 'data': {'title': str(i)}}))
            if not reply.get('ok'):
                fail('data.create answered %r' % reply)
            worst_write = max(worst_write, took)
            i += 1
            time.sleep(0.2)
        ran = runs_since(rt, 'quiet', 'q', began)
        stopping.set()
        flooder.join(timeout=30)
        drops = [l for l in rt.log().split('\n') if 'dropped' in l]
        counted = [l for l in drops if 'dropped since the last report' in l]
        print('a plugin flooding events: the quiet job ran %d times in 12 s; data.create took at most %.0f ms;'
              ' %d drop lines' % (ran, worst_write * 1000, len(drops)))
        if ran < 6:
            fail('the quiet tovra\'s job ran %d times in 12 s' % ran)
        # A write waits for the disk as well (its own commit and those queued before it): a
        # stall is five times a read's. The figures are bench/headless_second_client_bench.cpp's.
        if worst_write > 5 * answer_limit:
            fail('another tovra\'s data.create took %.1f s' % worst_write)
        if len(drops) > 100 or (drops and not counted):
            fail('%d drop lines, %d with their count:\n%s' % (len(drops), len(counted), '\n'.join(drops[:5])))
        watch.end()
    finally:
        rt.kill()


def check_plugin_calls(root):
    # A hostile tovra's call that a shared plugin never answers holds up no other tovra's call
    # to that plugin; 17 such calls from 17 tovras leave call threads for another tovra's
    # call to a healthy plugin; and a script that waits in a bridge call is held to its limit.
    home = Home(root)
    for ns in ('shared', 'healthy'):
        home.stdio_plugin(ns)
    hostile = ['h%d' % i for i in range(17)]
    spinner = ("export default { async late() { const t = Date.now(); while (Date.now() - t < 20000) {} "
               "await tovra.bridge('late', 'shared.hang', {}); return 'answered'; } };")
    home.seed([(tovra(h, requires=[{'plugin': 'shared'}]), None) for h in hostile] +
              [(tovra('innocent', requires=[{'plugin': 'shared'}, {'plugin': 'healthy'}]), None),
               (tovra('late', requires=[{'plugin': 'shared'}]), spinner)])
    rt = home.start()
    try:
        for app in hostile + ['innocent', 'late']:
            rt.client().call('data.list', {'app_id': app, 'collection': 'notes'})  # loads the tovras
        watch = Watch(rt, 'silent calls of 17 tovras')
        late = {}
        threading.Thread(target=waiting_call, args=(rt, 'scheduler.run_job', {'app_id': 'late', 'handler': 'late'},
                                                    late), daemon=True).start()
        hung = {}
        for h in hostile:
            threading.Thread(target=waiting_call, args=(rt, 'shared.hang', {'app_id': h}, hung, h),
                             daemon=True).start()
        time.sleep(1)
        for ns in ('shared', 'healthy'):
            reply, took = timed(lambda: rt.client().result(ns + '.echo', {'app_id': 'innocent', 'n': 1}))
            print('silent calls of 17 tovras: the innocent tovra\'s call to %s answered in %.0f ms' % (ns, took * 1000))
            if not reply.get('ok'):
                fail('%s.echo answered %r\n%s' % (ns, reply, rt.last_lines()))
            if took > 2:
                fail('the innocent tovra\'s call to %s waited %.1f s' % (ns, took))
        answered = [h for h in hostile if h in hung]
        if answered:
            fail('silent calls answered: %r' % {h: hung[h] for h in answered})
        deadline = time.time() + 60
        while 'reply' not in late and time.time() < deadline:
            time.sleep(0.2)
        print('a script waiting in a bridge call: %r after %.1f s' % (late.get('reply'), late.get('reply_took', 0)))
        if 'reply' not in late or late['reply'].get('ok') or 'ScriptTimeout' not in json.dumps(late['reply']):
            fail('the script waiting in a bridge call answered %r' % late.get('reply'))
        if late['reply_took'] > 35:
            fail('the script waiting in a bridge call ended after %.1f s' % late['reply_took'])
        watch.end()
    finally:
        rt.kill()


def check_script_heap(root):
    # Scripts that take memory without end are ended at the heap's bound with ResourceTooLarge
    # (objects, strings), the runtime's peak stays far below what they asked for, and the
    # memory is given back after the call.
    rt = Home(root).start()
    try:
        rt.client().result('script.eval', {'script': 'output = 1;'})
        watch = Watch(rt, 'scripts without a memory bound')
        for what, script in (('objects', "var a = []; for (;;) a.push({x: Math.random(), y: [1, 2, 3]});"),
                             ('strings', "var a = []; for (let i = 0; ; i++) a.push('y'.repeat(1000) + i);")):
            reply, took = timed(lambda: rt.client().result('script.eval', {'script': script}))
            peak = int(open('/proc/%d/status' % rt.proc.pid).read().split('VmHWM:')[1].split()[0]) // 1024
            print('a script taking %s without end: %r in %.1f s, peak resident %d MB'
                  % (what, reply.get('error'), took, peak))
            if reply.get('ok') or reply['error']['message'] != 'ResourceTooLarge':
                fail('a script taking %s without end answered %r' % (what, reply))
            if peak > (4500 if sanitized else 2000):  # the bound is 1 GiB of engine heap
                fail('a script taking %s made the runtime %d MB resident' % (what, peak))
        # Smaller calls after those are answered as before.
        reply = rt.client().result('script.eval', {'script': "output = 'z'.repeat(1 << 20).length;"})
        if reply.get('data') != 1 << 20:
            fail('a call after the bounded ones answered %r' % reply)
        after = watch.end(settle=8)
        # A sanitizer's allocator keeps what was freed (its quarantine): only a plain runtime
        # shows the memory given back.
        if not sanitized and after['rss_kb'] > 200 * 1024:
            fail('the runtime stayed at %d MB after the calls' % (after['rss_kb'] // 1024))
        stop(rt)
    finally:
        rt.kill()


def peak_mb(rt):
    return int(open('/proc/%d/status' % rt.proc.pid).read().split('VmHWM:')[1].split()[0]) // 1024


def reset_peak(rt):
    # Once what an earlier call took has been given back (a few seconds at most).
    deadline = time.time() + 10
    while rt.figures()['rss_kb'] > 300 * 1024 and time.time() < deadline:
        time.sleep(0.1)
    with open('/proc/%d/clear_refs' % rt.proc.pid, 'w') as f:
        f.write('5')


def check_script_buffers(root):
    # Typed arrays and array buffers live outside the engine's heap: one filled at once past the
    # bound, and many smaller ones, end the call with ResourceTooLarge all the same. Then 24
    # calls at once each answering just under the largest result are all answered, and the
    # memory is given back after them.
    rt = Home(root).start()
    try:
        rt.client().result('script.eval', {'script': 'output = 1;'})
        # Filling gigabytes slows the whole machine: only a stall of the runtime fails here.
        watch = Watch(rt, 'scripts filling buffers', stall=2)
        for what, script in (('a 2 GiB typed array filled at once', 'new Uint8Array(2 * 1024 ** 3).fill(1); output = 1;'),
                             ('32 array buffers of 64 MiB', 'var a = []; for (let i = 0; i < 32; i++) '
                              'a.push(new Uint8Array(new ArrayBuffer(64 << 20)).fill(1)); output = a.length;')):
            reset_peak(rt)
            reply, took = timed(lambda: rt.client().result('script.eval', {'script': script}))
            print('%s: %r in %.1f s, peak resident %d MB' % (what, reply.get('error') or reply.get('data'), took,
                                                              peak_mb(rt)))
            if reply.get('ok') or reply['error']['message'] != 'ResourceTooLarge':
                fail('%s answered %r' % (what, reply))
        reset_peak(rt)
        out = []

        def near_cap():
            p = rt.client()
            p.s.settimeout(120)
            out.append(p.result('script.eval', {'script': "output = 'x'.repeat(%d);" % ((15 << 20) - 16)}))
        callers = [threading.Thread(target=near_cap) for _ in range(24)]
        for c in callers:
            c.start()
        for c in callers:
            c.join(timeout=120)
        answered = sum(1 for r in out if r.get('ok') and len(r['data']) == (15 << 20) - 16)
        peak = peak_mb(rt)
        after = watch.end(settle=8)
        print('24 results just under the cap at once: %d answered whole, peak resident %d MB, %d MB after'
              % (answered, peak, after['rss_kb'] // 1024))
        if answered != 24:
            fail('%d of 24 results just under the cap were answered: %r\n%s' % (
                answered, [r.get('error') for r in out if not r.get('ok')][:3], rt.last_lines()))
        # A sanitizer's allocator keeps what was freed (its quarantine): only a plain runtime
        # shows the memory given back.
        if not sanitized and after['rss_kb'] > 200 * 1024:
            fail('the runtime stayed at %d MB after the results' % (after['rss_kb'] // 1024))
        stop(rt)
    finally:
        rt.kill()


def check_child_groups(root):
    # A script's child and that child's own child end together: at the script's limit, and when
    # the runtime is killed outright.
    rt = Home(root).start()
    try:
        watch = Watch(rt, 'children of children')
        out = {}
        script = "host.spawn('sh', ['-c', 'sleep 301 & sleep 302; true']);"
        threading.Thread(target=waiting_call, args=(rt, 'script.eval', {'script': script}, out), daemon=True).start()
        deadline = time.time() + 20
        kids = []
        while len(kids) < 2 and time.time() < deadline:
            kids = sleeps_of(rt.proc.pid, 301) + sleeps_of(rt.proc.pid, 302)
            time.sleep(0.2)
        if len(kids) < 2:
            fail('the script\'s child and grandchild did not start: %r' % kids)
        deadline = time.time() + 45
        while 'reply' not in out and time.time() < deadline:
            time.sleep(0.2)
        time.sleep(1)
        left = [k for k in kids if alive(k)]
        print('at the limit: %r after %.1f s, %d of 2 processes left' % (out.get('reply'), out.get('reply_took', 0),
                                                                        len(left)))
        for k in left:
            os.kill(k, signal.SIGKILL)
        if left:
            fail('processes of a script left after its limit')
        watch.end()

        threading.Thread(target=waiting_call, args=(rt, 'script.eval', {'script': script.replace('30', '31')}, {}),
                         daemon=True).start()
        deadline = time.time() + 20
        kids = []
        while len(kids) < 2 and time.time() < deadline:
            kids = sleeps_of(rt.proc.pid, 311) + sleeps_of(rt.proc.pid, 312)
            time.sleep(0.2)
        if len(kids) < 2:
            fail('the second script\'s child and grandchild did not start: %r' % kids)
        rt.stopped = True
        rt.proc.kill()
        rt.proc.wait()
        deadline = time.time() + 5
        while any(alive(k) for k in kids) and time.time() < deadline:
            time.sleep(0.1)
        left = [k for k in kids if alive(k)]
        for k in left:
            os.kill(k, signal.SIGKILL)
        print('runtime killed: %d of 2 processes of its script left' % len(left))
        if left:
            fail('processes of a script outlived the runtime killed outright')
    finally:
        rt.kill()


def check_spinning_stop(root):
    # SIGTERM while scripts spin: the runtime ends within 5 s.
    home = Home(root)
    home.seed([(tovra('spin'), "export default { spin() { for (;;) {} } };")])
    rt = home.start()
    try:
        threading.Thread(target=waiting_call, args=(rt, 'script.eval', {'script': 'for (;;) {}'}, {}),
                         daemon=True).start()
        threading.Thread(target=waiting_call, args=(rt, 'scheduler.run_job', {'app_id': 'spin', 'handler': 'spin',
                                                                            'launch': True}, {}), daemon=True).start()
        time.sleep(2)
        t = time.time()
        stop(rt, signal.SIGTERM)
        took = time.time() - t
        print('SIGTERM while scripts spin: the runtime ended in %.1f s' % took)
        if took > 5:
            fail('SIGTERM took %.1f s while scripts spun' % took)
    finally:
        rt.kill()


def check_silent_stop(root):
    # SIGTERM while calls wait for a plugin that never answers them (one call, then three
    # from one tovra): the runtime ends within 5 s, and each waiting call is answered with an
    # error rather than left to the connection's end.
    for calls in (1, 3):
        home = Home(os.path.join(root, str(calls)))
        home.stdio_plugin('silent')
        home.seed([(tovra('caller', requires=[{'plugin': 'silent'}]), None)])
        rt = home.start()
        try:
            rt.client().call('data.list', {'app_id': 'caller', 'collection': 'notes'})  # loads the tovra
            out = {}
            waiters = [threading.Thread(target=waiting_call, args=(rt, 'silent.hang', {'app_id': 'caller'}, out,
                                                                   'c%d' % i), daemon=True) for i in range(calls)]
            for w in waiters:
                w.start()
            time.sleep(1)
            t = time.time()
            stop(rt, signal.SIGTERM)
            took = time.time() - t
            for w in waiters:
                w.join(timeout=10)
            answers = [out.get('c%d' % i) for i in range(calls)]
            print('SIGTERM with %d unanswered plugin call(s): the runtime ended in %.1f s; the calls answered %r'
                  % (calls, took, answers))
            if took > 5:
                fail('SIGTERM took %.1f s with %d unanswered plugin call(s)' % (took, calls))
            if any(not a or a.get('ok') is not False for a in answers):
                fail('calls waiting at SIGTERM answered %r' % answers)
        finally:
            rt.kill()


def check_result_size(root):
    # A result too large for a reply is refused with one code whatever its size.
    home = Home(root)
    sizes = (16, 17, 40, 100)
    home.seed([(tovra('big'), 'export default { %s };' % ', '.join(
        "b%d() { return 'x'.repeat(%d); }" % (mib, mib << 20) for mib in sizes))])
    rt = home.start()
    try:
        for mib in sizes:
            for verb, params in (('script.eval', {'script': "output = 'x'.repeat(%d);" % (mib << 20)}),
                                 ('scheduler.run_job', {'app_id': 'big', 'handler': 'b%d' % mib, 'launch': True})):
                reply = rt.client().result(verb, params)
                err = reply.get('error')
                print('%s of a %d MiB result: %r' % (verb, mib, err))
                if err != {'code': 'RESOURCE_TOO_LARGE', 'message': 'ResourceTooLarge'}:
                    fail('%s of a %d MiB result answered %r' % (verb, mib, err or 'ok'))
        reply = rt.client().result('script.eval', {'script': "output = 'x'.repeat(%d);" % (14 << 20)})
        if not reply.get('ok') or len(reply['data']) != 14 << 20:
            fail('a 14 MiB result was not answered whole')
        stop(rt)
    finally:
        rt.kill()


checks = {
    'result_size': check_result_size,
    'spinning_stop': check_spinning_stop,
    'silent_stop': check_silent_stop,
    'script_heap': check_script_heap,
    'script_buffers': check_script_buffers,
    'job_flood': check_job_flood,
    'tovras_flood': check_tovras_flood,
    'event_flood': check_event_flood,
    'plugin_calls': check_plugin_calls,
    'child_groups': check_child_groups,
}

for name, check in checks.items():
    if only and name not in only:
        continue
    if name in ('script_heap', 'script_buffers') and thread_sanitized:
        print('%s: not run under the thread sanitizer' % name)
        continue
    root = tempfile.mkdtemp(prefix='tovra-shares-')
    try:
        check(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
print('ok')
