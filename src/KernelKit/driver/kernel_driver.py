# The kernel's driver: runs cells for the application, one JSON request line
# on standard input each, and answers with JSON lines on standard output
# (stream chunks while the cell runs, then one result). Standard input is read
# by a thread of its own so that an interrupt line is seen while a cell runs.
import ast
import base64
import importlib.abc
import io
import json
import os
import queue
import re
import signal
import sys
import threading
import traceback

# The protocol keeps the original standard output; whatever a cell's child
# programs write to descriptor 1 goes to standard error instead, where it
# cannot break a reply line.
_protocol = os.fdopen(os.dup(1), "w", encoding="utf-8", errors="replace", buffering=1)
os.dup2(2, 1)
_protocol_lock = threading.Lock()


def _send(message):
    line = json.dumps(message, ensure_ascii=False)
    with _protocol_lock:
        _protocol.write(line + "\n")
        _protocol.flush()


class _Stream(io.TextIOBase):
    """A cell's sys.stdout or sys.stderr: sends whole lines as they come."""

    def __init__(self, name):
        self.name = name
        self._pending = []
        self._size = 0
        self._lock = threading.Lock()

    def writable(self):
        return True

    def write(self, text):
        if not isinstance(text, str):
            raise TypeError("write() argument must be str, not " + type(text).__name__)
        if not text:
            return 0
        with self._lock:
            self._pending.append(text)
            self._size += len(text)
            ready = "\n" in text or self._size >= 4096
        if ready:
            self.flush()
        return len(text)

    def flush(self):
        with self._lock:
            text = "".join(self._pending)
            self._pending = []
            self._size = 0
        if text:
            _send({"type": "stream", "name": self.name, "text": text})

    def isatty(self):
        return False


_stdout = _Stream("stdout")
_stderr = _Stream("stderr")


class _State:
    running = False   # a cell's code is executing: an interrupt may stop it
    displays = []     # what the running cell displayed


_state = _State()
_main_thread = threading.main_thread().ident


def _on_interrupt(signum, frame):
    # Only a running cell is stopped; a late interrupt between cells is dropped.
    if _state.running:
        _state.running = False
        raise KeyboardInterrupt


signal.signal(signal.SIGINT, _on_interrupt)

# ---------------------------------------------------------------- displays


def _display(mime, data):
    _state.displays.append({"mime": mime, "data": data})


def _display_figure(figure):
    buffer = io.BytesIO()
    figure.savefig(buffer, format="png", bbox_inches="tight")
    _display("image/png", base64.b64encode(buffer.getvalue()).decode("ascii"))


def _flush_matplotlib():
    pyplot = sys.modules.get("matplotlib.pyplot")
    if pyplot is None:
        return
    for number in pyplot.get_fignums():
        _display_figure(pyplot.figure(number))
    pyplot.close("all")


def _escape(value):
    text = "" if value is None else str(value)
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def _as_list(values):
    if values is None:
        return None
    try:
        return list(values)
    except TypeError:
        return None


def _chart_table(figure):
    # One column per series; the first column holds the shared x values when
    # every series has the same ones.
    series = []
    for index, trace in enumerate(figure.data):
        values = None
        for key in ("y", "values", "z", "x"):
            if key in trace and _as_list(getattr(trace, key, None)):
                values = (key, _as_list(getattr(trace, key)))
                break
        if values is None or values[0] == "z":
            continue
        name = getattr(trace, "name", None) or "series %d" % (index + 1)
        labels = None
        if values[0] == "y":
            labels = _as_list(getattr(trace, "x", None))
        elif values[0] == "values":
            labels = _as_list(getattr(trace, "labels", None))
        series.append((name, values[1], labels))
    if not series:
        return '<p class="pellox-empty">No tabular data.</p>'
    first_labels = series[0][2]
    shared = first_labels is not None and all(s[2] == first_labels for s in series)
    rows = max(len(s[1]) for s in series)
    header = ["<th>%s</th>" % _escape(s[0]) for s in series]
    if shared:
        header.insert(0, "<th></th>")
    body = []
    for row in range(rows):
        cells = ["<td>%s</td>" % _escape(s[1][row] if row < len(s[1]) else "") for s in series]
        if shared:
            cells.insert(0, "<th>%s</th>" % _escape(first_labels[row] if row < len(first_labels) else ""))
        body.append("<tr>%s</tr>" % "".join(cells))
    return '<table class="pellox-data"><thead><tr>%s</tr></thead><tbody>%s</tbody></table>' % (
        "".join(header), "".join(body))


def _chart_title(figure):
    title = figure.layout.title
    text = getattr(title, "text", None) if title is not None else None
    return text or ""


