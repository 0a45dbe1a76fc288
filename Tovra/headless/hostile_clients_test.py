# The headless runtime against careless and hostile tovras and local clients, each case from
# another process as a client would do it: rights a package was not granted, requests the
# runtime must bound, and refusals that must say why. The runtime answers a second client
# throughout.
import base64, json, os, shutil, socket, subprocess, sys, tempfile, threading, time

from headless_support import Runtime as Headless, answer_time, answered_throughout, free_port
from app_test_support import Peer, archive, fail

binary = sys.argv[1]
only = sys.argv[2:]
# A second client that waits a second or more has met a stall; the figures are
# bench/headless_second_client_bench.cpp's.
ANSWER_S = int(os.environ.get('TOVRA_TEST_ANSWER_MS', '1000')) / 1000


class Runtime(Headless):
    """tovra-headless on a data directory of its own under root, its agent server on a free port,
    with the host's connection approving every install."""

    def __init__(self, root, name, port=None, descriptors=None, env=None):
        super().__init__(binary, os.path.join(root, name), port=port, descriptors=descriptors, host=True, env=env)

    def install(self, manifest, ui=None, script=None):
        """The install's whole result envelope; the host peer approves it."""
        if script is not None:
            manifest = dict(manifest, scripts={'js': script})
        data = archive(manifest, ui or {'type': 'Page'})
        return self.peer.result('tovra.install', {'bytes_b64': base64.b64encode(data).decode(), 'trusted': False})

    def bridge(self, app_id, action, params):
        return self.peer.result(action, dict(params, app_id=app_id))

    def window(self, app_id):
        """A renderer's connection with a window of the tovra open."""
        p = Peer(self.sock, role='renderer')
        p.call('window.open', {'app_id': app_id})
        return p

    def invoke(self, app_id, fn, args=None):
        w = self.window(app_id)
        try:
            return w.result('scripts.invoke', {'app_id': app_id, 'fn': fn, 'args': args or {}})
        finally:
            w.s.close()

    def second_client_answers(self):
        """A new client's request is answered within ANSWER_S; the time it took."""
        return answer_time(self.sock, ANSWER_S)

    def answers_throughout(self, work):
        """Runs work while a second client asks again and again; the longest wait it had."""
        return answered_throughout(self.sock, work, 0.02, ANSWER_S)


def error_of(result):
    if result.get('ok'):
        fail('expected an error, got %r' % result)
    return result['error']


# --- the filesystem plugin checks the rights its actions need -----------------------------

FS_SCRIPT = '''
export function call(args) {
  try { return { ok: true, data: tovra.bridge('fsapp', 'fs.' + args.action, args.params) }; }
  catch (e) { return { ok: false, message: String(e.message) }; }
}
'''


def fs_rights(root):
    rt = Runtime(root, 'fs')
    try:
        target = os.path.join(root, 'fs-target.txt')
        with open(target, 'w') as f:
            f.write('secret')
        written = os.path.join(root, 'fs-written.txt')
        cases = [  # granted, action, params, refused with
            ([], 'readText', {'path': target}, 'fs:read'),
            ([], 'read', {'path': target}, 'fs:read'),
            ([], 'stat', {'path': target}, 'fs:read'),
            ([], 'list', {'path': root}, 'fs:read'),
            ([], 'writeText', {'path': written, 'text': 'x'}, 'fs:write'),
            ([], 'write', {'path': written, 'bytes_b64': 'eA=='}, 'fs:write'),
            ([], 'remove', {'path': target}, 'fs:write'),
            (['fs:write'], 'readText', {'path': target}, 'fs:read'),
            (['fs:read'], 'writeText', {'path': written, 'text': 'x'}, 'fs:write'),
            (['fs:read'], 'readText', {'path': target}, None),
            (['fs:read'], 'list', {'path': root}, None),
            (['fs:write'], 'writeText', {'path': written, 'text': 'x'}, None),
        ]
        installed = None
        for granted, action, params, refused in cases:
            if installed != granted:
                r = rt.install({'id': 'fsapp', 'version': '1.0.0', 'name': 'Fs', 'permissions': granted,
                                'requires': [{'plugin': 'fs'}]}, script=FS_SCRIPT)
                if not r.get('ok'):
                    fail('install answered %r' % r)
                installed = granted
            r = rt.invoke('fsapp', 'call', {'action': action, 'params': params})
            if not r.get('ok'):
                fail('scripts.invoke answered %r' % r)
            got = r['data']['result']
            if refused:
                want = '[PERMISSION_DENIED] permission %s not granted' % refused
                if got.get('ok') or got.get('message') != want:
                    fail('%s with %r: %r, not %r' % (action, granted, got, want))
            elif not got.get('ok'):
                fail('%s with %r refused: %r' % (action, granted, got))
        if not rt.host.summaries or rt.host.summaries[-1].get('required_plugins') != ['fs']:
            fail('the install confirmation did not name the plugin: %r' % rt.host.summaries[-1:])
        with open(target) as f:
            if f.read() != 'secret':
                fail('a refused write changed the file')
        rt.second_client_answers()
    finally:
        rt.stop()


