# The headless user runtime as `make run-headless` starts it: on a fresh data directory it prints its
# socket, a client in another process talks to it, and SIGINT stops it cleanly without leaving
# the socket file behind. A stale socket file of an earlier run does not stop the next start.
# The agent server comes up on port 7330 with a private mcp.json that the stop removes (and
# keeps a connection an agent's client asks it to keep);
# a second runtime finds the port taken, says so and serves its socket all the same. A second
# runtime on the same data directory never takes the live socket over: it says so and exits
# non-zero, and the first one goes on answering.
import http.client, json, os, select, shutil, signal, socket, struct, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'TovraApp'))
from app_test_support import fail, recv_exact as recv, send_frame as send, socket_line  # noqa: E402

binary = sys.argv[1]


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
                                       'jobs': [{'id': 'beat', 'run': 'beat', 'every': 500}],
                                       'collections': {'notes': {'schema': {'title': {'type': 'string'}}}}},
                          'ui': {'type': 'Page', 'props': {'title': 'Ticker'}, 'children': [
                              {'type': 'DataList', 'props': {'collection': 'notes'},
                               'item': {'type': 'Text', 'props': {'content': {'op': 'bind_item', 'field': 'title'}}}}]}})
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


def snapshots_over_the_socket(s):
    # A snapshot's reply crosses the socket whole, the same bytes each time; the rows and texts
    # the client sends come back escaped as they went in.
    runs_recorded(s)
    params = {'app_id': 'ticker', 'collections': {'notes': [{'id': str(i), 'title': 'n"%d\n' % i} for i in range(300)]}}
    replies = []
    for i in range(3):
        send(s, json.dumps({'jsonrpc': '2.0', 'id': 300 + i, 'method': 'apple.snapshot', 'params': params}).encode())
        n = struct.unpack('>I', recv(s, 4))[0]
        replies.append(json.loads(recv(s, n))['result'])
    if not replies[0].get('ok') or any(r.get('data') != replies[0].get('data') for r in replies):
        fail('apple.snapshot answered %.300r' % replies)
    data = replies[0]['data']
    if not data['text'].startswith('@e1 [page] "Ticker"\n@e2 [text] "n\"0\n"\n') or len(data['refs']) != 301:
        fail('apple.snapshot text %r with %d refs' % (data['text'][:80], len(data['refs'])))
    if data['refs']['e301']['item'] != {'id': '299', 'title': 'n"299\n'} or data['refs']['e301']['index'] != 299:
        fail('apple.snapshot entry %r' % data['refs']['e301'])


