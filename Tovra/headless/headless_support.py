"""What the tests of tovra-headless driven from other processes share: the runtime on a data
directory of its own, the host's connection that approves installs, and a second client whose
waits show whether anything held the runtime up."""
import json
import os
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'TovraApp'))
from app_test_support import Peer, Program, fail, send_frame, socket_line  # noqa: E402


def free_port():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return port


class HostPeer(Peer):
    """The host's connection: approves every install and keeps the summaries it was shown."""

    def __init__(self, path):
        super().__init__(path, role='host')
        self.s.settimeout(None)  # it waits for the runtime's requests as long as the runtime runs
        self.summaries = []
        # Answered once the runtime heard the hello: from then on it has a host to ask.
        self.ready = threading.Event()
        threading.Thread(target=self.serve, daemon=True).start()
        send_frame(self.s, json.dumps({'jsonrpc': '2.0', 'id': 'ready', 'method': 'tovra.list', 'params': {}}).encode())
        if not self.ready.wait(60):
            fail('the host connection was not heard')

    def take(self, n):
        d = b''
        while len(d) < n:
            c = self.s.recv(n - len(d))
            if not c:
                raise OSError('closed')
            d += c
        return d

    def serve(self):
        try:
            while True:
                v = json.loads(self.take(struct.unpack('>I', self.take(4))[0]))
                if v.get('id') == 'ready' and 'method' not in v:
                    self.ready.set()
                    continue
                if v.get('method') == 'host.install.confirm':
                    self.summaries.append(v.get('params'))
                    answer = {'ok': True, 'data': {'approve': True}}
                else:
                    answer = {'ok': True, 'data': {}}
                if 'id' in v and 'method' in v:
                    send_frame(self.s, json.dumps({'jsonrpc': '2.0', 'id': v['id'], 'result': answer}).encode())
        except OSError:
            pass


