# The headless runtime's store against tovras and clients that would make it slow or wrong for
# others, each case from another process as a client would do it: field indexes that cost other
# tovras' writes, readers that hold the log's checkpoints off, and field names no query can
# reach. Each case prints its figures; a failed check is reported with the others at the end.
import base64, json, multiprocessing, os, shutil, sqlite3, sys, tempfile, threading, time

from headless_support import Runtime as Headless
from app_test_support import Peer, archive, fail

SANITIZED = '--sanitized' in sys.argv
argv = [a for a in sys.argv if a != '--sanitized']
binary = argv[1]
only = argv[2:]
failures = []


def check(ok, why):
    if not ok:
        failures.append(why)
        print('FAILED:', why)


class Runtime(Headless):
    def __init__(self, data):
        super().__init__(binary, data, host=True)

    def install(self, manifest, ui=None):
        data = archive(manifest, ui or {'type': 'Page'})
        return self.peer.result('tovra.install', {'bytes_b64': base64.b64encode(data).decode(), 'trusted': False})

    def installed(self, manifest, ui=None):
        r = self.install(manifest, ui)
        if not r.get('ok'):
            fail('install of %s answered %r' % (manifest['id'], r))


def tovra(app_id, schema, indexes=None, collection='notes'):
    c = {'schema': schema}
    if indexes is not None:
        c['indexes'] = indexes
    return {'id': app_id, 'version': '1.0.0', 'name': app_id, 'permissions': ['data:read', 'data:write'],
            'collections': {collection: c}}


def db_bytes(data):
    base = os.path.join(data, 'tovra.sqlite3')
    return sum(os.path.getsize(base + s) for s in ('', '-wal') if os.path.exists(base + s))


def seed(data, app_id, records):
    """Records of app_id's "notes" written straight into a stopped runtime's database, as its
    writes would have left them."""
    db = sqlite3.connect(os.path.join(data, 'tovra.sqlite3'))
    db.executemany("INSERT INTO records(id, app_id, collection, data_json, created_at, updated_at) "
                   "VALUES(?, ?, 'notes', ?, 1, 1)",
                   (('S%025d' % i, app_id, json.dumps(r)) for i, r in enumerate(records)))
    db.commit()
    db.execute('PRAGMA wal_checkpoint(TRUNCATE)')
    db.close()


def creates(peer, app_id, seconds, data=None):
    """Creates of app_id's records on peer for about seconds: (count, per second, longest wait)."""
    n, worst, began = 0, 0.0, time.time()
    while time.time() - began < seconds:
        t = time.time()
        r = peer.result('data.create', {'app_id': app_id, 'collection': 'notes', 'data': data or {'n': n}})
        worst = max(worst, time.time() - t)
        if not r.get('ok'):
            fail('data.create answered %r' % r)
        n += 1
    return n, n / (time.time() - began), worst


