# The headless runtime against tovras and plugins that misbehave, driven from other processes
# over its socket as clients would: a plugin that never answers holds up only the tovra that
# called it, and a second client is answered promptly throughout (the largest wait of that
# client is printed for the record).
import json, os, shutil, signal, sqlite3, struct, sys, tempfile, threading, time

from headless_support import PluginHome, Runtime, SecondClient
from app_test_support import fail

# With --sanitized the runtime runs under a sanitizer, whose shadow memory counts as resident.
sanitized = '--sanitized' in sys.argv
args = [a for a in sys.argv[1:] if a != '--sanitized']
binary, stdio_plugin = args[0], os.path.abspath(args[1])
only = args[2:]  # names of the checks to run; all when none is given
memory_factor = 3 if sanitized else 1


class Home(PluginHome):
    """A data directory with a plugins directory of its own, for runtimes started on it."""

    def __init__(self, root):
        super().__init__(root, binary, stdio_plugin, actions=('hang', 'echo', 'notify'))

    def wasm_plugin(self, ns, module):
        ver = os.path.join(self.plugins, ns, '1.0.0')
        os.makedirs(os.path.join(ver, 'dist'))
        with open(os.path.join(ver, 'dist', ns + '.wasm'), 'wb') as f:
            f.write(module)
        imports = ['wasi_snapshot_preview1.fd_write', 'wasi_snapshot_preview1.clock_time_get',
                   'wasi_snapshot_preview1.random_get', 'wasi_snapshot_preview1.proc_exit']
        manifest = {'manifest': {'id': ns, 'name': ns, 'version': '1.0.0', 'plugin': True, 'namespace': ns,
                                 'actions': [{'name': 'echo'}],
                                 'backend': {'kind': 'wasm', 'path': 'dist', 'wasi_imports': imports}}}
        with open(os.path.join(ver, 'tplugin.json'), 'w') as f:
            json.dump(manifest, f)


def stop(rt, sig=signal.SIGINT):
    """An orderly stop within a minute, whatever the exit status."""
    rt.stop(sig, limit=60, status=None)


class Probe(SecondClient):
    """A second client asking `tovra.list` on a connection of its own every 100 ms; its
    largest wait is the figure that shows whether anything held the runtime up."""

    def __init__(self, rt):
        super().__init__(rt.sock, every=0.1)

    def end(self, what):
        worst = super().end()
        print('%s: a second client waited at most %.1f ms' % (what, worst * 1000))
        if worst > 5:
            fail('%s: a second client waited %.1f s' % (what, worst))


def notes(app_id, **extra):
    m = {'id': app_id, 'version': '1.0.0', 'name': app_id, 'permissions': ['data:write', 'data:read'],
         'collections': {'notes': {'schema': {'title': {'type': 'string'}}}}}
    m.update(extra)
    return m


def waiting_call(rt, method, params, out):
    # On a thread: a call whose answer may never come (the connection ends with the runtime).
    try:
        p = rt.client()
        p.send(method, params)
        head = p.s.recv(4)
        if len(head) == 4:
            out['reply'] = p.s.recv(struct.unpack('>I', head)[0])
    except OSError:
        pass


def timed(fn):
    t = time.time()
    r = fn()
    return r, time.time() - t


def check_silent_plugin(root):
    # Tovra "caller" calls a stdio plugin that never answers; tovra "other" writes a record
    # meanwhile from another connection and is answered at once, not after the call's limit.
    home = Home(root)
    home.stdio_plugin('mute')
    home.seed([(notes('caller', requires=[{'plugin': 'mute'}]), None), (notes('other'), None)])
    rt = home.start()
    try:
        probe = Probe(rt)
        rt.client().call('data.list', {'app_id': 'caller', 'collection': 'notes'})  # loads the tovra
        hung = {}

        threading.Thread(target=waiting_call, args=(rt, 'mute.hang', {'app_id': 'caller'}, hung),
                         daemon=True).start()
        time.sleep(0.5)
        for i in range(3):
            reply, took = timed(lambda: rt.client().result('data.create', {'app_id': 'other', 'collection': 'notes',
                                                                        'data': {'title': str(i)}}))
            print('silent plugin: another tovra\'s data.create answered in %.1f ms' % (took * 1000))
            if not reply.get('ok'):
                fail('data.create answered %r\n%s' % (reply, rt.last_lines()))
            if took > 5:
                fail('another tovra waited %.1f s behind a silent plugin' % took)
        if 'reply' in hung:
            fail('the silent plugin answered: %r\n%s' % (hung['reply'], rt.last_lines()))
        probe.end('silent plugin')
    finally:
        rt.kill()  # the silent call would hold an orderly stop until its limit


