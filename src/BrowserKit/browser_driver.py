"""Pellox browser driver: drives Chromium over DevTools on a pipe.

Requests arrive as JSON lines on standard input ({"id": n, "op": ..., ...}) and
are answered as JSON lines on standard output ({"id": n, ...} or
{"id": n, "error": text}). Every network request the browser makes is paused
and put to the host as {"event": "check", "rid": n, "url": ...}; the host
answers {"op": "verdict", "rid": n, "allow": bool, "reason": text} and the
request goes on or fails before anything leaves the machine.

DevTools runs over descriptors 3 and 4 of Chromium (--remote-debugging-pipe),
so no other program on the machine can reach it. The driver exits when its
standard input closes, and stops the browser it started.

Only the Python standard library is used.
"""

import base64
import fcntl
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

LOAD_TIMEOUT = 30.0        # seconds a page load may take before it is answered as it stands
SETTLE_TIME = 1.5          # seconds to wait for a navigation after a click or a key press
SNIPPET_CHARS = 2000
PROFILE_WAIT = 20.0        # seconds to wait for a persistent profile that another browser still holds
# WebSocket handshakes and WebRTC never reach the Fetch interception, so they
# cannot be checked before they connect: pages and workers get neither.
NO_SOCKETS_SCRIPT = r"""(function(){
  const refuse = function() { throw new DOMException('this browser allows no WebSocket or WebRTC connections',
                                                     'SecurityError'); };
  for (const name of ['WebSocket', 'WebSocketStream', 'WebTransport', 'RTCPeerConnection',
                      'webkitRTCPeerConnection', 'RTCDataChannel']) {
    try { Object.defineProperty(globalThis, name, {value: refuse, writable: false, configurable: false}); }
    catch (e) {}
  }
})()"""
# Loads that never leave the browser; file: is not among them, since the host
# decides which folders a page may read.
LOCAL_SCHEMES = ("data:", "blob:", "about:", "chrome:", "devtools:", "chrome-extension:")


class DriverError(Exception):
    pass


def emit(message):
    data = (json.dumps(message, ensure_ascii=False) + "\n").encode("utf-8")
    while data:
        written = os.write(1, data)
        data = data[written:]


def env_flag(name, default):
    value = os.environ.get(name)
    if value is None or value.strip() == "":
        return default
    return value.strip().lower() not in ("0", "false", "no", "off")


def env_port():
    value = os.environ.get("PELLOX_BROWSER_CDP_PORT", "").strip()
    try:
        port = int(value)
    except ValueError:
        return None
    return port if 0 < port < 65536 else None


def find_chromium():
    override = os.environ.get("PELLOX_BROWSER_EXECUTABLE", "").strip()
    if override:
        return override
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    raise DriverError("Chromium is not installed (install the 'chromium' package)")