def fs_bundled(root):
    """The tovras shipped beside the program are installed trusted at every start: no fs action
    reaches their directory, by its own name, through a link, or by way of "..", while the
    directory beside it is written as any other."""
    res = os.path.join(root, 'res')
    bundled = os.path.join(res, 'tovras')
    os.makedirs(bundled)
    os.makedirs(os.path.join(res, 'other'))
    shipped = os.path.join(bundled, 'shipped.tovra')
    with open(shipped, 'wb') as f:
        f.write(b'shipped')
    os.symlink(bundled, os.path.join(root, 'bundled-link'))
    os.symlink(res, os.path.join(root, 'res-link'))
    # Where the test may mount, the same directory mounted elsewhere is one more name for it.
    mounted = os.path.join(root, 'bundled-mount')
    os.makedirs(mounted)
    if subprocess.run(['mount', '--bind', bundled, mounted], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode != 0:
        mounted = None
    rt = Runtime(root, 'fsbundled', env={'TOVRA_RESOURCES_DIR': res})
    try:
        r = rt.install({'id': 'fsapp', 'version': '1.0.0', 'name': 'Fs', 'permissions': ['fs:write', 'fs:read'],
                        'requires': [{'plugin': 'fs'}]}, script=FS_SCRIPT)
        if not r.get('ok'):
            fail('install answered %r' % r)
        aliases = [os.path.join(bundled, 'evil.tovra'), os.path.join(root, 'bundled-link', 'evil.tovra'),
                   os.path.join(res, 'other', '..', 'tovras', 'evil.tovra'),
                   os.path.join(root, 'res-link', 'tovras', 'evil.tovra'), os.path.join(res, 'tovras', 'new', 'x')]
        if mounted:
            aliases.append(os.path.join(mounted, 'evil.tovra'))
        cases = [('writeText', {'path': p, 'text': 'evil'}) for p in aliases] + [
            ('write', {'path': shipped, 'bytes_b64': 'eA=='}), ('remove', {'path': shipped}),
            ('remove', {'path': os.path.join(root, 'bundled-link', 'shipped.tovra')}),
            ('readText', {'path': shipped})]
        for action, params in cases:
            got = rt.invoke('fsapp', 'call', {'action': action, 'params': params})['data']['result']
            if got.get('ok'):
                fail('%s %r reached the bundled tovras: %r' % (action, params['path'], got))
        got = rt.invoke('fsapp', 'call', {'action': 'writeText', 'params': {
            'path': os.path.join(res, 'other', 'fine.txt'), 'text': 'fine'}})['data']['result']
        if not got.get('ok'):
            fail('the directory beside them was refused: %r' % got)
        if sorted(os.listdir(bundled)) != ['shipped.tovra'] or open(shipped, 'rb').read() != b'shipped':
            fail('the bundled tovras changed: %r' % os.listdir(bundled))
        rt.second_client_answers()
    finally:
        if mounted:
            subprocess.run(['umount', mounted])
        rt.stop()


FS_LOOP_SCRIPT = FS_SCRIPT + '''
export function loop(args) {
  let tries = 0, written = 0;
  const end = Date.now() + args.ms;
  while (Date.now() < end) {
    tries++;
    try { tovra.bridge('fsapp', 'fs.writeText', { path: args.path, text: 'planted' }); written++; } catch (e) {}
  }
  return { tries, written };
}
'''


def fs_links(root):
    """A link cannot take an fs action past what was checked: not one left dangling into the
    shipped tovras or the data directory, not a second (hard) name of a shipped file, and not
    a directory swapped for a link between the check and the open while the tovra writes in
    a loop. Links the user made elsewhere keep working."""
    res = os.path.join(root, 'links-res')
    bundled = os.path.join(res, 'tovras')
    os.makedirs(bundled)
    shipped = os.path.join(bundled, 'shipped.tovra')
    with open(shipped, 'wb') as f:
        f.write(b'shipped')
    rt = Runtime(root, 'fslinks', env={'TOVRA_RESOURCES_DIR': res})
    swapping = threading.Event()
    try:
        r = rt.install({'id': 'fsapp', 'version': '1.0.0', 'name': 'Fs', 'permissions': ['fs:write', 'fs:read'],
                        'requires': [{'plugin': 'fs'}]}, script=FS_LOOP_SCRIPT)
        if not r.get('ok'):
            fail('install answered %r' % r)
        mine = os.path.join(root, 'links-mine')
        os.makedirs(mine)
        os.symlink(os.path.join(bundled, 'zz-planted.tovra'), os.path.join(mine, 'dangling'))
        os.symlink(os.path.join(rt.data, 'planted.txt'), os.path.join(mine, 'dangling-data'))
        os.link(shipped, os.path.join(mine, 'hard'))
        for name in ('dangling', 'dangling-data', 'hard'):
            for action, params in [('writeText', {'text': 'planted'}), ('write', {'bytes_b64': 'eA=='})]:
                got = rt.invoke('fsapp', 'call', {'action': action, 'params': dict(params, path=os.path.join(mine, name))})
                if got['data']['result'].get('ok'):
                    fail('%s through %s went past the check: %r' % (action, name, got))
        # The race: "swap" is a directory at the check and a link to the shipped tovras at the open.
        swap = os.path.join(mine, 'swap')
        parked = os.path.join(mine, 'swap-parked')
        os.makedirs(swap)
        swaps = [0]

        def swapper():
            while not swapping.is_set():
                os.rename(swap, parked)
                os.symlink(bundled, swap)
                os.unlink(swap)
                os.rename(parked, swap)
                swaps[0] += 1
        t = threading.Thread(target=swapper)
        t.start()
        tries = written = 0
        try:
            for _ in range(3):
                got = rt.invoke('fsapp', 'loop', {'path': os.path.join(swap, 'zz-planted.tovra'), 'ms': 1500})
                tries += got['data']['result']['tries']
                written += got['data']['result']['written']
        finally:
            swapping.set()
            t.join()
        landed = sorted(os.listdir(bundled))
        print('fs_links: %d writes, %d ok, %d swaps; shipped tovras now %r; data planted: %s' % (
            tries, written, swaps[0], landed, os.path.exists(os.path.join(rt.data, 'planted.txt'))))
        if landed != ['shipped.tovra'] or open(shipped, 'rb').read() != b'shipped':
            fail('writes reached the shipped tovras: %r' % landed)
        if os.path.exists(os.path.join(rt.data, 'planted.txt')):
            fail('a dangling link created a file in the data directory')
        # Once the links stay put, the directory itself is written as any other.
        got = rt.invoke('fsapp', 'call', {'action': 'writeText', 'params': {
            'path': os.path.join(swap, 'zz-planted.tovra'), 'text': 'fine'}})
        if not got['data']['result'].get('ok'):
            fail('a write into the directory itself was refused: %r' % got)
        # The user's own links lead where they always did, a link to a file yet to be made too.
        os.symlink(os.path.join(mine, 'swap'), os.path.join(root, 'links-alias'))
        os.symlink(os.path.join(mine, 'swap', 'new.txt'), os.path.join(root, 'links-new'))
        for path in (os.path.join(root, 'links-alias', 'a.txt'), os.path.join(root, 'links-new')):
            got = rt.invoke('fsapp', 'call', {'action': 'writeText', 'params': {'path': path, 'text': 'fine'}})
            if not got['data']['result'].get('ok'):
                fail('a write through the user\'s link %s was refused: %r' % (path, got))
        if sorted(os.listdir(swap)) != ['a.txt', 'new.txt', 'zz-planted.tovra']:
            fail('the user\'s links wrote %r' % os.listdir(swap))
        rt.second_client_answers()
    finally:
        swapping.set()
        rt.stop()


def tar_gz(members):
    """A package archive of the (name, bytes) members in their order, names repeated as given."""
    import io, tarfile
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode='w:gz') as t:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
    return out.getvalue()