def field_indexes(root):
    data = os.path.join(root, 'indexes')
    rt = Runtime(data)
    rt.installed(tovra('writer', {'n': {'type': 'number'}}))
    rt.installed(tovra('bulk', {'n': {'type': 'number'}}))
    rt.stop()
    # Another tovra's 20,100 records, as its writes would have left them.
    seed(data, 'bulk', ({'n': i, 'text': 'x' * 40} for i in range(20100)))

    fields = lambda n: {'f%d' % i: {'type': 'number'} for i in range(n)}
    rt = Runtime(data)
    try:
        _, alone, _ = creates(rt.peer, 'writer', 2)
        print('writer creates alone: %.0f/s' % alone)

        # At the bound, over another tovra's 20,100 records: the index holds only the declaring
        # tovra's records, and the writer keeps being answered while it is built.
        before = db_bytes(data)
        waits = []
        done = threading.Event()

        def write():
            peer = Peer(rt.sock)
            while not done.is_set():
                waits.append(creates(peer, 'writer', 0.2)[2])
        t = threading.Thread(target=write)
        t.start()
        time.sleep(0.3)
        began = time.time()
        r = rt.install(tovra('wide', fields(64), list(fields(64))))
        answered = time.time() - began
        # The indexes are built once the install has answered.
        db = sqlite3.connect('file:%s?mode=ro' % os.path.join(data, 'tovra.sqlite3'), uri=True)
        while time.time() - began < 120 and db.execute(
                "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_records_%field%'"
        ).fetchone()[0] < 64:
            time.sleep(0.05)
        db.close()
        took = time.time() - began
        time.sleep(0.3)
        done.set()
        t.join()
        check(r.get('ok'), 'install with 64 indexed fields answered %r' % r)
        grown = db_bytes(data) - before
        print('install with 64 indexed fields over 20,100 records: answered in %.2f s, indexed in %.2f s; '
              'writer worst wait %.3f s; database %.1f -> %.1f MB' % (answered, took, max(waits), before / 1e6,
                                                                      (before + grown) / 1e6))
        check(grown < 8e6, 'the database grew by %.1f MB for 64 indexes of a tovra with no records' % (grown / 1e6))
        check(max(waits) < 3, 'a write of another tovra waited %.1f s for the indexes' % max(waits))
        _, beside, _ = creates(rt.peer, 'writer', 2)
        print('writer creates beside 64 indexed fields: %.0f/s' % beside)

        # Past the bound per tovra: refused at install, saying why.
        r = rt.install(tovra('wider', fields(65), list(fields(65))))
        err = r.get('error') or {}
        said = json.dumps(err)
        check(not r.get('ok') and err.get('code') == 'VALIDATION_MANIFEST' and 'too many indexed fields' in said,
              '65 indexed fields answered %s' % said[:300])


        # The indexed tovra's own queries are right (served by its index or not).
        for i in range(5):
            rt.peer.call('data.create', {'app_id': 'wide', 'collection': 'notes', 'data': {'f3': 5 - i}})
        got = rt.peer.call('data.list', {'app_id': 'wide', 'collection': 'notes',
                                         'query': {'where': {'f3': {'$gte': 3}}, 'orderBy': [{'field': 'f3'}]}})
        check([i['data']['f3'] for i in got['items']] == [3, 4, 5], 'the indexed query gave %r' % got)
    finally:
        rt.stop()

    # A package an older version stored with 2,000 indexed fields, and the indexes such versions
    # made over every tovra's records: the next start keeps the bound and drops those.
    db = sqlite3.connect(os.path.join(data, 'tovra.sqlite3'))
    row = json.loads(db.execute("SELECT package_json FROM tovras WHERE id = 'wide'").fetchone()[0])
    row['manifest']['collections']['notes'] = {'schema': fields(2000), 'indexes': list(fields(2000))}
    db.execute("UPDATE tovras SET package_json = ? WHERE id = 'wide'", (json.dumps(row),))
    db.execute("CREATE INDEX IF NOT EXISTS idx_records_field_6e ON records(app_id, collection, "
               "json_extract(data_json, '$.n'))")
    db.commit()
    db.close()
    rt = Runtime(data)
    try:
        _, wide, _ = creates(rt.peer, 'writer', 2)
        print('writer creates with a 2,000-field package stored: %.0f/s' % wide)
        db = sqlite3.connect(os.path.join(data, 'tovra.sqlite3'))
        names = [n for (n,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE "
                                          "'idx_records_%field%'")]
        db.close()
        shared = [n for n in names if n.startswith('idx_records_field_')]
        check(not shared, 'indexes over every tovra\'s records were kept: %r' % shared[:3])
        check(len(names) <= 64, '%d field indexes for one tovra' % len(names))
        print('database after the start: %.1f MB, %d field indexes' % (db_bytes(data) / 1e6, len(names)))
        # Killed while an update is stored and its indexes built: the next start has the
        # indexes of whichever package was stored, and none of the other's.
        other = {'g%d' % i: {'type': 'number'} for i in range(64)}
        archive_bytes = archive(tovra('wide', other, list(other)), {'type': 'Page'})
        rt.peer.send('tovra.install', {'bytes_b64': base64.b64encode(archive_bytes).decode(), 'trusted': False})
        time.sleep(0.1)
    finally:
        rt.kill()
    rt = Runtime(data)
    try:
        rt.peer.call('data.create', {'app_id': 'writer', 'collection': 'notes', 'data': {'n': 1}})
        db = sqlite3.connect(os.path.join(data, 'tovra.sqlite3'))
        names = [n for (n,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE "
                                          "'idx_records_%field%'")]
        stored = json.loads(db.execute("SELECT package_json FROM tovras WHERE id = 'wide'").fetchone()[0])
        db.close()
        fields = sorted(bytes.fromhex(n.rsplit('_', 1)[1]).decode() for n in names)
        want = sorted(stored['manifest']['collections']['notes']['indexes'][:64])
        check(fields == want, "after a kill mid-install the indexes are %r, the package wants %r" % (fields[:4], want[:4]))
    finally:
        rt.stop()


def read_on(sock, stop, reads):
    peer = Peer(sock)
    while not stop.is_set():
        peer.call('data.list', {'app_id': 'reader', 'collection': 'notes', 'query': {'where': {'n': {'$lt': 5}}}})
        with reads.get_lock():
            reads.value += 1