class Driver:
    def __init__(self):
        self.headless = env_flag("PELLOX_BROWSER_HEADLESS", True)
        self.profile = os.environ.get("PELLOX_BROWSER_PROFILE", "").strip() or None
        self.port = env_port()
        self.process = None
        self.cdp_in = None      # we write commands here (Chromium's descriptor 3)
        self.cdp_out = None     # we read replies and events here (Chromium's descriptor 4)
        self.cdp_buffer = b""
        self.stdin_buffer = b""
        self.stdin_open = True
        self.queued = []        # requests read while another one was being served
        self.next_id = 1
        self.awaited = set()
        self.responses = {}
        self.session = None     # the page's flattened DevTools session
        self.main_frame = None
        self.temp_dirs = []
        self.download_dir = None
        self.port_in_use = None
        self.reset_page_state()
        self.paused = {}        # rid -> (requestId, url)
        self.next_rid = 1
        self.refusals = []      # (url, reason) of refused requests, newest last
        self.downloads = []     # [{guid, filename, state}] oldest first
        self.recording = None   # requestId -> record while diagnose runs

    def reset_page_state(self):
        self.console = []
        self.loaded = set()
        self.navigation_started = False
        self.stopped_loading = False

    # ---- Chromium ----

    def ensure_browser(self, with_port=False):
        if self.process is not None and self.process.poll() is None and self.cdp_out is not None:
            return
        deadline = time.monotonic() + PROFILE_WAIT
        while True:
            self.close_browser()
            try:
                self.launch(with_port)
                return
            except DriverError as error:
                status = self.process.poll() if self.process is not None else None
                self.close_browser()
                # A persistent profile stays locked while the browser that
                # used it before is still closing: try again for a while.
                if self.headless or not self.profile or time.monotonic() > deadline:
                    detail = "" if status is None else " (exit status %s)" % status
                    raise DriverError("the browser did not start: %s%s" % (error, detail))
                time.sleep(0.5)

    def launch(self, with_port):
        executable = find_chromium()
        if self.headless or not self.profile:
            profile = tempfile.mkdtemp(prefix="pellox-browser-profile-")
            self.temp_dirs.append(profile)
        else:
            profile = self.profile
            os.makedirs(profile, mode=0o700, exist_ok=True)
        self.download_dir = tempfile.mkdtemp(prefix="pellox-browser-downloads-")
        self.temp_dirs.append(self.download_dir)
        args = [executable, "--remote-debugging-pipe", "--no-sandbox", "--disable-gpu", "--disable-quic",
                "--no-first-run", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--no-default-browser-check", "--password-store=basic",
                "--disable-dev-shm-usage", "--dns-prefetch-disable", "--mute-audio",
                "--window-size=1280,900", "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
                "--user-data-dir=" + profile]
        if self.headless:
            args += ["--headless", "--hide-scrollbars"]
        if with_port:
            # Asked for explicitly; never reachable from outside this machine.
            args += ["--remote-debugging-address=127.0.0.1", "--remote-debugging-port=%d" % self.port]
            self.port_in_use = self.port
        args.append("about:blank")

        commands_read, commands_write = os.pipe()
        replies_read, replies_write = os.pipe()

        def place_pipes():
            # Move both ends above the low descriptors first, so that placing
            # one on 3 or 4 cannot overwrite the other.
            high_in = fcntl.fcntl(commands_read, fcntl.F_DUPFD, 10)
            high_out = fcntl.fcntl(replies_write, fcntl.F_DUPFD, 10)
            os.dup2(high_in, 3)
            os.dup2(high_out, 4)
            os.close(high_in)
            os.close(high_out)

        try:
            self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL, preexec_fn=place_pipes, close_fds=False)
        finally:
            os.close(commands_read)
            os.close(replies_write)
        self.cdp_in = commands_write
        self.cdp_out = replies_read
        os.set_blocking(self.cdp_out, False)
        self.cdp_buffer = b""
        self.setup_browser()

    def setup_browser(self):
        # Every request of every page, worker and pop-up is paused for the host's verdict.
        self.call("Fetch.enable", {"patterns": [{"urlPattern": "*", "requestStage": "Request"}]})
        self.call("Browser.setDownloadBehavior",
                  {"behavior": "allowAndName", "downloadPath": self.download_dir, "eventsEnabled": True})
        # Pop-ups, workers and out-of-process frames are held at their start
        # until their WebSockets are refused (see guard_target).
        self.call("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True})
        self.attach_page()

    def attach_page(self):
        targets = self.call("Target.getTargets").get("targetInfos", [])
        pages = [t for t in targets if t.get("type") == "page"]
        if pages:
            target = pages[0]["targetId"]
        else:
            target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for method in ("Page.enable", "Runtime.enable", "Network.enable", "Log.enable"):
            self.call(method, session=self.session)
        self.call("Page.setLifecycleEventsEnabled", {"enabled": True}, session=self.session)
        self.call("Page.addScriptToEvaluateOnNewDocument", {"source": NO_SOCKETS_SCRIPT, "runImmediately": True},
                  session=self.session)
        self.call("Runtime.evaluate", {"expression": NO_SOCKETS_SCRIPT}, session=self.session)
        tree = self.call("Page.getFrameTree", session=self.session)
        self.main_frame = tree["frameTree"]["frame"]["id"]

    def close_browser(self):
        process, self.process = self.process, None
        if process is not None and process.poll() is None:
            try:
                self.send("Browser.close")
            except OSError:
                pass
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.terminate()
                try:
                    process.wait(timeout=3)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        for fd in (self.cdp_in, self.cdp_out):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        self.cdp_in = self.cdp_out = None
        self.session = None
        self.port_in_use = None
        for folder in self.temp_dirs:
            shutil.rmtree(folder, ignore_errors=True)
        self.temp_dirs = []
        self.downloads = []

    # ---- DevTools messages ----

    def send(self, method, params=None, session=None):
        if self.cdp_in is None:
            raise DriverError("the browser is not running")
        message_id = self.next_id
        self.next_id += 1
        message = {"id": message_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        data = json.dumps(message).encode("utf-8") + b"\0"
        while data:
            try:
                written = os.write(self.cdp_in, data)
            except BlockingIOError:
                select.select([], [self.cdp_in], [], 1.0)
                continue
            except BrokenPipeError:
                raise DriverError("the browser exited")
            data = data[written:]
        return message_id

    def call(self, method, params=None, session=None, timeout=LOAD_TIMEOUT):
        message_id = self.send(method, params, session)
        self.awaited.add(message_id)
        try:
            if not self.wait_until(lambda: message_id in self.responses, time.monotonic() + timeout):
                raise DriverError("the browser did not answer %s in time" % method)
        finally:
            self.awaited.discard(message_id)
        reply = self.responses.pop(message_id)
        if "error" in reply:
            raise DriverError(reply["error"].get("message", "DevTools error"))
        return reply.get("result", {})

    def wait_until(self, predicate, deadline):
        while not predicate():
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return False
            if self.cdp_out is None:
                raise DriverError("the browser exited")
            self.pump(min(remaining, 0.5))
        return True

    def pump(self, timeout):
        readers = [self.cdp_out] if self.cdp_out is not None else []
        if self.stdin_open:
            readers.append(0)
        if not readers:
            time.sleep(timeout)
            return
        ready, _, _ = select.select(readers, [], [], timeout)
        if 0 in ready:
            self.read_stdin()
        if self.cdp_out is not None and self.cdp_out in ready:
            self.read_cdp()

    def read_stdin(self):
        try:
            chunk = os.read(0, 1 << 16)
        except BlockingIOError:
            return
        if not chunk:
            self.stdin_open = False
            return
        self.stdin_buffer += chunk
        while b"\n" in self.stdin_buffer:
            line, self.stdin_buffer = self.stdin_buffer.split(b"\n", 1)
            if not line.strip():
                continue
            try:
                message = json.loads(line)
            except ValueError:
                emit({"event": "log", "text": "unreadable request line"})
                continue
            if not isinstance(message, dict):
                continue
            if message.get("op") == "verdict":
                self.apply_verdict(message)
            else:
                self.queued.append(message)

    def read_cdp(self):
        try:
            chunk = os.read(self.cdp_out, 1 << 20)
        except BlockingIOError:
            return
        if not chunk:
            # The browser went away: nothing more will be answered.
            os.close(self.cdp_out)
            self.cdp_out = None
            return
        self.cdp_buffer += chunk
        while b"\0" in self.cdp_buffer:
            raw, self.cdp_buffer = self.cdp_buffer.split(b"\0", 1)
            try:
                message = json.loads(raw)
            except ValueError:
                continue
            if "id" in message:
                if message["id"] in self.awaited:
                    self.responses[message["id"]] = message
            else:
                self.on_event(message.get("method", ""), message.get("params", {}), message.get("sessionId"))

    # ---- events ----

    def on_event(self, method, params, session):
        if method == "Fetch.requestPaused":
            url = params.get("request", {}).get("url", "")
            if url.startswith(LOCAL_SCHEMES):
                self.send("Fetch.continueRequest", {"requestId": params["requestId"]}, session)
                return
            rid = self.next_rid
            self.next_rid += 1
            self.paused[rid] = (params["requestId"], session, url)
            emit({"event": "check", "rid": rid, "url": url})
        elif method == "Target.attachedToTarget":
            self.guard_target(params)
        elif method == "Browser.downloadWillBegin":
            self.downloads.append({"guid": params.get("guid"), "filename": params.get("suggestedFilename") or "download",
                                   "state": "inProgress"})
        elif method == "Browser.downloadProgress":
            for download in self.downloads:
                if download["guid"] == params.get("guid"):
                    download["state"] = params.get("state", download["state"])
        elif method == "Target.detachedFromTarget":
            if params.get("sessionId") == self.session:
                self.session = None  # the tab was closed: the next op opens another
        elif session != self.session:
            return
        elif method == "Page.lifecycleEvent":
            if params.get("name") == "load" and params.get("frameId") == self.main_frame:
                self.loaded.add(params.get("loaderId"))
        elif method in ("Page.frameStartedLoading", "Page.frameRequestedNavigation"):
            if params.get("frameId") == self.main_frame:
                self.navigation_started = True
                self.stopped_loading = False
        elif method == "Page.navigatedWithinDocument":
            if params.get("frameId") == self.main_frame:
                self.navigation_started = True
                self.stopped_loading = True
        elif method == "Page.frameStoppedLoading":
            if params.get("frameId") == self.main_frame:
                self.stopped_loading = True
        elif method == "Runtime.consoleAPICalled":
            if params.get("type") in ("error", "assert"):
                text = " ".join(describe_remote(arg) for arg in params.get("args", []))
                self.console.append("console.error: " + text)
        elif method == "Runtime.exceptionThrown":
            details = params.get("exceptionDetails", {})
            text = details.get("exception", {}).get("description") or details.get("text", "exception")
            self.console.append("uncaught: " + text.split("\n")[0])
        elif method == "Log.entryAdded":
            entry = params.get("entry", {})
            if entry.get("level") == "error":
                self.console.append(entry.get("text", ""))
        elif method.startswith("Network.") and self.recording is not None:
            self.record_network(method, params)

    def guard_target(self, params):
        """A target held at its start: it gets no WebSockets and no WebRTC,
        its own frames and workers are held the same way, then it runs."""
        session = params.get("sessionId")
        kind = params.get("targetInfo", {}).get("type", "")
        try:
            if kind in ("page", "iframe"):
                self.send("Page.addScriptToEvaluateOnNewDocument",
                          {"source": NO_SOCKETS_SCRIPT, "runImmediately": True}, session)
            if kind in ("page", "iframe", "worker", "shared_worker", "service_worker"):
                self.send("Runtime.evaluate", {"expression": NO_SOCKETS_SCRIPT}, session)
                self.send("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True,
                                                   "flatten": True}, session)
            if params.get("waitingForDebugger"):
                self.send("Runtime.runIfWaitingForDebugger", {}, session)
        except DriverError:
            pass

    def apply_verdict(self, message):
        entry = self.paused.pop(message.get("rid"), None)
        if entry is None:
            return
        request_id, session, url = entry
        try:
            if message.get("allow") and "body" in message:
                # A local file the host read itself: the browser never opens its path.
                self.send("Fetch.fulfillRequest",
                          {"requestId": request_id, "responseCode": 200, "body": message["body"],
                           "responseHeaders": [{"name": "Content-Type", "value": message.get("mime") or
                                                "application/octet-stream"}]}, session)
            elif message.get("allow"):
                self.send("Fetch.continueRequest", {"requestId": request_id}, session)
            else:
                self.refusals.append((url, message.get("reason") or "refused by the URL policy"))
                del self.refusals[:-20]
                self.send("Fetch.failRequest", {"requestId": request_id, "errorReason": "BlockedByClient"}, session)
        except DriverError:
            pass

    def record_network(self, method, params):
        request_id = params.get("requestId")
        if method == "Network.requestWillBeSent":
            record = self.recording.setdefault(request_id, {})
            record.update({"url": params["request"]["url"], "type": params.get("type", "Other"),
                           "start": params.get("timestamp", 0.0), "status": 0})
        elif request_id in self.recording:
            record = self.recording[request_id]
            if method == "Network.responseReceived":
                record["status"] = params.get("response", {}).get("status", 0)
            elif method in ("Network.loadingFinished", "Network.loadingFailed"):
                record["end"] = params.get("timestamp", record.get("start", 0.0))
                if method == "Network.loadingFailed":
                    record["error"] = params.get("errorText", "failed")

    # ---- page helpers ----

    def ensure_page(self):
        self.ensure_browser()
        if self.session is None:
            self.attach_page()

    def evaluate(self, expression, await_promise=True):
        reply = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                               "awaitPromise": await_promise, "userGesture": True},
                          session=self.session)
        if "exceptionDetails" in reply:
            details = reply["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text", "script failed")
            raise DriverError(text)
        return reply.get("result", {}).get("value")

    def navigate(self, url, timeout):
        """Loads url; True when the load ran out of time and was stopped."""
        if not isinstance(url, str) or not url:
            raise DriverError("a url is required")
        self.ensure_page()
        self.reset_page_state()
        refusals_before = len(self.refusals)
        downloads_before = len(self.downloads)
        deadline = time.monotonic() + timeout
        message_id = self.send("Page.navigate", {"url": url}, self.session)
        self.awaited.add(message_id)
        try:
            answered = self.wait_until(lambda: message_id in self.responses, deadline)
        finally:
            self.awaited.discard(message_id)
        if not answered:
            self.stop_loading()
            return True
        reply = self.responses.pop(message_id)
        if "error" in reply:
            raise DriverError(reply["error"].get("message", "navigation failed"))
        result = reply.get("result", {})
        error = result.get("errorText")
        if error:
            if len(self.downloads) > downloads_before:
                return False
            if len(self.refusals) > refusals_before:
                refused_url, reason = self.refusals[-1]
                raise DriverError("Blocked %s: %s" % (refused_url, reason))
            raise DriverError("could not load %s: %s" % (url, error))
        loader = result.get("loaderId")
        if loader and not self.wait_until(lambda: loader in self.loaded, deadline):
            self.stop_loading()
            return True
        return False

    def stop_loading(self):
        try:
            self.call("Page.stopLoading", session=self.session, timeout=10)
        except DriverError:
            pass

    def settle(self):
        """After an input event: waits for a navigation it started, if any."""
        started = self.wait_until(lambda: self.navigation_started, time.monotonic() + SETTLE_TIME)
        if started and not self.wait_until(lambda: self.stopped_loading, time.monotonic() + self.load_timeout):
            self.stop_loading()
            return True
        return False

    def snapshot(self, whole_text=False):
        page = self.evaluate(SNAPSHOT_SCRIPT % ("true" if whole_text else "false"))
        page = page or {"url": "", "title": "", "text": ""}
        if not whole_text and len(page["text"]) > SNIPPET_CHARS:
            page["text"] = page["text"][:SNIPPET_CHARS] + "\u2026"
        return page

    def find_element(self, selector=None, text=None, click_if_boxless=False):
        point = self.evaluate(FIND_SCRIPT % (json.dumps(selector), json.dumps(text), json.dumps(click_if_boxless)))
        if point is None:
            raise DriverError("no element matches %s" % (
                "selector " + json.dumps(selector) if selector else "text " + json.dumps(text)))
        return point

    # ---- ops ----

    def handle(self, message):
        op = message.get("op")
        self.load_timeout = LOAD_TIMEOUT
        if isinstance(message.get("timeout"), (int, float)) and message["timeout"] > 0:
            self.load_timeout = float(message["timeout"])
        handler = getattr(self, "op_" + op, None) if isinstance(op, str) and op.isidentifier() else None
        if handler is None:
            raise DriverError("unknown op %r" % (op,))
        return handler(message)

    def load(self, message, required=True):
        url = message.get("url")
        if url is None and not required:
            self.ensure_page()
            return {}
        timed_out = self.navigate(url, self.load_timeout)
        return {"timedOut": True} if timed_out else {}

    def op_open(self, message):
        marks = self.load(message)
        result = self.snapshot()
        result["console"] = self.console[-50:]
        result.update(marks)
        return result

    def op_fetch(self, message):
        marks = self.load(message)
        result = self.snapshot(whole_text=True)
        result.update(marks)
        return result

    def op_html(self, message):
        marks = self.load(message, required=False)
        html = self.evaluate(HTML_SCRIPT % json.dumps(message.get("selector")))
        if html is None:
            raise DriverError("no element matches selector %s" % json.dumps(message.get("selector")))
        return dict(marks, html=html)

    def op_evaluate(self, message):
        script = message.get("script")
        if not isinstance(script, str) or not script.strip():
            raise DriverError("a script is required")
        marks = self.load(message, required=False)
        return dict(marks, value=self.evaluate(script))

    def op_screenshot(self, message):
        marks = self.load(message, required=False)
        params = {"format": "png"}
        selector = message.get("selector")
        if selector:
            box = self.evaluate(BOX_SCRIPT % json.dumps(selector))
            if box is None:
                raise DriverError("no element matches selector %s" % json.dumps(selector))
            params.update(clip=dict(box, scale=1), captureBeyondViewport=True)
        elif message.get("fullPage"):
            metrics = self.call("Page.getLayoutMetrics", session=self.session)
            size = metrics.get("cssContentSize") or metrics.get("contentSize")
            params.update(clip={"x": 0, "y": 0, "width": max(1, size["width"]),
                                "height": max(1, min(size["height"], 16384)), "scale": 1},
                          captureBeyondViewport=True)
        shot = self.call("Page.captureScreenshot", params, session=self.session)
        return dict(marks, png=shot["data"])

    def op_click(self, message):
        self.ensure_page()
        selector, text = message.get("selector"), message.get("text")
        if not selector and not text:
            raise DriverError("click needs a selector or a text")
        # Reset first: an element without a box is clicked by the search itself.
        self.reset_page_state()
        point = self.find_element(selector, text, click_if_boxless=True)
        if not point.get("clicked"):
            for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
                self.call("Input.dispatchMouseEvent", {"type": kind, "x": point["x"], "y": point["y"],
                                                        "button": "left", "clickCount": 1},
                          session=self.session)
        timed_out = self.settle()
        return dict(self.snapshot(), **({"timedOut": True} if timed_out else {}))

    def op_scroll(self, message):
        self.ensure_page()
        selector, to, dy = message.get("selector"), message.get("to"), message.get("dy")
        if selector:
            if not self.evaluate("(function(s){const e=document.querySelector(s); if(!e) return false;"
                                 "e.scrollIntoView({block:'center'}); return true;})(%s)" % json.dumps(selector)):
                raise DriverError("no element matches selector %s" % json.dumps(selector))
        elif to in ("top", "bottom"):
            self.evaluate("window.scrollTo(0, %s)" % ("0" if to == "top" else
                                                      "document.documentElement.scrollHeight"))
        else:
            amount = int(dy) if isinstance(dy, (int, float)) else 600
            self.evaluate("window.scrollBy(0, %d)" % amount)
        result = self.snapshot()
        result["scrollY"] = self.evaluate("window.scrollY")
        return result

    def op_type(self, message):
        self.ensure_page()
        selector, text = message.get("selector"), message.get("text")
        if not selector:
            raise DriverError("type needs a selector")
        if not isinstance(text, str):
            raise DriverError("type needs a text")
        if not self.evaluate(FOCUS_SCRIPT % (json.dumps(selector), "true" if message.get("clear") else "false")):
            raise DriverError("no element matches selector %s" % json.dumps(selector))
        if text:
            self.call("Input.insertText", {"text": text}, session=self.session)
        self.reset_page_state()
        timed_out = False
        if message.get("submit"):
            # Enter submits a form only when it has a submit button or a
            # single text field; the form of several fields without a button
            # is submitted as its button would, should Enter not do it.
            blocked = self.evaluate(ENTER_BLOCKED_SCRIPT % json.dumps(selector))
            for kind in ("keyDown", "keyUp"):
                event = {"type": kind, "key": "Enter", "code": "Enter", "windowsVirtualKeyCode": 13,
                         "nativeVirtualKeyCode": 13}
                if kind == "keyDown":
                    event["text"] = "\r"
                self.call("Input.dispatchKeyEvent", event, session=self.session)
            if blocked and not self.wait_until(lambda: self.navigation_started, time.monotonic() + SETTLE_TIME):
                self.evaluate("(function(s){const e=document.querySelector(s); if (e && e.form) e.form.requestSubmit();})"
                              "(%s)" % json.dumps(selector))
            timed_out = self.settle()
        return dict(self.snapshot(), **({"timedOut": True} if timed_out else {}))

    def op_diagnose(self, message):
        self.ensure_page()
        self.recording = {}
        try:
            marks = self.load(message)
        finally:
            recorded, self.recording = self.recording, None
        timing = self.evaluate(TIMING_SCRIPT) or {}
        requests = []
        for record in recorded.values():
            if "url" not in record:
                continue
            entry = {"url": record["url"], "status": record["status"], "type": record["type"]}
            if "end" in record:
                entry["ms"] = round((record["end"] - record["start"]) * 1000)
            if "error" in record:
                entry["error"] = record["error"]
            requests.append(entry)
        return dict(marks, timing=timing, requests=requests)

    def op_download(self, message):
        self.ensure_browser()
        if not self.downloads:
            return {"none": True}
        oldest = self.downloads[0]
        if not self.wait_until(lambda: oldest["state"] != "inProgress", time.monotonic() + self.load_timeout):
            raise DriverError("the download of %s has not finished" % oldest["filename"])
        self.downloads.pop(0)
        if oldest["state"] != "completed":
            raise DriverError("the download of %s was %s" % (oldest["filename"], oldest["state"]))
        path = os.path.join(self.download_dir, oldest["guid"])
        with open(path, "rb") as f:
            data = f.read()
        os.unlink(path)
        return {"filename": os.path.basename(oldest["filename"]), "data": base64.b64encode(data).decode("ascii")}

    def op_state_export(self, message):
        self.ensure_page()
        cookies = self.call("Storage.getCookies").get("cookies", [])
        origins = []
        page = self.evaluate(STORAGE_SCRIPT)
        if page and page["origin"] not in ("null", "") and page["items"]:
            origins.append({"origin": page["origin"], "localStorage": page["items"]})
        return {"cookies": cookies, "origins": origins}

    def op_state_import(self, message):
        self.ensure_page()
        state = message.get("state")
        if not isinstance(state, dict):
            raise DriverError("state_import needs a state object")
        self.call("Storage.clearCookies")
        cookies = [clean_cookie(c) for c in state.get("cookies", []) if isinstance(c, dict)]
        cookies = [c for c in cookies if c]
        if cookies:
            self.call("Storage.setCookies", {"cookies": cookies})
        self.call("DOMStorage.enable", session=self.session)
        for origin in state.get("origins", []):
            if not isinstance(origin, dict) or not isinstance(origin.get("localStorage"), dict):
                continue
            storage = {"securityOrigin": origin.get("origin", ""), "isLocalStorage": True}
            for key, value in origin["localStorage"].items():
                self.call("DOMStorage.setDOMStorageItem", {"storageId": storage, "key": str(key),
                                                           "value": str(value)}, session=self.session)
        return {"cookies": len(cookies)}

    def op_state_clear(self, message):
        self.ensure_page()
        self.call("Storage.clearCookies")
        self.evaluate("(function(){try{localStorage.clear();sessionStorage.clear();}catch(e){}})()")
        return {}

    def op_current(self, message):
        self.ensure_page()
        page = self.evaluate("({url: location.href, title: document.title})")
        return page or {"url": "", "title": ""}

    def op_devtools_port(self, message):
        if self.port is None:
            raise DriverError("no DevTools port was configured")
        if self.process is None or self.process.poll() is not None:
            self.ensure_browser(with_port=True)
        if self.port_in_use is None:
            raise DriverError("the browser was started without a DevTools port")
        return {"port": self.port_in_use}

    # ---- main loop ----

    def run(self):
        os.set_blocking(0, False)
        while self.stdin_open or self.queued:
            if not self.queued:
                self.pump(1.0)
                continue
            message = self.queued.pop(0)
            request_id = message.get("id")
            try:
                result = self.handle(message)
                result["id"] = request_id
                emit(result)
            except DriverError as error:
                emit({"id": request_id, "error": str(error)})
            except Exception as error:  # a fault of the driver must still answer
                emit({"id": request_id, "error": "%s: %s" % (type(error).__name__, error)})