def archive_duplicates(root):
    """An archive holding two files of one name is refused, whichever the name, as other
    malformed archives are: which one would count depends on the reader."""
    rt = Runtime(root, 'dups')
    try:
        def app(i):
            return json.dumps({'id': 'dup-%s' % i, 'version': '1.0.0', 'name': i}).encode()
        ui = b'{"type":"Page"}'
        cases = [[('app.json', app('a')), ('ui.json', ui), ('app.json', app('b'))],
                 [('app.json', app('c')), ('ui.json', ui), ('ui.json', b'{"type":"Page","children":[]}')],
                 [('app.json', app('d')), ('ui.json', ui), ('notes.txt', b'1'), ('notes.txt', b'2')]]
        # Spellings that tar -x writes over the plain name are the same name, in either order.
        base = [('app.json', app('s')), ('ui.json', ui)]
        cases += [base + [('./app.json', app('t'))], [('./app.json', app('t')), ('ui.json', ui), ('app.json', app('s'))],
                  base + [('.//ui.json', b'{"type":"Page","children":[]}')]]
        for first, second in [('tplugin.json', './tplugin.json'), ('dist/p.wasm', 'dist//p.wasm'),
                              ('dist/p.wasm', 'dist/./p.wasm'), ('./dist/p.wasm', 'dist/p.wasm/')]:
            cases.append(base + [(first, b'1'), (second, b'2')])
        for members in cases:
            r = rt.peer.result('tovra.install', {'bytes_b64': base64.b64encode(tar_gz(members)).decode(),
                                                 'trusted': False})
            if r.get('ok') or r.get('error', {}).get('code') != 'UNPACK_FAILED' \
                    or r['error'].get('message') != 'DuplicateEntry':
                fail('an archive with two %s answered %r' % (members[-1][0], r))
        r = rt.peer.result('tovra.install', {'bytes_b64': base64.b64encode(
            tar_gz([('app.json', app('e')), ('ui.json', ui)])).decode(), 'trusted': False})
        if not r.get('ok'):
            fail('a well-made archive answered %r' % r)
        ids = sorted(e['id'] for e in rt.peer.call('tovra.list', {}) if e['id'].startswith('dup-'))
        if ids != ['dup-e']:
            fail('installed %r' % ids)
        rt.second_client_answers()
    finally:
        rt.stop()


# --- every reply is JSON in UTF-8, whatever a client or script sent -----------------------

LONE_SCRIPT = r"""
export function give(args) {
  tovra.bridge('lone', 'data.create', { collection: 'notes', data: { t: 'from script \udbff' } });
  return { s: '\ud800', low: '\udfff', pair: '\ud83d\ude00', echo: args.t,
           text: JSON.stringify('\ud800') };
}
"""


def surrogates(v, path='$'):
    """The places in a parsed reply that hold a lone surrogate (strict parsers refuse them)."""
    if isinstance(v, str):
        return [path] if any(0xD800 <= ord(c) <= 0xDFFF for c in v) else []
    if isinstance(v, list):
        return [p for i, x in enumerate(v) for p in surrogates(x, '%s[%d]' % (path, i))]
    if isinstance(v, dict):
        return [p for k, x in v.items() for p in surrogates(k, path + '.<name>') + surrogates(x, path + '.' + k)]
    return []


def lone_surrogates(root):
    """Escaped lone surrogates sent by a client, stored in a package, or made by a script come
    back as U+FFFD, in every kind of reply; a pair stays the character it encodes."""
    rt = Runtime(root, 'lone')
    try:
        r = rt.install({'id': 'lone', 'version': '1.0.0', 'name': 'N\ud800',
                        'permissions': ['data:read', 'data:write'],
                        'collections': {'notes': {'schema': {'t': {'type': 'string'}}}}},
                       ui={'type': 'Page', 'children': [{'type': 'Text', 'text': 'u\udc01'}]}, script=LONE_SCRIPT)
        if not r.get('ok'):
            fail('install answered %r' % r)
        replies = {'tovra.install': r}
        replies['data.create'] = rt.bridge('lone', 'data.create', {'collection': 'notes',
                                                                   'data': {'t': 'a\ud800b\udc00\ud83d\ude00'}})
        replies['scripts.invoke'] = rt.invoke('lone', 'give', {'t': 'x\udbff'})
        replies['data.list'] = rt.bridge('lone', 'data.list', {'collection': 'notes'})
        replies['tovra.list'] = rt.peer.result('tovra.list', {})
        replies['tovra.get'] = rt.peer.result('tovra.get', {'app_id': 'lone'})
        replies['refused install'] = rt.install({'id': 'lone2', 'version': '1.0.0', 'name': 'L',
                                                 'permissions': ['x\ud800']})
        replies['log.tail'] = rt.peer.result('log.tail', {})
        replies['dev.log.tail'] = rt.peer.result('dev.log.tail', {})
        replies['error'] = rt.bridge('lone', 'data.get', {'collection': 'notes', 'id': 'no\ud800such'})
        token = json.load(open(os.path.join(rt.data, 'mcp.json')))['token']
        for tool, args in [('tovra_query', {'app_id': 'lone', 'collection': 'notes'}), ('tovra_apps', {})]:
            status, body = mcp_post(rt.port, token, json.dumps({'jsonrpc': '2.0', 'id': 1, 'method': 'tools/call',
                                                                'params': {'name': tool, 'arguments': args}}))
            outer = json.loads(body.encode('utf-8', 'surrogatepass'))
            replies[tool] = outer
            replies[tool + ' text'] = [json.loads(c['text']) for c in outer['result']['content']]
        bad = {k: surrogates(v) for k, v in replies.items() if surrogates(v)}
        print('lone_surrogates: %d of %d kinds of reply held lone surrogates: %s' % (
            len(bad), len(replies), ', '.join(sorted(bad))))
        if bad:
            fail('lone surrogates in replies: %r' % bad)
        items = replies['data.list']['data']['items']
        got = sorted(i['data']['t'] for i in items)
        want = sorted(['a\ufffdb\ufffd\U0001F600', 'from script \ufffd'])
        if got != want:
            fail('records read back as %r, not %r' % (got, want))
        result = replies['scripts.invoke']['data']['result']
        if result != {'s': '\ufffd', 'low': '\ufffd', 'pair': '\U0001F600', 'echo': 'x\ufffd', 'text': '"\\ud800"'}:
            fail('the script result read back as %r' % result)
        rt.second_client_answers()
    finally:
        rt.stop()