def leb(v):
    out = b''
    while True:
        b, v = v & 0x7f, v >> 7
        out += bytes([b | 0x80 if v else b])
        if not v:
            return out


def wasm_module(body):
    """A module of one () -> () function with the given body (locals included)."""
    def section(i, b):
        return bytes([i]) + leb(len(b)) + b
    return (b'\0asm\x01\0\0\0' + section(1, b'\x01\x60\x00\x00') + section(3, b'\x01\x00') +
            section(10, b'\x01' + leb(len(body)) + body))


def check_wasm_modules(root):
    # Modules in the plugins directory that would cost the loader: loops nested past the
    # bound, a body that runs past its section, a large one, garbage. Each is refused with its
    # line in the log while a good one loads and answers, and the runtime serves on.
    fixtures = os.environ.get('TOVRA_WASM_FIXTURES')
    if not fixtures:
        print('wasm modules: skipped, no fixtures')
        return
    home = Home(root)
    with open(os.path.join(fixtures, 'plugin.wasm'), 'rb') as f:
        home.wasm_plugin('wgood', f.read())
    depth = 4097
    home.wasm_plugin('wdeep', wasm_module(b'\x00' + b'\x03\x40' * depth + b'\x0b' * (depth + 1)))
    home.wasm_plugin('wpast', wasm_module(b'\x00\x0b')[:-3] + b'\x7f\x00\x0b')
    home.wasm_plugin('wwide', wasm_module(b'\x00' + (b'\x03\x40\x0b' * (1 << 20)) + b'\x0b'))
    home.wasm_plugin('wjunk', b'\0asm\x01\0\0\0' + os.urandom(4096))
    home.seed([(notes('caller', requires=[{'plugin': 'wgood'}]), None)])
    rt = home.start()
    try:
        probe = Probe(rt)
        rt.client().call('data.list', {'app_id': 'caller', 'collection': 'notes'})  # loads the tovra
        reply = rt.client().result('wgood.echo', {'app_id': 'caller', 'text': 'hi'})
        if not reply.get('ok'):
            fail('the good module answered %r\n%s' % (reply, rt.last_lines()))
        for ns in ('wdeep', 'wpast', 'wjunk'):
            if not rt.logged('disk plugin %s wasm load failed' % ns):
                fail('no refusal of %s in the log:\n%s' % (ns, rt.last_lines()))
        wide = 'disk plugin wwide wasm load failed (%s): MemoryNotFound' % os.path.join(rt.plugins, 'wwide', '1.0.0')
        if not rt.logged(wide):
            fail('the large module was not read through to its missing memory:\n' + rt.last_lines())
        if not rt.logged('blocks nested deeper than 4096'):
            fail('the deep module was not refused for its nesting:\n' + rt.last_lines())
        threads, fds, rss = figures(rt)
        print('wasm modules: the runtime holds %d MB after loading them' % rss)
        probe.end('wasm modules')
        stop(rt)
    finally:
        rt.kill()


def figures(rt):
    """Threads, open descriptors and resident memory (MB) of the runtime now."""
    f = rt.figures()
    return f['threads'], f['fds'], f['rss_kb'] // 1024


def check_stuck_event_job(root):
    # A plugin event runs a job that waits on a child for a minute; another tovra's reads are
    # answered meanwhile.
    home = Home(root)
    home.stdio_plugin('mute')
    listener = notes('listener', requires=[{'plugin': 'mute'}])
    home.seed([(listener, "export default { onMoved() { host.spawn('sleep', ['60']); } };"), (notes('other'), None)],
              jobs=[('listener', 'm', 'event', {'event': 'mute.moved'}, 'onMoved', 0)])
    rt = home.start()
    try:
        probe = Probe(rt)
        p = rt.client()
        p.call('data.list', {'app_id': 'listener', 'collection': 'notes'})
        p.call('mute.notify', {'app_id': 'listener', 'params': {'uri': 'moved'}})
        time.sleep(1)
        for i in range(3):
            reply, took = timed(lambda: rt.client().result('data.list', {'app_id': 'other', 'collection': 'notes'}))
            print('stuck event job: another tovra\'s data.list answered in %.1f ms' % (took * 1000))
            if not reply.get('ok'):
                fail('data.list answered %r\n%s' % (reply, rt.last_lines()))
            if took > 5:
                fail('another tovra waited %.1f s behind an event job' % took)
        probe.end('stuck event job')
    finally:
        rt.kill()


