# The headless user runtime as `make run` starts it: on a fresh data directory it prints its
# socket, a client in another process talks to it, and SIGINT stops it cleanly without leaving
# the socket file behind. A stale socket file of an earlier run does not stop the next start.
import json, os, select, shutil, signal, socket, struct, subprocess, sys, tempfile

binary = sys.argv[1]


def fail(why):
    print('FAIL:', why)
    sys.exit(1)


def send(s, b):
    s.sendall(struct.pack('>I', len(b)) + b)


def recv(s, n):
    d = b''
    while len(d) < n:
        c = s.recv(n - len(d))
        if not c:
            fail('the runtime closed the connection')
        d += c
    return d


def socket_line(proc):
    # The line that names the socket, within 30 s.
    out = b''
    while True:
        ready, _, _ = select.select([proc.stdout], [], [], 30)
        if not ready:
            fail('no socket line within 30 s; got %r' % out)
        c = os.read(proc.stdout.fileno(), 4096)
        if not c:
            fail('the runtime ended before serving; got %r' % out)
        out += c
        for line in out.decode(errors='replace').splitlines():
            if line.startswith('tovra: socket '):
                return line[len('tovra: socket '):].split(' (')[0]


def call(s, i, method, params):
    send(s, json.dumps({'jsonrpc': '2.0', 'id': i, 'method': method, 'params': params}).encode())
    n = struct.unpack('>I', recv(s, 4))[0]
    v = json.loads(recv(s, n))
    if v.get('id') != i or not v['result'].get('ok'):
        fail('%s answered %r' % (method, v))
    return v['result'].get('data')


def store_background_job(data_dir):
    # A tovra with an "always" job every 500 ms that may run headless, written straight into
    # the database of a stopped runtime, as an install would have left it.
    import sqlite3
    package = json.dumps({'manifest': {'id': 'ticker', 'version': '1.0.0', 'name': 'Ticker',
                                       'jobs': [{'id': 'beat', 'run': 'beat', 'every': 500}]},
                          'ui': {'type': 'Page'}})
    db = sqlite3.connect(os.path.join(data_dir, 'tovra.sqlite3'))
    db.execute('INSERT INTO tovras(id, package_json, schema_revision, installed_at, updated_at) '
               "VALUES('ticker', ?, 1, 0, 0)", (package,))
    db.execute('INSERT INTO scheduler_jobs(app_id, job_id, trigger_kind, trigger_spec_json, handler, while_cond, '
               "next_fire_at_ms, last_fire_at_ms, last_status) VALUES('ticker', 'beat', 'interval', "
               """'{"ms":500}', 'beat', 'always', 500, 0, 'never')""")
    db.execute("INSERT INTO app_background(app_id, active, updated_at) VALUES('ticker', 1, 0)")
    db.commit()
    db.close()


def runs_recorded(s):
    # The timer alone runs the job: wait for two runs, asking only for the history.
    for attempt in range(200):
        runs = call(s, 100 + attempt, 'scheduler.runs', {'app_id': 'ticker', 'job_id': 'beat'})['runs']
        if len(runs) >= 2:
            return
        select.select([], [], [], 0.1)
    fail('no two runs of the background job within 20 s')


def run_once(data_dir, during=None):
    env = dict(os.environ, TOVRA_DATA_DIR=data_dir)
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        path = socket_line(proc)
        if path != os.path.join(data_dir, 'tovra.sock'):
            fail('socket at %s, not in the data directory' % path)
        if oct(os.lstat(path).st_mode & 0o777) != oct(0o600):
            fail('socket mode %o' % (os.lstat(path).st_mode & 0o777))
        s = socket.socket(socket.AF_UNIX)
        s.settimeout(10)
        s.connect(path)
        send(s, b'{"tovra_hello":1}')
        for i, method in enumerate(('tovra.list', 'log.tail')):
            send(s, json.dumps({'jsonrpc': '2.0', 'id': i + 1, 'method': method, 'params': {}}).encode())
            n = struct.unpack('>I', recv(s, 4))[0]
            v = json.loads(recv(s, n))
            if v.get('id') != i + 1 or not v['result'].get('ok'):
                fail('%s answered %r' % (method, v))
        if during:
            during(s)
        # Ctrl-C with a client still connected.
        proc.send_signal(signal.SIGINT)
        try:
            rc = proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            fail('still running 30 s after SIGINT')
        if rc != 0:
            fail('exit code %d after SIGINT' % rc)
        if os.path.lexists(path):
            fail('the socket file is left behind')
        s.close()
        return path
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


root = tempfile.mkdtemp(prefix='tovra-headless-')
try:
    data = os.path.join(root, 'data')  # does not exist yet: a fresh machine
    path = run_once(data)
    # A socket file left by a run that was killed is replaced.
    stale = socket.socket(socket.AF_UNIX)
    stale.bind(path)
    stale.close()
    run_once(data)
    store_background_job(data)
    run_once(data, runs_recorded)
finally:
    shutil.rmtree(root, ignore_errors=True)
print('ok')