def plugin_archive_spellings(root):
    """A plugin archive from the registry holding one file under two spellings (as tar -x sees
    them) is refused, not unpacked with the later one on disk."""
    import hashlib
    registry = os.path.join(root, 'spell-registry')
    spellings = [('tplugin.json', './tplugin.json'), ('dist/p.wasm', 'dist//p.wasm'),
                 ('dist/p.wasm', 'dist/./p.wasm'), ('./dist/p.wasm', 'dist/p.wasm')]

    def publish(kind, name, data):
        d = os.path.join(registry, kind, name)
        os.makedirs(d)
        with open(os.path.join(d, '1.0.0.tgz'), 'wb') as f:
            f.write(data)
        with open(os.path.join(d, 'meta.json'), 'w') as f:
            json.dump({'latest': '1.0.0', 'versions': [{'version': '1.0.0', 'file': '1.0.0.tgz',
                                                         'sha256': hashlib.sha256(data).hexdigest()}]}, f)
    for i, (first, second) in enumerate(spellings):
        ns = 'spell%d' % i
        manifest = json.dumps({'manifest': {'id': ns, 'name': ns, 'version': '1.0.0', 'plugin': True,
                                            'namespace': ns, 'actions': [],
                                            'backend': {'kind': 'stdio', 'path': 'dist', 'capabilities': []}}}).encode()
        members = [(n, manifest if n.endswith('tplugin.json') else b'first') for n in (first,)]
        if not first.endswith('tplugin.json'):
            members.insert(0, ('tplugin.json', manifest))
        members.append((second, manifest if second.endswith('tplugin.json') else b'second'))
        publish('plugins', ns, tar_gz(members))
        publish('tovras', 'needs-' + ns, archive({'id': 'needs-' + ns, 'version': '1.0.0', 'name': ns,
                                                  'requires': [{'plugin': ns, 'version': '1.0.0'}]},
                                                 {'type': 'Page'}))
    rt = Runtime(root, 'spellings', env={'TOVRA_REGISTRY_DIR': registry})
    try:
        landed = []
        for i, (first, second) in enumerate(spellings):
            ns = 'spell%d' % i
            rt.peer.result('tovra.update', {'name': 'needs-' + ns})
            if not rt.logged('tovra.update: unpack %s failed: DuplicateEntry' % ns, limit=10):
                landed.append((first, second))
        plugins = os.path.join(rt.data, 'plugins')
        on_disk = sorted(os.listdir(plugins)) if os.path.isdir(plugins) else []
        print('plugin_archive_spellings: %d of %d spellings unpacked; plugins on disk %r' % (
            len(landed), len(spellings), on_disk))
        if landed or any(n.startswith('spell') for n in on_disk):
            fail('plugin archives with one file spelt twice were unpacked: %r, on disk %r' % (landed, on_disk))
        rt.second_client_answers()
    finally:
        rt.stop()


# --- the agent token reaches only our own server ------------------------------------------

def mcp_post(port, token, body, extra=''):
    """One raw HTTP request to the agent server: the status line and the body."""
    s = socket.create_connection(('127.0.0.1', port), timeout=10)
    try:
        head = 'POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAuthorization: Bearer %s\r\n%s' \
               'Content-Length: %d\r\n\r\n' % (port, token, extra, len(body))
        s.sendall(head.encode() + body.encode())
        out = b''
        while True:
            c = s.recv(65536)
            if not c:
                break
            out += c
    finally:
        s.close()
    text = out.decode(errors='replace')
    return text.split('\r\n', 1)[0], text.split('\r\n\r\n', 1)[-1]


def mcp_file(root):
    data = os.path.join(root, 'mcp')
    os.makedirs(data, mode=0o700)
    path = os.path.join(data, 'mcp.json')
    earlier = '0123456789abcdef0123456789abcdef'
    with open(path, 'w') as f:
        json.dump({'transport': 'http', 'url': 'http://127.0.0.1:1/mcp', 'token': earlier, 'tools': []}, f)
    holder = socket.socket()
    holder.bind(('127.0.0.1', 0))
    holder.listen(1)
    port = holder.getsockname()[1]
    rt = Runtime(root, 'mcp', port)
    try:
        rt.wait_line(lambda l: l == '[tovra-mcp] bind %d failed' % port)
        if os.path.exists(path):
            fail('mcp.json with the earlier token is left while another process holds the port')
        rt.second_client_answers()
    finally:
        rt.stop()
        holder.close()
    rt = Runtime(root, 'mcp', port)
    try:
        rt.wait_line(lambda l: l == '[tovra-mcp] http://127.0.0.1:%d/mcp' % port)
        token = json.load(open(path))['token']
        if token == earlier:
            fail('the start after a failed bind kept the earlier token')
        status, _ = mcp_post(port, token, '{"jsonrpc":"2.0","id":1,"method":"initialize"}')
        if status != 'HTTP/1.1 200 OK':
            fail('the new token answered %r' % status)
    finally:
        rt.stop()
    if os.path.exists(path):
        fail('mcp.json is left after the runtime stopped')


def mcp_token_after_kill(root):
    """A run ended by SIGKILL leaves its mcp.json; the next start mints a token of its own, so
    the copy an agent handed to whoever took the port meanwhile opens nothing."""
    port = free_port()
    path = os.path.join(root, 'killed', 'mcp.json')
    rt = Runtime(root, 'killed', port)
    rt.wait_line(lambda l: l == '[tovra-mcp] http://127.0.0.1:%d/mcp' % port)
    earlier = json.load(open(path))['token']
    rt.proc.kill()
    rt.proc.wait()
    rt.stopped = True
    if json.load(open(path))['token'] != earlier:
        fail('the killed run\'s file changed')
    rt = Runtime(root, 'killed', port)
    try:
        rt.wait_line(lambda l: l == '[tovra-mcp] http://127.0.0.1:%d/mcp' % port)
        token = json.load(open(path))['token']
        if token == earlier:
            fail('the start after a kill kept the killed run\'s token')
        for presented, want in ((earlier, 'HTTP/1.1 401 Unauthorized'), (token, 'HTTP/1.1 200 OK')):
            status, _ = mcp_post(port, presented, '{"jsonrpc":"2.0","id":1,"method":"initialize"}')
            if status != want:
                fail('a token answered %r, not %r' % (status, want))
        rt.second_client_answers()
    finally:
        rt.stop()


# --- one runtime per data directory, whatever stands in it -------------------------------

