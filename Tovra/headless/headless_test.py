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


def second_is_refused(data_dir, path):
    # A second runtime on the same data directory must not take the live socket over.
    env = dict(os.environ, TOVRA_DATA_DIR=data_dir)
    try:
        second = subprocess.run([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    except subprocess.TimeoutExpired:
        fail('a second runtime on a served data directory kept running')
    if second.returncode == 0:
        fail('a second runtime on a served data directory exited 0')
    if ('another runtime serves ' + path).encode() not in second.stderr:
        fail('the second runtime did not say why: %r' % second.stderr)
    if not os.path.lexists(path):
        fail('the second runtime removed the first one\'s socket')


def run_once(data_dir, check_second=False):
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
        if check_second:
            second_is_refused(data_dir, path)
            send(s, json.dumps({'jsonrpc': '2.0', 'id': 9, 'method': 'tovra.list', 'params': {}}).encode())
            n = struct.unpack('>I', recv(s, 4))[0]
            if json.loads(recv(s, n)).get('id') != 9:
                fail('the first runtime stopped answering after the second was refused')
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
    path = run_once(data, check_second=True)
    # A socket file left by a run that was killed is replaced.
    stale = socket.socket(socket.AF_UNIX)
    stale.bind(path)
    stale.close()
    run_once(data)
finally:
    shutil.rmtree(root, ignore_errors=True)
print('ok')
