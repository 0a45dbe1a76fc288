# A client of the headless runtime asks for the registry's catalogue, as the store does, against a
# registry on this computer: when the registry answers 404 the error says "refused": true (the
# store then asks it nothing more); when it serves an unreadable catalogue, or cannot be reached,
# "refused": false, also when what it serves is not UTF-8, nests too deep or is too large for a
# reply. The codes and messages stay the runtime's, and every reply is UTF-8 JSON.
import http.server, json, os, shutil, socket, struct, subprocess, sys, tempfile, threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'TovraApp'))
from app_test_support import socket_line  # noqa: E402

binary = sys.argv[1]


def fail(why):
    print('FAIL:', why)
    sys.exit(1)


class Registry(http.server.BaseHTTPRequestHandler):
    answer = (404, b'')

    def do_GET(self):
        status, body = Registry.answer
        self.send_response(status)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def ask(s, i):
    req = json.dumps({'jsonrpc': '2.0', 'id': i, 'method': 'tovra.registry_index', 'params': {}}).encode()
    s.sendall(struct.pack('>I', len(req)) + req)
    head = b''
    while len(head) < 4:
        head += s.recv(4 - len(head)) or fail('the runtime closed the connection')
    n, body = struct.unpack('>I', head)[0], b''
    while len(body) < n:
        body += s.recv(n - len(body)) or fail('the runtime closed the connection')
    try:
        v = json.loads(body.decode('utf-8'))
    except ValueError:
        fail('the reply is not UTF-8 JSON: %r' % body[:200])
    return v.get('result', v)


def run(tmp, registry_url, answers):
    env = dict(os.environ, TOVRA_DATA_DIR=os.path.join(tmp, 'data'), TOVRA_REGISTRY=registry_url)
    env.pop('TOVRA_REGISTRY_DIR', None)
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        s = socket.socket(socket.AF_UNIX)
        s.settimeout(60)
        s.connect(socket_line(proc))
        s.sendall(struct.pack('>I', 17) + b'{"tovra_hello":1}')
        for i, (answer, message, refused) in enumerate(answers):
            Registry.answer = answer
            r = ask(s, i + 1)
            err = r.get('error') or {}
            if r.get('ok') is not False or err.get('code') != 'REGISTRY_FETCH' or err.get('message') != message \
                    or err.get('refused') is not refused:
                fail('%r answered %r' % (answer, r))
        s.close()
    finally:
        proc.terminate()
        proc.wait(timeout=30)


tmp = tempfile.mkdtemp(prefix='tovra-regidx-')
try:
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Registry)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    run(tmp, 'http://127.0.0.1:%d' % server.server_address[1], [
        ((404, b''), 'registry returned HTTP 404', True),
        ((503, b'busy'), 'registry returned HTTP 503', True),
        ((200, b'{"tovras": ['), "The registry's catalogue could not be read (not JSON).", False),
        # Every reply stays UTF-8 JSON that a reply can carry: a catalogue that is not is the
        # registry's failure, with its reason.
        ((200, b'{"tovras": [{"name": "\xff\xfe"}]}'), "The registry's catalogue could not be read (not UTF-8).",
         False),
        ((200, b'[' * 400 + b']' * 400),
         "The registry's catalogue could not be read (nested deeper than 100 levels).", False),
        ((200, b'{"tovras": ["' + b'a' * (40 << 20) + b'"]}'),
         "The registry's catalogue could not be read (larger than 8 MiB).", False),
    ])
    server.shutdown()
    # Nobody listens on the closed port.
    closed = socket.socket()
    closed.bind(('127.0.0.1', 0))
    port = closed.getsockname()[1]
    closed.close()
    run(tmp, 'http://127.0.0.1:%d' % port, [(None, 'Could not connect to the server.', False)])
    run(tmp, 'not a url', [(None, 'invalid registry URL', True)])
finally:
    shutil.rmtree(tmp, ignore_errors=True)
print('ok')