class Runtime(Program):
    """tovra-headless on the data directory data (and the plugins directory plugins, when given),
    its agent server on a free port unless port names one, at most descriptors open descriptors
    when given, env's variables added to its environment, and with host the host's connection (`host`); served once it is made. Its log is
    kept line by line (Program's), its standard output read away, and `peer` is a client's
    connection."""

    def __init__(self, binary, data, plugins=None, port=None, descriptors=None, host=False, env=None):
        self.data = data
        self.plugins = plugins
        self.port = port or free_port()
        self.stopped = False
        env = dict(os.environ, TOVRA_DATA_DIR=data, TOVRA_TEST_MCP_PORT=str(self.port), **(env or {}))
        if plugins:
            env['TOVRA_PLUGINS_DIR'] = plugins

        def limit():
            # A machine's usual limit on descriptors, so that running out shows.
            if descriptors:
                import resource
                resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))
        super().__init__(binary, env, stdout=subprocess.PIPE, preexec_fn=limit, errors='replace')
        self.sock = socket_line(self.proc, limit=60)
        threading.Thread(target=self.read_out, daemon=True).start()
        self.host = HostPeer(self.sock) if host else None
        self.peer = Peer(self.sock)

    def read_out(self):
        # The log goes to standard output too; read away so that the runtime never blocks on it.
        while os.read(self.proc.stdout.fileno(), 65536):
            pass

    def client(self):
        """A new client's connection."""
        return Peer(self.sock)

    def log(self):
        with self.cv:
            return '\n'.join(self.lines)

    def logged(self, text, limit=30):
        """Whether a line of the log holds text, waiting up to limit seconds for it."""
        end = time.time() + limit
        with self.cv:
            while not any(text in l for l in self.lines):
                left = end - time.time()
                if left <= 0 or self.ended:
                    return False
                self.cv.wait(left)
            return True

    def figures(self):
        """Threads, descriptors and resident kilobytes of the runtime."""
        pid = self.proc.pid
        threads = len(os.listdir('/proc/%d/task' % pid))
        fds = len(os.listdir('/proc/%d/fd' % pid))
        rss = 0
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                if line.startswith('VmRSS:'):
                    rss = int(line.split()[1])
        return {'threads': threads, 'fds': fds, 'rss_kb': rss}

    def stop(self, sig=signal.SIGINT, limit=120, status=0):
        self.stopped = True
        if self.host:
            self.host.s.close()
        super().stop(sig, limit, status)

    def kill(self):
        """Ends the runtime at once if it still runs (a call left waiting would hold an orderly
        stop up), and shows its log if it had ended by itself with a failure."""
        if not self.stopped and self.proc.poll() is not None and self.proc.returncode != 0:
            print('the runtime ended by itself (status %d):\n%s' % (self.proc.returncode, self.last_lines()))
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class PluginHome:
    """A data directory with a plugins directory of its own, for runtimes of binary started on
    it; stdio plugins there run the program at stdio_plugin."""

    def __init__(self, root, binary, stdio_plugin, actions=('hang', 'echo')):
        self.binary = binary
        self.stdio_program = stdio_plugin
        self.actions = actions
        self.data = os.path.join(root, 'data')
        self.plugins = os.path.join(root, 'plugins')
        os.makedirs(self.plugins, exist_ok=True)

    def start(self):
        return Runtime(self.binary, self.data, plugins=self.plugins)

    def seed(self, packages, jobs=()):
        """Tovras (manifest, script) and job rows written straight into the database, as an
        install would have left them; the runtime makes the database on a first start."""
        if not os.path.exists(os.path.join(self.data, 'tovra.sqlite3')):
            self.start().stop(signal.SIGINT, limit=60, status=None)
        db = sqlite3.connect(os.path.join(self.data, 'tovra.sqlite3'))
        for manifest, script in packages:
            m = dict(manifest)
            if script is not None:
                m['scripts'] = {'js': script}
            db.execute('INSERT INTO tovras(id, package_json, schema_revision, installed_at, updated_at) '
                       'VALUES(?, ?, 1, 0, 0)', (m['id'], json.dumps({'manifest': m, 'ui': {'type': 'Page'}})))
            db.execute('INSERT INTO app_background(app_id, active, updated_at) VALUES(?, 1, 0)', (m['id'],))
        for app, job, kind, spec, handler, next_fire in jobs:
            db.execute('INSERT INTO scheduler_jobs(app_id, job_id, trigger_kind, trigger_spec_json, handler, '
                       "while_cond, next_fire_at_ms, last_fire_at_ms, last_status) VALUES(?, ?, ?, ?, ?, 'always', "
                       "?, 0, 'never')", (app, job, kind, json.dumps(spec), handler, next_fire))
        db.commit()
        db.close()

    def stdio_plugin(self, ns, fixture='{}'):
        ver = os.path.join(self.plugins, ns, '1.0.0')
        os.makedirs(os.path.join(ver, 'dist'))
        os.symlink(self.stdio_program, os.path.join(ver, 'dist', ns))
        with open(os.path.join(ver, 'dist', 'fixture.json'), 'w') as f:
            f.write(fixture)
        manifest = {'manifest': {'id': ns, 'name': ns, 'version': '1.0.0', 'plugin': True, 'namespace': ns,
                                 'actions': [{'name': a} for a in self.actions],
                                 'backend': {'kind': 'stdio', 'path': 'dist', 'capabilities': [],
                                             'emits': ['moved']}}}
        with open(os.path.join(ver, 'tplugin.json'), 'w') as f:
            json.dump(manifest, f)


def answer_time(sock, limit=None, peer=None):
    """How long a `tovra.list` waited for its answer, on peer or else on a new connection (its
    opening counted); a wait past limit seconds fails the test."""
    began = time.time()
    if peer:
        peer.call('tovra.list', {})
    else:
        p = Peer(sock)
        try:
            p.s.settimeout(10)
            p.call('tovra.list', {})
        finally:
            p.s.close()
    took = time.time() - began
    if limit is not None and took > limit:
        fail('a second client waited %.0f ms' % (took * 1000))
    return took


class SecondClient:
    """A second client asking `tovra.list` on a thread of its own every `every` seconds until
    `end`, on one connection it keeps or (fresh) on a new one each time; each answer within limit
    seconds when given. `end` gives its longest wait."""

    def __init__(self, sock, every, limit=None, fresh=False):
        self.sock = sock
        self.every = every
        self.limit = limit
        self.peer = None if fresh else Peer(sock)
        self.worst = 0.0
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.done.is_set():
            self.worst = max(self.worst, answer_time(self.sock, self.limit, self.peer))
            time.sleep(self.every)

    def end(self):
        self.done.set()
        self.thread.join(timeout=60)
        return self.worst


def answered_throughout(sock, work, every, limit):
    """Runs work while a SecondClient asks on new connections, each answer within limit; what
    work gave and the longest wait."""
    second = SecondClient(sock, every, limit, fresh=True)
    try:
        result = work()
    finally:
        worst = second.end()
    return result, worst