def second_is_refused(data_dir):
    path = os.path.join(data_dir, 'tovra.sock')

    def check(s):
        env = dict(os.environ, TOVRA_DATA_DIR=data_dir)
        try:
            second = subprocess.run([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        except subprocess.TimeoutExpired:
            fail('a second runtime on a served data directory kept running')
        # It leaves the directory to the first, having touched nothing, and says why.
        if second.returncode != 0:
            fail('a second runtime on a served data directory exited %d' % second.returncode)
        said = second.stderr.decode(errors='replace').strip()
        if not said.startswith('tovra: %s is served by another tovra-headless (pid ' % data_dir) or second.stdout:
            fail('the second runtime said %r, and %r on stdout' % (said, second.stdout))
        if not os.path.lexists(path):
            fail('the second runtime removed the first one\'s socket')
        call(s, 9, 'tovra.list', {})
    return check


def port_free(port):
    s = socket.socket()
    try:
        s.bind(('127.0.0.1', port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def start(data_dir, err_path):
    env = dict(os.environ, TOVRA_DATA_DIR=data_dir)
    err = open(err_path, 'wb')
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=err)
    err.close()
    return proc


def talk(path):
    s = socket.socket(socket.AF_UNIX)
    s.settimeout(10)
    s.connect(path)
    send(s, b'{"tovra_hello":1}')
    for i, method in enumerate(('tovra.list', 'log.tail')):
        call(s, i + 1, method, {})
    return s


def stop(proc):
    proc.send_signal(signal.SIGINT)
    try:
        rc = proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        fail('still running 30 s after SIGINT')
    if rc != 0:
        fail('exit code %d after SIGINT' % rc)


def stderr_line(err_path, prefix):
    deadline = time.time() + 30
    while time.time() < deadline:
        with open(err_path, 'rb') as f:
            for line in f.read().decode(errors='replace').splitlines():
                if line.startswith(prefix):
                    return line
        time.sleep(0.05)
    fail('no line %r on standard error' % prefix)


def check_agent_server(data_dir, err_path):
    line = stderr_line(err_path, '[tovra-mcp] ')
    if line != '[tovra-mcp] http://127.0.0.1:7330/mcp':
        fail('agent server line %r' % line)
    path = os.path.join(data_dir, 'mcp.json')
    if os.lstat(path).st_mode & 0o777 != 0o600:
        fail('mcp.json mode %o' % (os.lstat(path).st_mode & 0o777))
    info = json.load(open(path))
    if list(info) != ['transport', 'url', 'token', 'tools'] or info['url'] != 'http://127.0.0.1:7330/mcp':
        fail('mcp.json holds %r' % info)
    c = http.client.HTTPConnection('127.0.0.1', 7330, timeout=10)
    c.request('POST', '/mcp', body=json.dumps({'jsonrpc': '2.0', 'id': 1, 'method': 'tools/call',
                                               'params': {'name': 'tovra_apps', 'arguments': {}}}),
              headers={'Authorization': 'Bearer ' + info['token'], 'Content-Type': 'application/json'})
    r = c.getresponse()
    body = json.loads(r.read())
    if r.status != 200 or body['result']['isError'] or not isinstance(json.loads(body['result']['content'][0]['text']), list):
        fail('tovra_apps answered %d %r' % (r.status, body))
    # An agent's client that keeps its connection sends its calls on one socket.
    kept = http.client.HTTPConnection('127.0.0.1', 7330, timeout=10)
    sockets = set()
    for i in range(3):
        kept.request('POST', '/mcp', body=json.dumps({'jsonrpc': '2.0', 'id': 10 + i, 'method': 'tools/list'}),
                     headers={'Authorization': 'Bearer ' + info['token'], 'Content-Type': 'application/json',
                              'Connection': 'keep-alive'})
        sockets.add(id(kept.sock))
        r = kept.getresponse()
        body = json.loads(r.read())
        if r.status != 200 or body.get('id') != 10 + i or r.getheader('Connection') != 'keep-alive':
            fail('kept call %d answered %d %r %r' % (i, r.status, r.getheaders(), body))
    if len(sockets) != 1:
        fail('the kept calls used %d connections' % len(sockets))
    kept.close()
    return info['token']


def run_once(data_dir, agent, during=None):
    err_path = data_dir + '.stderr'
    proc = start(data_dir, err_path)
    try:
        path = socket_line(proc)
        if path != os.path.join(data_dir, 'tovra.sock'):
            fail('socket at %s, not in the data directory' % path)
        if oct(os.lstat(path).st_mode & 0o777) != oct(0o600):
            fail('socket mode %o' % (os.lstat(path).st_mode & 0o777))
        s = talk(path)
        if during:
            during(s)
        token = None
        if agent:
            token = check_agent_server(data_dir, err_path)
            # A second runtime on another directory: the port is taken, its socket serves.
            other = data_dir + '-second'
            other_err = other + '.stderr'
            second = start(other, other_err)
            try:
                talk(socket_line(second)).close()
                stderr_line(other_err, '[tovra-mcp] bind 7330 failed')
                if os.path.exists(os.path.join(other, 'mcp.json')):
                    fail('the second runtime wrote mcp.json without its server')
                stop(second)
            finally:
                if second.poll() is None:
                    second.kill()
                    second.wait()
        # Ctrl-C with a client still connected.
        stop(proc)
        if os.path.lexists(path):
            fail('the socket file is left behind')
        s.close()
        return path, token
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


root = tempfile.mkdtemp(prefix='tovra-headless-')
try:
    data = os.path.join(root, 'data')  # does not exist yet: a fresh machine
    # Port 7330 held by something else (a `make run` of the developer's) leaves the agent
    # checks out rather than failing them.
    agent = port_free(7330)
    if not agent:
        print('note: port 7330 is taken; the agent server checks are skipped')
    path, token = run_once(data, agent)
    # A socket file left by a run that was killed is replaced.
    stale = socket.socket(socket.AF_UNIX)
    stale.bind(path)
    stale.close()
    # The stop took mcp.json with it: agents find no token of a runtime that is gone, and the
    # next start makes a new one.
    if os.path.exists(os.path.join(data, 'mcp.json')):
        fail('mcp.json is left after the runtime stopped')
    _, again = run_once(data, agent, second_is_refused(data))
    if agent and token == again:
        fail('a restart kept the token of the stopped runtime')
    store_background_job(data)
    run_once(data, False, snapshots_over_the_socket)
finally:
    shutil.rmtree(root, ignore_errors=True)
print('ok')