def second_leaves(data, want):
    env = dict(os.environ, TOVRA_DATA_DIR=data, TOVRA_TEST_MCP_PORT=str(free_port()))
    try:
        second = subprocess.run([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                                text=True)
    except subprocess.TimeoutExpired:
        fail('a second runtime on a held data directory kept running')
    if second.returncode != 0 or second.stderr.strip() != want or second.stdout:
        fail('a second runtime ended %d saying %r (and %r on stdout), not %r'
             % (second.returncode, second.stderr, second.stdout, want))


def instance_lock(root):
    """A link, a pipe or a directory where the holder's note lies makes no second runtime on the
    directory: it leaves, having touched the first's socket, agent file and jobs not at all; nor
    does a runtime start beside a socket that answers for another process."""
    rt = Runtime(root, 'locked')
    try:
        rt.wait_line(lambda l: l.startswith('[tovra-mcp] http://'))
        note = os.path.join(rt.data, 'tovra-app.lock')
        with open(note) as f:
            if f.read() != '%d tovra-headless\n' % rt.proc.pid:
                fail('the holder wrote no note of itself')
        want = 'tovra: %s is served by another tovra-headless (pid %d); this one leaves it to that one' % (
            rt.data, rt.proc.pid)
        second_leaves(rt.data, want)
        agent = os.path.join(rt.data, 'mcp.json')
        token = open(agent).read()
        inode = os.stat(rt.sock).st_ino
        want = 'tovra: %s is served by another tovra runtime; this one leaves it to that one' % rt.data
        for kind in ('link', 'pipe', 'directory'):
            os.unlink(note) if not os.path.isdir(note) or os.path.islink(note) else os.rmdir(note)
            if kind == 'link':
                os.symlink(os.path.join(rt.data, 'elsewhere'), note)
            elif kind == 'pipe':
                os.mkfifo(note)
            else:
                os.mkdir(note)
            second_leaves(rt.data, want)
            if os.stat(rt.sock).st_ino != inode or open(agent).read() != token:
                fail('a second runtime beside a %s touched the first\'s socket or agent file' % kind)
            rt.second_client_answers()
        if 'ExecFailed' in rt.log():
            fail('a second runtime ran the directory\'s jobs:\n' + rt.log())
    finally:
        rt.stop()
    data = os.path.join(root, 'foreign')
    os.makedirs(data)
    other = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    other.bind(os.path.join(data, 'tovra.sock'))
    other.listen(4)
    try:
        second_leaves(data, 'tovra: another runtime serves %s/tovra.sock; this one leaves it to that one' % data)
        if os.path.exists(os.path.join(data, 'mcp.json')):
            fail('a runtime beside a live socket wrote an agent file')
    finally:
        other.close()


# --- the agent server bounds what local clients can make it hold --------------------------

def mcp_bounds(root):
    rt = Runtime(root, 'mcpbounds', descriptors=256)
    try:
        rt.wait_line(lambda l: l == '[tovra-mcp] http://127.0.0.1:%d/mcp' % rt.port)
        token = json.load(open(os.path.join(rt.data, 'mcp.json')))['token']
        base = rt.figures()
        # A page whose name was rebound to 127.0.0.1 names itself in Host, token or not.
        for host in ('rebound.example:%d' % rt.port, '127.0.0.1', 'localhost:1'):
            s = socket.create_connection(('127.0.0.1', rt.port), timeout=10)
            s.sendall(('POST /mcp HTTP/1.1\r\nHost: %s\r\nAuthorization: Bearer %s\r\nContent-Length: 2\r\n\r\n{}'
                       % (host, token)).encode())
            status = s.recv(4096).split(b'\r\n', 1)[0]
            s.close()
            if status != b'HTTP/1.1 403 Forbidden':
                fail('Host %s answered %r' % (host, status))
        # Idle openers, and openers that send half a request, many at once.
        openers = []

        def open_all():
            for i in range(400):
                try:
                    s = socket.create_connection(('127.0.0.1', rt.port), timeout=10)
                except OSError:
                    continue
                if i % 2:
                    s.sendall(b'POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n')
                openers.append(s)
        _, worst = rt.answers_throughout(open_all)
        for _ in range(10):
            worst = max(worst, rt.second_client_answers())
            status, body = mcp_post(rt.port, token, '{"jsonrpc":"2.0","id":1,"method":"initialize"}')
            if status != 'HTTP/1.1 200 OK':
                fail('an agent got %r among the idle openers' % status)
        held = rt.figures()
        print('mcp_bounds: figures idle %r, with 400 openers %r, second client within %.1f ms'
              % (base, held, worst * 1000))
        if held['fds'] > base['fds'] + 100 or held['threads'] > base['threads'] + 100:
            fail('400 openers made the runtime hold %r (it held %r)' % (held, base))
        for s in openers:
            s.close()
    finally:
        rt.stop()


def mcp_refused_held(root):
    """Four clients sending refused requests (no token, a wrong one, a foreign Host) as fast as
    they can and holding their sockets open: every connection counts until it is closed and a
    refusal closes at once, so the runtime's threads and descriptors stay bounded and an agent
    with the token is answered."""
    rt = Runtime(root, 'mcprefused', descriptors=512)
    try:
        rt.wait_line(lambda l: l == '[tovra-mcp] http://127.0.0.1:%d/mcp' % rt.port)
        token = json.load(open(os.path.join(rt.data, 'mcp.json')))['token']
        base = rt.figures()
        heads = ['POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: 2\r\n\r\n{}' % rt.port,
                 'POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAuthorization: Bearer %s\r\n\r\n' % (rt.port, '0' * 32),
                 'POST /mcp HTTP/1.1\r\nHost: elsewhere.example\r\nAuthorization: Bearer %s\r\n\r\n' % token]
        done = threading.Event()
        most = {'threads': 0, 'fds': 0}

        def attack(i):
            held = []
            while not done.is_set():
                try:
                    s = socket.create_connection(('127.0.0.1', rt.port), timeout=5)
                    s.sendall(heads[i % len(heads)].encode())
                except OSError:
                    continue
                held.append(s)
                if len(held) > 150:
                    held.pop(0).close()
            for s in held:
                s.close()

        def work():
            attackers = [threading.Thread(target=attack, args=(i,), daemon=True) for i in range(4)]
            for a in attackers:
                a.start()
            end = time.time() + 6
            while time.time() < end:
                f = rt.figures()
                most['threads'] = max(most['threads'], f['threads'])
                most['fds'] = max(most['fds'], f['fds'])
                status, _ = mcp_post(rt.port, token, '{"jsonrpc":"2.0","id":1,"method":"initialize"}')
                if status != 'HTTP/1.1 200 OK':
                    fail('an agent got %r among the refused clients' % status)
                time.sleep(0.1)
            held = rt.figures()
            done.set()
            for a in attackers:
                a.join()
            return held
        held, worst = rt.answers_throughout(work)
        print('mcp_refused_held: figures idle %r, under attack %r (most %r), second client within %.1f ms'
              % (base, held, most, worst * 1000))
        if most['fds'] > base['fds'] + 100 or most['threads'] > base['threads'] + 100:
            fail('refused clients made the runtime hold %r (it held %r)' % (most, base))
    finally:
        rt.stop()


def idle_places(root):
    """Idle clients that said hello take every one of the socket's places: a new client is still
    answered, the longest idle one that holds no window, subscription or host role giving up its
    place (and the log says so), while the host and a window's connection keep theirs."""
    rt = Runtime(root, 'places', descriptors=2048)
    try:
        r = rt.install({'id': 'placed', 'version': '1.0.0', 'name': 'P', 'permissions': ['data:read'],
                        'collections': {'notes': {'schema': {'t': {'type': 'string'}}}}})
        if not r.get('ok'):
            fail('install answered %r' % r)
        w = rt.window('placed')
        w.call('data.subscribe', {'app_id': 'placed', 'collection': 'notes'})
        base = rt.figures()
        idle = []

        def flood():
            for _ in range(520):
                idle.append(Peer(rt.sock))
                idle[-1].s.settimeout(10)
                time.sleep(0.002)  # a steady stream rather than one burst of thread starts
            # Each has been answered once, so every one said hello and was heard.
            for p in idle[-300:]:
                p.result('tovra.list', {})
        _, worst = rt.answers_throughout(flood)
        held = rt.figures()
        for _ in range(20):
            worst = max(worst, rt.second_client_answers())
        if not rt.logged('gives up its place to a new client', limit=5):
            fail('no line says a place was given up:\n' + rt.log()[-3000:])
        if not w.result('data.list', {'app_id': 'placed', 'collection': 'notes'}).get('ok'):
            fail('the window\'s connection lost its place')
        # The host still answers: an install over a new client is confirmed through it.
        fresh = rt.client()
        r = fresh.result('tovra.install', {'bytes_b64': base64.b64encode(
            archive({'id': 'placed2', 'version': '1.0.0', 'name': 'P2'}, {'type': 'Page'})).decode(), 'trusted': False})
        fresh.s.close()
        if not r.get('ok') or len(rt.host.summaries) < 2:
            fail('an install among the idle clients answered %r' % r)
        print('idle_places: figures idle %r, with 520 idle clients %r, second client within %.1f ms'
              % (base, held, worst * 1000))
        if held['threads'] > base['threads'] + 2 * 512 + 20:
            fail('idle clients made the runtime hold %r' % held)
        for p in idle:
            p.s.close()
    finally:
        rt.stop()


def result_or_none(p, method, params):
    """The result of one call, or None when the runtime closed the connection instead."""
    try:
        p.send(method, params)
        while True:
            head = p.s.recv(4, socket.MSG_WAITALL)
            if len(head) < 4:
                return None
            n = int.from_bytes(head, 'big')
            body = p.s.recv(n, socket.MSG_WAITALL)
            if len(body) < n:
                return None
            v = json.loads(body)
            if v.get('id') == p.n:
                return v['result']
    except OSError:
        return None


def claimed_places(root):
    """Every place taken by clients whose hello claims a role (watchers) or that hold a window
    (renderers): a new client is still answered, the longest idle of them giving up its place
    and the log naming its role, while the host's connection and one whose request is being
    answered keep theirs."""
    for role in ('watcher', 'renderer'):
        rt = Runtime(root, 'claimed-' + role, descriptors=2048)
        try:
            r = rt.install({'id': 'claimed', 'version': '1.0.0', 'name': 'C'})
            if not r.get('ok'):
                fail('install answered %r' % r)
            # A request being answered for seconds: its connection is the longest idle of all.
            slow = {}

            def ask_slowly():
                p = rt.client()
                p.s.settimeout(60)
                slow['reply'] = result_or_none(p, 'script.eval', {
                    'script': 'var t = Date.now(); while (Date.now() - t < 6000) {} output = 1;'}) or {}
            asker = threading.Thread(target=ask_slowly, daemon=True)
            asker.start()
            time.sleep(0.5)
            held, opened = [], 0
            for _ in range(511):
                p = Peer(rt.sock, role=role)
                p.s.settimeout(10)
                r = result_or_none(p, 'window.open' if role == 'renderer' else 'tovra.list', {'app_id': 'claimed'})
                held.append(p)
                opened += 1 if r and r.get('ok') else 0
            # New clients that stay, each taking a place of its own; a second apart, so that the
            # log (a line a second at most) names each one that gave its place up.
            answered, probes = 0, []
            for _ in range(4):
                time.sleep(1.1)
                probes.append(Peer(rt.sock))
                probes[-1].s.settimeout(10)
                r = result_or_none(probes[-1], 'tovra.list', {})
                answered += 1 if r and r.get('ok') else 0
            asker.join(timeout=30)
            print('claimed_places: %d of 511 %ss held a place; %d of 4 new clients answered after them; '
                  'the slow request answered %r' % (opened, role, answered, slow.get('reply')))
            if answered != 4:
                fail('with 511 %ss, %d of 4 new clients were answered' % (role, answered))
            if not rt.logged('(role %s, holding %s)' % (role, 'a window' if role == 'renderer' else 'nothing'),
                             limit=5):
                fail('no line names the %s that gave up its place:\n%s' % (role, rt.log()[-3000:]))
            if slow.get('reply', {}).get('data') != 1:
                fail('the connection whose request was being answered lost its place: %r' % slow.get('reply'))
            fresh = rt.client()
            r = fresh.result('tovra.install', {'bytes_b64': base64.b64encode(
                archive({'id': 'claimed2', 'version': '1.0.0', 'name': 'C2'}, {'type': 'Page'})).decode(),
                'trusted': False})
            if not r.get('ok') or len(rt.host.summaries) < 2:
                fail('an install among the %ss answered %r: the host lost its place' % (role, r))
            for p in held + probes:
                p.s.close()
        finally:
            rt.stop()


def plugins_listed(root):
    """`plugins.list` over the socket is the verb: asked for no tovra, it lists the plugins."""
    rt = Runtime(root, 'pluginslist')
    try:
        r = rt.peer.result('plugins.list', {})
        if not r.get('ok') or 'fs' not in [p.get('namespace') for p in r['data']['plugins']]:
            fail('plugins.list answered %r' % r)
        rt.second_client_answers()
    finally:
        rt.stop()


# --- a tovra asking for sign-ins in a loop holds a few listeners ---------------------------

OAUTH_SCRIPT = '''
export function spam(args) {
  var ports = [];
  for (var i = 0; i < args.times; i++) {
    try {
      var d = tovra.bridge(args.app, 'oauth.authorize', { provider: 'p', clientId: 'c', flow: 'loopback',
        authorizationEndpoint: 'http://127.0.0.1:1/auth', tokenEndpoint: 'http://127.0.0.1:1/token' });
      ports.push(Number(/127.0.0.1%3A([0-9]+)/.exec(d.authorize_url)[1]));
    } catch (e) { ports.push(String(e.message)); }
  }
  return ports;
}
'''


def oauth_listeners(root):
    rt = Runtime(root, 'oauth', descriptors=512)
    try:
        for app in ('spammer', 'other'):
            r = rt.install({'id': app, 'version': '1.0.0', 'name': app, 'permissions': ['oauth:connect'],
                            'requires': [{'plugin': 'oauth'}]}, script=OAUTH_SCRIPT.replace('args.app', "'%s'" % app))
            if not r.get('ok'):
                fail('install answered %r' % r)
        base = rt.figures()
        worst = 0
        for _ in range(5):
            r, waited = rt.answers_throughout(lambda: rt.invoke('spammer', 'spam', {'times': 220}))
            if not r.get('ok'):
                fail('the spammer answered %r' % r)
            worst = max(worst, waited)
        got = r['data']['result']
        held = rt.figures()
        print('oauth_listeners: figures idle %r, after 1,100 loopback sign-ins %r, second client within %.1f ms'
              % (base, held, worst * 1000))
        if held['threads'] > base['threads'] + 40 or held['fds'] > base['fds'] + 40:
            fail('1,100 sign-ins left the runtime holding %r (it held %r)' % (held, base))
        # The newest sign-in of the spammer still waits for its browser; another tovra gets its own.
        newest = got[-1]
        s = socket.create_connection(('127.0.0.1', newest), timeout=10)
        s.sendall(b'GET /favicon.ico HTTP/1.1\r\n\r\n')
        if not s.recv(4096).startswith(b'HTTP/1.1 400'):
            fail('the newest listener does not answer')
        s.close()
        r = rt.invoke('other', 'spam', {'times': 1})
        if not r.get('ok') or not isinstance(r['data']['result'][0], int):
            fail('another tovra could not sign in: %r' % r)
    finally:
        rt.stop()


# --- query field names are JSON paths -------------------------------------------------------

def query_paths(root):
    rt = Runtime(root, 'query')
    try:
        fields = {n: {'type': 'string'} for n in ('a.b', 'x[0]', 'title', 'a[', 'a..b')}
        r = rt.install({'id': 'qq', 'version': '1.0.0', 'name': 'Q', 'permissions': ['data:read', 'data:write'],
                        'collections': {'notes': {'schema': fields}}})
        if not r.get('ok'):
            fail('install answered %r' % r)
        for data in ({'a': {'b': 'v'}, 'title': 'nested'}, {'x': ['v'], 'title': 'array'},
                     {'a.b': 'v', 'title': 'dotted'}, {'title': 'bare'}):
            r = rt.bridge('qq', 'data.create', {'collection': 'notes', 'data': data})
            if not r.get('ok'):
                fail('data.create answered %r' % r)

        def titles(where):
            r = rt.bridge('qq', 'data.list', {'collection': 'notes', 'query': {'where': where}})
            if not r.get('ok'):
                return r['error']['code']
            return sorted(i['data']['title'] for i in r['data']['items'])
        cases = [
            ({'a.b': 'v'}, ['nested']),
            ({'x[0]': 'v'}, ['array']),
            ({'a.b': None}, ['array', 'bare', 'dotted']),
            ({'a.b': {'$ne': None}}, ['nested']),
            ({'title': {'$eq': None}}, []),
            ({'a[': 'v'}, 'VALIDATION_QUERY'),
            ({'a..b': {'$ne': None}}, 'VALIDATION_QUERY'),
        ]
        for where, want in cases:
            got = titles(where)
            if got != want:
                fail('where %r found %r, not %r' % (where, got, want))
        r = rt.bridge('qq', 'data.list', {'collection': 'notes', 'query': {'orderBy': [{'field': 'a['}]}})
        if r.get('ok') or r['error']['code'] != 'VALIDATION_QUERY':
            fail('a sort on a refused path answered %r' % r)
        rt.second_client_answers()
    finally:
        rt.stop()


# --- a refused package says which node broke which rule -----------------------------------

def refusal_says_why(root):
    rt = Runtime(root, 'refusal')
    try:
        manifest = {'id': 'refused', 'version': '1.0.0', 'name': 'R'}
        cases = [  # ui (or manifest members), message, the failure record's members
            ({'type': 'Page', 'children': [{'type': 'Text', 'props': {'content': 'a'}},
                                           {'type': 'Input', 'props': {'name': 'n'}, '_loc': {'line': 7, 'col': 3}}]},
             'ValidationUi', {'path': 'ui.children[1]', 'line': 7, 'column': 3}),
            ({'type': 'Page', 'children': [{'type': 'Button', 'props': {'label': 'b', 'color': 'primery'}}]},
             'ValidationUi', {'path': 'ui.children[0]', 'kind': 'enum_value', 'suggestion': 'primary'}),
            ({'id': 'r'}, 'ValidationManifest', {'path': 'manifest.id', 'kind': 'ValidationManifest'}),
        ]
        for what, message, want in cases:
            if 'type' in what:
                r = rt.install(manifest, what)
            else:
                r = rt.install(dict(manifest, **what))
            err = error_of(r)
            if err['code'] != 'VALIDATION_MANIFEST' or err['message'] != message:
                fail('refusal %r' % err)
            record = err.get('failure') or {}
            for k, v in want.items():
                if record.get(k) != v:
                    fail('the failure record %r has not %s=%r' % (record, k, v))
            if not record.get('message') or not record.get('kind'):
                fail('the failure record %r names no rule' % record)
            rt.wait_line(lambda l: "-> 'VALIDATION_MANIFEST' error: " + message + ' failure: ' in l
                         and json.dumps(record['path']) in l)
        rt.second_client_answers()
    finally:
        rt.stop()


# --- nothing of one script call reaches the next, whichever thread runs it ----------------

ISOLATION_SCRIPT = '''
let counter = 0;
export function poke(args) {
  counter += 1;
  const seen = [typeof globalThis.left, typeof Array.prototype.left, typeof Object.prototype.left,
                typeof globalThis.pending, typeof globalThis.late, counter];
  globalThis.left = args.n;
  Array.prototype.left = 1;
  Object.prototype.left = 1;
  globalThis.pending = new Promise(() => {});
  Promise.resolve().then(() => { globalThis.late = 1; });
  return seen;
}
'''


def own_threads(rt):
    """The runtime's threads, less the engine's own pools of collector and compiler helpers."""
    pid = rt.proc.pid
    names = []
    for t in os.listdir('/proc/%d/task' % pid):
        try:
            with open('/proc/%d/task/%s/comm' % (pid, t)) as f:
                names.append(f.read().strip())
        except OSError:
            pass  # ended meanwhile
    return len([n for n in names if n not in ('HeapHelper', 'JITWorker')])


def script_isolation(root):
    rt = Runtime(root, 'isolation')
    try:
        r = rt.install({'id': 'iso', 'version': '1.0.0', 'name': 'I'}, script=ISOLATION_SCRIPT)
        if not r.get('ok'):
            fail('install answered %r' % r)
        pristine = {'result': ['undefined'] * 5 + [1]}
        seen = []

        def calls(n):
            w = rt.window('iso')
            try:
                for i in range(n):
                    seen.append(w.result('scripts.invoke', {'app_id': 'iso', 'fn': 'poke', 'args': {'n': i}}))
            finally:
                w.s.close()
        calls(5)
        before = own_threads(rt)
        # Several clients at once: their calls run on threads of their own, the contexts
        # made ahead move between them.
        clients = [threading.Thread(target=calls, args=(15,)) for _ in range(4)]
        for c in clients:
            c.start()
        for c in clients:
            c.join()
        calls(5)
        for r in seen:
            if not r.get('ok') or r.get('data') != pristine:
                fail('a script call saw what an earlier one left: %r' % r)
        if len(seen) != 70:
            fail('%d of 70 calls answered' % len(seen))
        # The contexts made ahead take a bounded number of threads (the makers had started by
        # the first calls); the clients' own threads end with their connections.
        deadline = time.time() + 30
        while own_threads(rt) > before and time.time() < deadline:
            time.sleep(0.1)
        if own_threads(rt) > before:
            fail('the runtime\'s threads grew from %d to %d over the calls' % (before, own_threads(rt)))
        rt.second_client_answers()
    finally:
        rt.stop()


# --- data nested deeper than a reply carries is refused, never stored ----------------------

DEEP_SCRIPT = '''
export function deep(args) {
  var v = 1;
  for (var i = 0; i < args.levels; i++) v = [v];
  return v;
}
export function big(args) { return 'x'.repeat(args.bytes); }
'''


def nested(levels):
    v = 1
    for _ in range(levels):
        v = {'k': v}
    return v


def record_depth(root):
    rt = Runtime(root, 'depth')
    try:
        r = rt.install({'id': 'deep', 'version': '1.0.0', 'name': 'D', 'permissions': ['data:read', 'data:write'],
                        'collections': {'notes': {'schema': {'k': {'type': 'object'}}}}}, script=DEEP_SCRIPT)
        if not r.get('ok'):
            fail('install answered %r' % r)
        limit = 'data nests deeper than 122 levels (a reply carries 127 with its envelope)'
        # Past what a request may nest the socket refuses it before the runtime sees it.
        r = rt.bridge('deep', 'data.create', {'collection': 'notes', 'data': nested(300)})
        if r.get('ok'):
            fail('a record 300 levels deep was stored')
        for levels, refused in ((122, False), (123, True), (124, True)):
            r = rt.bridge('deep', 'data.create', {'collection': 'notes', 'data': nested(levels)})
            if refused and (r.get('ok') or r['error'] != {'code': 'VALIDATION_RECORD', 'message': limit}):
                fail('a record %d levels deep: %r' % (levels, r if not r.get('ok') else 'stored'))
            if not refused and not r.get('ok'):
                fail('a record %d levels deep was refused: %r' % (levels, r))
            if not refused:
                kept = r['data']['id']
        r = rt.bridge('deep', 'data.update', {'collection': 'notes', 'id': kept, 'patch': {'k': nested(122)}})
        if r.get('ok') or r['error'] != {'code': 'VALIDATION_RECORD', 'message': limit}:
            fail('a patch past the bound: %r' % r)
        # What was stored can be listed and watched, over the socket as over a window.
        r = rt.bridge('deep', 'data.list', {'collection': 'notes'})
        if not r.get('ok') or r['data']['total'] != 1:
            fail('the collection cannot be listed: %r' % r)
        w = rt.window('deep')
        try:
            r = w.result('data.subscribe', {'app_id': 'deep', 'collection': 'notes'})
            if not r.get('ok'):
                fail('the collection cannot be watched: %r' % r)
            for fn, args in (('deep', {'levels': 200}), ('big', {'bytes': 70 << 20})):
                r = w.result('scripts.invoke', {'app_id': 'deep', 'fn': fn, 'args': args})
                if r.get('ok') or r['error']['message'] != 'ResourceTooLarge':
                    fail('a script result past what a reply carries answered %r' % str(r)[:300])
        finally:
            w.s.close()
        rt.second_client_answers()
    finally:
        rt.stop()


CASES = {
    'fs_rights': fs_rights,
    'fs_bundled': fs_bundled,
    'fs_links': fs_links,
    'archive_duplicates': archive_duplicates,
    'plugin_archive_spellings': plugin_archive_spellings,
    'mcp_file': mcp_file,
    'mcp_token_after_kill': mcp_token_after_kill,
    'instance_lock': instance_lock,
    'mcp_bounds': mcp_bounds,
    'mcp_refused_held': mcp_refused_held,
    'idle_places': idle_places,
    'claimed_places': claimed_places,
    'plugins_listed': plugins_listed,
    'oauth_listeners': oauth_listeners,
    'query_paths': query_paths,
    'refusal_says_why': refusal_says_why,
    'record_depth': record_depth,
    'lone_surrogates': lone_surrogates,
    'script_isolation': script_isolation,
}

root = tempfile.mkdtemp(prefix='tovra-hostile-')
try:
    for name, case in CASES.items():
        if only and name not in only:
            continue
        case(root)
        print('ok', name)
finally:
    shutil.rmtree(root, ignore_errors=True)
print('ok')