def wal_checkpoints(root):
    data = os.path.join(root, 'wal')
    rt = Runtime(data)
    rt.installed(tovra('reader', {'n': {'type': 'number'}, 't': {'type': 'string'}}))
    rt.installed(tovra('writer', {'n': {'type': 'number'}, 'text': {'type': 'string'}}))
    rt.stop()
    # Enough records that each read scans for a while, and the 8 readers' reads overlap.
    seed(data, 'reader', ({'n': i, 't': 'r' * 200} for i in range(20000)))
    rt = Runtime(data)
    wal = os.path.join(data, 'tovra.sqlite3-wal')
    try:
        # Each reader in a process of its own, so that their reads meet in the runtime.
        stop = multiprocessing.Event()
        reads = multiprocessing.Value('i', 0)
        readers = [multiprocessing.Process(target=read_on, args=(rt.sock, stop, reads)) for _ in range(8)]
        for p in readers:
            p.start()
        most = 0
        written = 0
        began = time.time()
        text = 'w' * 6000
        # About 100 MB through the log, which a checkpoint under the readers keeps small.
        while written < 15000 and time.time() - began < 60:
            n, _, _ = creates(rt.peer, 'writer', 0.5, {'n': written, 'text': text})
            written += n
            most = max(most, os.path.getsize(wal) if os.path.exists(wal) else 0)
        stop.set()
        for p in readers:
            p.join()
        time.sleep(1)
        after = os.path.getsize(wal) if os.path.exists(wal) else 0
        print('%d writes under %d reads: log at most %.1f MB, %.1f MB after' % (written, reads.value, most / 1e6,
                                                                                 after / 1e6))
        if SANITIZED:
            # Reads run several times slower under a sanitizer and overlap far longer: the log is
            # only held to what an unchecked one reaches in a plain build (524 MB).
            check(most < 400e6, 'the log grew to %.1f MB under readers' % (most / 1e6))
        else:
            check(most < 64e6, 'the log grew to %.1f MB under readers' % (most / 1e6))
            check(after < 40e6, 'the log stayed at %.1f MB after the load' % (after / 1e6))
    finally:
        rt.stop()


def quoted_fields(root):
    rt = Runtime(os.path.join(root, 'quoted'))
    try:
        for name in ('a"b', 'a\\b', 'a\nb'):
            r = rt.install(tovra('quoted', {name: {'type': 'number'}}))
            err = r.get('error') or {}
            said = json.dumps(err)
            check(not r.get('ok') and err.get('code') == 'VALIDATION_MANIFEST' and 'double quote' in said,
                  'a field named %r answered %s' % (name, said[:300]))
        # A name with none of them still filters and sorts.
        rt.installed(tovra('quoted', {"it's": {'type': 'number'}}))
        for i in (3, 1, 2):
            rt.peer.call('data.create', {'app_id': 'quoted', 'collection': 'notes', 'data': {"it's": i}})
        got = rt.peer.call('data.list', {'app_id': 'quoted', 'collection': 'notes',
                                         'query': {'where': {"it's": {'$gte': 2}}, 'orderBy': [{'field': "it's"}]}})
        check([i['data']["it's"] for i in got['items']] == [2, 3], 'a quoted-free name listed %r' % got)
    finally:
        rt.stop()


def refused_snapshot(root):
    """A list whose query the store refuses draws its empty node in the windows; an agent's
    snapshot shows that, and no rows to press."""
    rt = Runtime(os.path.join(root, 'refused'))
    try:
        press = {'action': 'setState', 'params': {'statePath': '/picked', 'value': 1}}
        item = {'type': 'Button', 'props': {'label': {'$bindItem': 'title'}, 'onClick': press}}
        ui = {'type': 'Page', 'children': [
            {'type': 'DataList', 'props': {'collection': 'notes', 'query': {'where': {'n': {'$near': 1}}},
                                           'empty': {'type': 'Text', 'props': {'content': 'nothing here'}}},
             'item': item},
            {'type': 'DataList', 'props': {'collection': 'notes', 'query': {'where': {'n': {'$gte': 2}}}},
             'item': item}]}
        rt.installed(tovra('refused', {'n': {'type': 'number'}, 'title': {'type': 'string'}}), ui)
        for i in range(3):
            rt.peer.call('data.create', {'app_id': 'refused', 'collection': 'notes',
                                         'data': {'n': i + 1, 'title': 'row %d' % (i + 1)}})
        r = rt.peer.result('data.list', {'app_id': 'refused', 'collection': 'notes',
                                         'query': {'where': {'n': {'$near': 1}}}})
        check(not r.get('ok'), 'the store listed the refused query: %r' % r)
        w = Peer(rt.sock, role='renderer')
        w.call('window.open', {'app_id': 'refused'})
        snap = rt.peer.call('view.logic_snapshot', {'app_id': 'refused'})
        entries = list(snap['refs'].values())
        first = [e for e in entries if e.get('path', '').startswith('ui.children[0].item[')]
        second = sorted(e.get('item', {}).get('title') for e in entries
                        if e.get('path', '').startswith('ui.children[1].item['))
        texts = json.dumps(snap)
        check(not first, 'the refused list shows rows an agent can press: %r' % [e.get('path') for e in first])
        check('nothing here' in texts, 'the refused list\'s empty node is not in the snapshot')
        check(second == ['row 2', 'row 3'], 'the list beside it shows %r' % second)
        w.s.close()
    finally:
        rt.stop()