def _display_plotly(figure):
    import plotly.io
    chart = plotly.io.to_html(figure, full_html=False, include_plotlyjs=False)
    payload = {"chart": chart, "table": _chart_table(figure), "title": _chart_title(figure)}
    _display("application/vnd.pellox.chart+json", json.dumps(payload, ensure_ascii=False))


def _is_plotly_figure(value):
    module = sys.modules.get("plotly.basedatatypes")
    return module is not None and isinstance(value, module.BaseFigure)


def _show_value(value):
    """A cell's last bare expression: a rich display when it has one, else its repr."""
    if value is None:
        return
    if _is_plotly_figure(value):
        _display_plotly(value)
        return
    pyplot = sys.modules.get("matplotlib.pyplot")
    figure_module = sys.modules.get("matplotlib.figure")
    if figure_module is not None and isinstance(value, figure_module.Figure):
        if pyplot is None or value.number not in pyplot.get_fignums():
            _display_figure(value)
        return  # open figures are sent when the cell ends
    for method, mime in (("_repr_png_", "image/png"), ("_repr_jpeg_", "image/jpeg"),
                         ("_repr_svg_", "image/svg+xml"), ("_repr_html_", "text/html")):
        render = getattr(value, method, None)
        if render is None or isinstance(value, type):
            continue
        try:
            data = render()
        except Exception:
            continue
        if data is None:
            continue
        if isinstance(data, bytes):
            data = base64.b64encode(data).decode("ascii")
        _display(mime, data)
        return
    print(repr(value))


class _ShowHook(importlib.abc.MetaPathFinder):
    """Makes plt.show() and fig.show() display into the cell instead of a window."""

    _patched = {"matplotlib.pyplot", "plotly.basedatatypes"}

    def find_spec(self, name, path, target=None):
        if name not in self._patched:
            return None
        for finder in sys.meta_path:
            if finder is self or not hasattr(finder, "find_spec"):
                continue
            spec = finder.find_spec(name, path, target)
            if spec is not None and spec.loader is not None:
                break
        else:
            return None
        original = spec.loader.exec_module

        def exec_module(module, original=original):
            original(module)
            _patch(module)

        spec.loader.exec_module = exec_module
        return spec


def _patch(module):
    if module.__name__ == "matplotlib.pyplot":
        module.show = lambda *args, **kwargs: _flush_matplotlib()
    elif module.__name__ == "plotly.basedatatypes":
        module.BaseFigure.show = lambda self, *args, **kwargs: _display_plotly(self)


sys.meta_path.insert(0, _ShowHook())

# ---------------------------------------------------------------- cells

_namespace = {"__name__": "__main__", "__builtins__": __builtins__}


def _cell_traceback(error):
    # Frames of the driver itself are left out: the user sees their own code.
    tb = error.__traceback__
    while tb is not None and tb.tb_frame.f_code.co_filename == __file__:
        tb = tb.tb_next
    return "".join(traceback.format_exception(type(error), error, tb))


def _run(code):
    tree = ast.parse(code, "<cell>", "exec")
    last = None
    if tree.body and isinstance(tree.body[-1], ast.Expr):
        last = ast.Expression(tree.body.pop().value)
    exec(compile(tree, "<cell>", "exec"), _namespace)
    if last is not None:
        value = eval(compile(last, "<cell>", "eval"), _namespace)
        _namespace["_"] = value
        _show_value(value)


def _execute(work):
    """Runs `work` as a cell; (isError, displays)."""
    _state.displays = []
    is_error = False
    sys.stdout, sys.stderr = _stdout, _stderr
    try:
        try:
            _state.running = True
            work()
            _state.running = False
        except KeyboardInterrupt:
            _state.running = False
            is_error = True
            _stderr.write("[interrupted]\n")
        except _Refused as error:
            _state.running = False
            is_error = True
            _stderr.write(str(error) + "\n")
        except SystemExit as error:
            _state.running = False
            if error.code not in (None, 0):
                is_error = True
                _stderr.write("SystemExit: %s\n" % (error.code,))
        except BaseException as error:
            _state.running = False
            is_error = True
            _stderr.write(_cell_traceback(error))
        try:
            _flush_matplotlib()
        except Exception as error:
            is_error = True
            _stderr.write(_cell_traceback(error))
    except KeyboardInterrupt:
        # An interrupt that came just as the cell ended.
        _state.running = False
        is_error = True
    finally:
        _state.running = False
        _stdout.flush()
        _stderr.flush()
        sys.stdout, sys.stderr = sys.__stdout__, sys.__stderr__
    return is_error, _state.displays