def describe_remote(arg):
    if "value" in arg:
        return str(arg["value"])
    return arg.get("description", arg.get("type", ""))


def clean_cookie(cookie):
    if not cookie.get("name") or "value" not in cookie or not cookie.get("domain"):
        return None
    kept = {k: cookie[k] for k in ("name", "value", "domain", "path", "secure", "httpOnly", "sameSite",
                                   "priority", "sourceScheme", "sourcePort") if k in cookie}
    expires = cookie.get("expires")
    if isinstance(expires, (int, float)) and expires > 0 and not cookie.get("session"):
        kept["expires"] = expires
    return kept


SNAPSHOT_SCRIPT = r"""(function(whole){
  const pick = function() {
    if (!whole || !document.body) return document.body;
    let best = null;
    for (const e of document.querySelectorAll('article, main, [role=main]')) {
      if (!best || e.innerText.length > best.innerText.length) best = e;
    }
    return best && best.innerText.trim().length > 200 ? best : document.body;
  };
  const root = pick();
  const text = root ? root.innerText.replace(/\n{3,}/g, '\n\n').trim() : '';
  return {url: location.href, title: document.title, text: text};
})(%s)"""

FIND_SCRIPT = r"""(function(selector, text, clickIfBoxless){
  let el = null;
  if (selector) {
    el = document.querySelector(selector);
  } else {
    const want = text.trim().toLowerCase();
    const label = e => (e.innerText || e.value || e.getAttribute('aria-label') || '').trim().toLowerCase();
    const all = Array.from(document.querySelectorAll(
      'a, button, input[type=submit], input[type=button], [role=button], [role=link], summary, label'));
    el = all.find(e => label(e) === want) || all.find(e => label(e).includes(want));
  }
  if (!el) return null;
  el.scrollIntoView({block: 'center', inline: 'center'});
  const r = el.getBoundingClientRect();
  // No point of a boxless element takes a mouse click: this very element is clicked instead.
  const clicked = clickIfBoxless && !(r.width > 0 && r.height > 0);
  if (clicked) el.click();
  return {x: r.left + r.width / 2, y: r.top + r.height / 2, width: r.width, height: r.height, clicked: clicked};
})(%s, %s, %s)"""