def default_order(root):
    """The views' default time order ("ts") over a collection whose schema has no such field is
    the order of creation, in the store's lists and in an agent's snapshot; a collection with a
    ts field keeps its order."""
    rt = Runtime(os.path.join(root, 'order'))
    try:
        item = {'type': 'Text', 'props': {'content': {'$bindItem': 'title'}}}
        newest_first = {'orderBy': [{'field': 'ts', 'direction': 'desc'}], 'limit': 2}
        ui = {'type': 'Page', 'children': [
            {'type': 'DataList', 'props': {'collection': 'plain', 'query': newest_first}, 'item': item},
            {'type': 'DataList', 'props': {'collection': 'timed', 'query': newest_first}, 'item': item}]}
        manifest = tovra('order', {'title': {'type': 'string'}}, collection='plain')
        manifest['collections']['timed'] = {'schema': {'title': {'type': 'string'}, 'ts': {'type': 'number'}}}
        rt.installed(manifest, ui)
        for i, ts in enumerate((30, 10, 20)):
            rt.peer.call('data.create', {'app_id': 'order', 'collection': 'plain', 'data': {'title': 'p%d' % i}})
            rt.peer.call('data.create', {'app_id': 'order', 'collection': 'timed',
                                         'data': {'title': 't%d' % i, 'ts': ts}})

        def titles(collection, query):
            r = rt.peer.result('data.list', {'app_id': 'order', 'collection': collection, 'query': query})
            if not r.get('ok'):
                return r['error']['code']
            return [i['data']['title'] for i in r['data']['items']]
        cases = [  # collection, query, titles
            ('plain', {'orderBy': [{'field': 'ts', 'direction': 'desc'}], 'limit': 1}, ['p2']),
            ('plain', {'orderBy': [{'field': 'ts', 'direction': 'asc'}], 'limit': 60}, ['p0', 'p1', 'p2']),
            ('plain', {'orderBy': [{'field': 'nope'}]}, 'NOT_FOUND_FIELD'),
            ('plain', {'where': {'ts': 1}}, 'NOT_FOUND_FIELD'),
            ('timed', {'orderBy': [{'field': 'ts', 'direction': 'desc'}], 'limit': 1}, ['t0']),
            ('timed', {'orderBy': [{'field': 'ts', 'direction': 'asc'}]}, ['t1', 't2', 't0']),
        ]
        for collection, query, want in cases:
            got = titles(collection, query)
            check(got == want, '%s %r listed %r, not %r' % (collection, query, got, want))
        w = Peer(rt.sock, role='renderer')
        w.call('window.open', {'app_id': 'order'})
        snap = rt.peer.call('view.logic_snapshot', {'app_id': 'order'})
        for k, want in ((0, ['p2', 'p1']), (1, ['t0', 't2'])):
            rows = sorted((e['path'], e.get('item', {}).get('title')) for e in snap['refs'].values()
                          if e.get('path', '').startswith('ui.children[%d].item[' % k))
            check([t for _, t in rows] == want, 'the snapshot\'s list %d shows %r, not %r' % (k, rows, want))
        w.s.close()
    finally:
        rt.stop()


CASES = {
    'default_order': default_order,
    'refused_snapshot': refused_snapshot,
    'field_indexes': field_indexes,
    'wal_checkpoints': wal_checkpoints,
    'quoted_fields': quoted_fields,
}

root = tempfile.mkdtemp(prefix='tovra-store-')
try:
    for name, case in CASES.items():
        if only and name not in only:
            continue
        case(root)
        print('done', name)
finally:
    shutil.rmtree(root, ignore_errors=True)
if failures:
    fail('; '.join(failures))
print('ok')