# ---------------------------------------------------------------- SQL

_FILE_TABLE = re.compile(r"""\b(?:from|join)\s+(?:'((?:[^']|'')+)'|"((?:[^"]|"")+)")""", re.IGNORECASE)
_ALLOWED_SQL = None  # filled on first use: the authorizer codes a query may use


class _Refused(Exception):
    """A request the driver turns down with a message rather than a traceback."""


def _sql_error(message):
    raise _Refused("query_sql: " + message)


def _load_file(path_text, root):
    if os.path.isabs(path_text):
        path = path_text
    else:
        path = os.path.join(root, path_text)
    real = os.path.realpath(path)
    real_root = os.path.realpath(root)
    if real != real_root and not real.startswith(real_root.rstrip(os.sep) + os.sep):
        _sql_error("path is outside the workspace: " + path_text)
    extension = os.path.splitext(real)[1].lower()
    if extension in (".parquet", ".pq"):
        _sql_error("parquet files cannot be read here (no parquet reader is installed): " + path_text
                   + ". Convert it to CSV first, or load it another way in run_code.")
    if not os.path.isfile(real):
        _sql_error("no such file in the workspace: " + path_text)
    import pandas
    if extension == ".csv":
        return pandas.read_csv(real)
    if extension == ".tsv":
        return pandas.read_csv(real, sep="\t")
    if extension in (".json", ".jsonl", ".ndjson"):
        if extension != ".json":
            return pandas.read_json(real, lines=True)
        try:
            return pandas.read_json(real)
        except ValueError:
            return pandas.read_json(real, lines=True)
    _sql_error("only CSV, TSV and JSON files can be queried: " + path_text)


def _allowed_actions():
    import sqlite3
    return {sqlite3.SQLITE_SELECT, sqlite3.SQLITE_READ, sqlite3.SQLITE_FUNCTION,
            getattr(sqlite3, "SQLITE_RECURSIVE", 33)}


def _query(query, root, limit):
    import sqlite3
    import pandas
    connection = sqlite3.connect(":memory:")
    try:
        tables = set()
        words = set(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", query))
        for name, value in list(_namespace.items()):
            if name in words and isinstance(value, pandas.DataFrame):
                value.to_sql(name, connection, index=False)
                tables.add(name)
        for match in _FILE_TABLE.finditer(query):
            quoted = match.group(1)
            path_text = quoted.replace("''", "'") if quoted is not None else match.group(2).replace('""', '"')
            if path_text in tables:
                continue
            _load_file(path_text, root).to_sql(path_text, connection, index=False)
            tables.add(path_text)
        # The query only reads: no attaching files, no pragmas, no writes.
        allowed = _allowed_actions()
        connection.set_authorizer(
            lambda action, *rest: sqlite3.SQLITE_OK if action in allowed else sqlite3.SQLITE_DENY)
        try:
            frame = pandas.read_sql_query(query, connection)
        except Exception as error:
            _sql_error("SQLite could not run the query: " + str(error))
    finally:
        connection.close()
    total = len(frame)
    shown = frame.head(limit)
    _display("text/html", shown.to_html(index=False, classes="pellox-data", border=0))
    print("engine: SQLite (Python's sqlite3; DuckDB is not available here)")
    print("%d row%s%s" % (total, "" if total == 1 else "s", (", first %d shown" % limit) if total > limit else ""))
    if len(shown.columns):
        print(shown.to_csv(index=False), end="")


def _sql(request):
    return _execute(lambda: _query(request.get("query", ""), request.get("root") or os.getcwd(),
                                   max(1, int(request.get("limit") or 100))))

# ---------------------------------------------------------------- main loop

_requests = queue.Queue()


def _read_requests():
    for line in sys.stdin:
        try:
            request = json.loads(line)
        except ValueError:
            continue
        if request.get("type") == "interrupt":
            if _state.running:
                signal.pthread_kill(_main_thread, signal.SIGINT)
            continue
        _requests.put(request)
    _requests.put(None)


def main():
    threading.Thread(target=_read_requests, name="requests", daemon=True).start()
    sys.stdin = io.StringIO("")  # a cell asking for input gets end of file
    _send({"type": "ready"})
    while True:
        request = _requests.get()
        if request is None:
            break
        kind = request.get("type")
        if kind == "execute":
            code = request.get("code", "")
            is_error, displays = _execute(lambda: _run(code))
        elif kind == "sql":
            is_error, displays = _sql(request)
        else:
            continue
        _send({"type": "result", "id": request.get("id"), "isError": is_error, "displays": displays})


main()