FOCUS_SCRIPT = r"""(function(selector, clear){
  const el = document.querySelector(selector);
  if (!el) return false;
  el.scrollIntoView({block: 'center'});
  el.focus();
  if (clear) {
    if ('value' in el) { el.value = ''; el.dispatchEvent(new Event('input', {bubbles: true})); }
    else if (el.isContentEditable) el.textContent = '';
  }
  return true;
})(%s, %s)"""

ENTER_BLOCKED_SCRIPT = r"""(function(selector){
  const el = document.querySelector(selector);
  const form = el && el.form;
  if (!form) return false;
  if (form.querySelector('input[type=submit], input[type=image], button:not([type]), button[type=submit]')) return false;
  const blocking = Array.from(form.elements).filter(e => e.tagName === 'INPUT' &&
    /^(text|search|url|tel|email|password|date|month|week|time|datetime-local|number)$/.test(e.type));
  return blocking.length > 1;
})(%s)"""

HTML_SCRIPT = r"""(function(selector){
  if (!selector) {
    const doctype = document.doctype ? '<!DOCTYPE ' + document.doctype.name + '>\n' : '';
    return doctype + document.documentElement.outerHTML;
  }
  const el = document.querySelector(selector);
  return el ? el.outerHTML : null;
})(%s)"""