def check_many_jobs(root):
    # One tovra with 300 jobs due every second, each waiting half a second on a child: the
    # runtime's threads and memory stay bounded, and every job gets its runs.
    home = Home(root)
    count = 300
    many = notes('many')
    home.seed([(many, "export default { beat() { host.spawn('sleep', ['0.5']); } };")],
              jobs=[('many', 'j%d' % i, 'interval', {'ms': 1000}, 'beat', 1) for i in range(count)])
    rt = home.start()
    try:
        probe = Probe(rt)
        worst = (0, 0, 0)
        end = time.time() + 90
        ran = 0
        while time.time() < end:
            worst = tuple(max(a, b) for a, b in zip(worst, figures(rt)))
            jobs = rt.client().call('scheduler.list', {})['jobs']
            ran = sum(1 for j in jobs if j['app_id'] == 'many' and j['last_status'] != 'never')
            if ran == count and time.time() > end - 85:
                break
            time.sleep(0.5)
        print('300 jobs every second: at most %d threads, %d descriptors, %d MB resident; %d of them ran'
              % (worst + (ran,)))
        if worst[0] > 100:  # threads: the sanitizers add a few of their own at most
            fail('%d threads for 300 jobs' % worst[0])
        if ran != count:
            fail('only %d of %d jobs ran' % (ran, count))
        probe.end('300 jobs')
        stop(rt)
    finally:
        rt.kill()


def children_named(pid, name):
    out = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            stat = open('/proc/%s/stat' % entry).read()
        except OSError:
            continue
        comm = stat[stat.index('(') + 1:stat.rindex(')')]
        ppid = int(stat[stat.rindex(')') + 2:].split()[1])
        if ppid == pid and comm == name:
            out.append(int(entry))
    return out


def check_timed_out_job(root):
    # A job due every second waits on a child for longer than the script limit: at the limit
    # the child is ended, the run is recorded as "ScriptTimeout", and the job runs again.
    home = Home(root)
    home.seed([(notes('waiter'), "export default { wait() { host.spawn('sleep', ['45']); } };")],
              jobs=[('waiter', 'w', 'interval', {'ms': 1000}, 'wait', 1)])
    rt = home.start()
    try:
        probe = Probe(rt)
        deadline = time.time() + 20
        first = []
        while not first and time.time() < deadline:
            first = children_named(rt.proc.pid, 'sleep')
            time.sleep(0.2)
        if not first:
            fail('the job never started its child\n' + rt.last_lines())
        started = time.time()
        runs = []
        while time.time() < started + 42 and not runs:
            runs = rt.client().call('scheduler.runs', {'app_id': 'waiter', 'job_id': 'w'})['runs']
            time.sleep(0.5)
        took = time.time() - started
        print('timed-out job: its first run ended after %.1f s as %r' % (took, runs[:1]))
        if not runs or runs[0]['status'] != 'err' or runs[0]['reason'] != 'ScriptTimeout':
            fail('the run was recorded as %r' % runs)
        if took > 36:
            fail('the run ended %.1f s after it began' % took)
        again = []
        deadline = time.time() + 15
        while time.time() < deadline:
            again = [p for p in children_named(rt.proc.pid, 'sleep') if p not in first]
            if again:
                break
            time.sleep(0.2)
        if any(alive(p) for p in first):
            fail('the first run\'s child is still there')
        if not again:
            fail('the job did not run again after its run timed out')
        probe.end('timed-out job')
    finally:
        rt.kill()


def alive(pid):
    try:
        state = open('/proc/%d/stat' % pid).read().split(')')[1].split()[0]
        return state != 'Z'
    except OSError:
        return False


def check_stop_during_spawn(root):
    # SIGTERM while a client's script (script.eval) and a job wait on children: the runtime ends within
    # 5 s and so do the children; a runtime killed outright takes its scripts' children too.
    home = Home(root)
    home.seed([(notes('sleeper'), "export default { nap() { host.spawn('sleep', ['120']); } };")],
              jobs=[('sleeper', 'n', 'interval', {'ms': 3600000}, 'nap', 1)])
    for sig in (signal.SIGTERM, signal.SIGKILL):
        db = sqlite3.connect(os.path.join(home.data, 'tovra.sqlite3'))
        db.execute("UPDATE scheduler_jobs SET next_fire_at_ms = 1")  # due at the start
        db.commit()
        db.close()
        rt = home.start()
        try:
            threading.Thread(target=waiting_call,
                             args=(rt, 'script.eval', {'script': "host.spawn('sleep', ['120']);"}, {}),
                             daemon=True).start()
            kids = []
            deadline = time.time() + 20
            while len(kids) < 2 and time.time() < deadline:
                kids = children_named(rt.proc.pid, 'sleep')
                time.sleep(0.1)
            if len(kids) < 2:
                fail('the script and the job did not both start their children: %r\n%s' % (kids, rt.last_lines()))
            t = time.time()
            stop(rt, sig)
            took = time.time() - t
            deadline = time.time() + 5
            while any(alive(k) for k in kids) and time.time() < deadline:
                time.sleep(0.1)
            left = [k for k in kids if alive(k)]
            for k in left:
                os.kill(k, signal.SIGKILL)
            print('signal %d while scripts wait on children: the runtime ended in %.1f s, %d child(ren) left'
                  % (sig, took, len(left)))
            if sig == signal.SIGTERM and took > 5:
                fail('SIGTERM took %.1f s' % took)
            if left:
                fail('children left running after signal %d' % sig)
        finally:
            rt.kill()