BOX_SCRIPT = r"""(function(selector){
  const el = document.querySelector(selector);
  if (!el) return null;
  el.scrollIntoView({block: 'center'});
  const r = el.getBoundingClientRect();
  return {x: r.left + window.scrollX, y: r.top + window.scrollY,
          width: Math.max(1, r.width), height: Math.max(1, r.height)};
})(%s)"""

TIMING_SCRIPT = r"""(function(){
  const n = performance.getEntriesByType('navigation')[0];
  if (!n) return {};
  const r = v => Math.round(v);
  return {ttfb: r(n.responseStart - n.requestStart), response: r(n.responseEnd - n.responseStart),
          domInteractive: r(n.domInteractive), domContentLoaded: r(n.domContentLoadedEventEnd),
          load: r(n.loadEventEnd), transferSize: n.transferSize};
})()"""

STORAGE_SCRIPT = r"""(function(){
  const items = {};
  try { for (let i = 0; i < localStorage.length; i++) { const k = localStorage.key(i); items[k] = localStorage.getItem(k); } }
  catch (e) {}
  return {origin: location.origin, items: items};
})()"""


def main():
    driver = Driver()

    def on_term(signum, frame):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, on_term)
    try:
        driver.run()
    except KeyboardInterrupt:
        pass
    finally:
        driver.close_browser()


if __name__ == "__main__":
    main()