def endless_server(total):
    """A local HTTP server whose every answer is a body of `total` bytes sent in chunks
    without a length, as an endless stream would be."""
    import http.server

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = 'HTTP/1.0'

        def do_GET(self):
            self.send_response(200)
            self.end_headers()
            chunk = b'x' * (1 << 20)
            sent = 0
            try:
                while sent < total:
                    self.wfile.write(chunk)
                    sent += len(chunk)
            except OSError:
                pass

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def check_caps(root):
    # A script reading a 200 MB body or 200 MB of a child's output is refused past the cap
    # ("ResourceTooLarge"), and the runtime's resident memory stays well below the size.
    rt = Home(root).start()
    server = endless_server(200 << 20)
    try:
        probe = Probe(rt)
        url = 'http://127.0.0.1:%d/big' % server.server_address[1]
        for what, script in (('fetch', "output = fetch('%s').body.length;" % url),
                             ('spawn', "output = host.spawn('head', ['-c', '200000000', '/dev/zero']).stdout.length;")):
            reply, took = timed(lambda: rt.client().result('script.eval', {'script': script}))
            peak = int(open('/proc/%d/status' % rt.proc.pid).read().split('VmHWM:')[1].split()[0]) // 1024
            print('%s of 200 MB: %r in %.1f s, peak resident %d MB' % (what, reply.get('error', reply.get('data')),
                                                                        took, peak))
            if reply.get('ok') or 'ResourceTooLarge' not in reply['error']['message']:
                fail('%s of 200 MB answered %r' % (what, reply))
            if peak > 900 * memory_factor:
                fail('%s of 200 MB made the runtime %d MB resident' % (what, peak))
        probe.end('caps')
        stop(rt)
    finally:
        server.shutdown()
        rt.kill()


def check_child_output_text(root):
    # A child writing hundreds of kilobytes of mixed, cut and invalid UTF-8 to both outputs:
    # the script gets each output as text with every invalid byte as one U+FFFD, nothing lost,
    # doubled or moved wherever the runtime cut the output on its way into the engine.
    import codecs
    codecs.register_error('one_per_byte', lambda e: ('\ufffd', e.start + 1))
    rt = Home(root).start()
    try:
        pattern = b'ab\xe2\x82\xac\xf0\x9f\x98\x80\xff\x80\xc3\xa9\x00\xf0\x9f\x98z\xe2\x82\x80\x80'
        data = pattern * (400000 // len(pattern)) + b'\xf0\x9f\x98'
        path = os.path.join(root, 'out.bin')
        with open(path, 'wb') as f:
            f.write(data)
        want = data.decode('utf-8', errors='one_per_byte')
        for what, script in (
                ('outputs', "const r = host.spawn('sh', ['-c', 'cat %s; cat %s >&2']); output = [r.stdout, r.stderr];"
                 % (path, path)),
                ('empty', "const r = host.spawn('true', []); output = [r.stdout, r.stderr];")):
            reply = rt.client().result('script.eval', {'script': script})
            if not reply.get('ok'):
                fail('%s: script.eval answered %r' % (what, reply))
            got = reply['data']
            expected = [want, want] if what == 'outputs' else ['', '']
            if got != expected:
                fail('%s: the script got %r characters, not the %r written' %
                     (what, [len(g) for g in got], [len(e) for e in expected]))
        stop(rt)
    finally:
        rt.kill()


checks = {
    'silent_plugin': check_silent_plugin,
    'stuck_event_job': check_stuck_event_job,
    'many_jobs': check_many_jobs,
    'timed_out_job': check_timed_out_job,
    'stop_during_spawn': check_stop_during_spawn,
    'caps': check_caps,
    'child_output_text': check_child_output_text,
    'wasm_modules': check_wasm_modules,
}

for name, check in checks.items():
    if only and name not in only:
        continue
    root = tempfile.mkdtemp(prefix='tovra-hostile-')
    try:
        check(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
print('ok')
