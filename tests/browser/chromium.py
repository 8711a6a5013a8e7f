"""Headless Chromium driven over the DevTools protocol on a pipe (--remote-debugging-pipe): no port, no
WebSocket, only the machine's /usr/bin/chromium. Every page target and frame is attached with the
Debugger domain on before its first script, so each script Chromium compiles is seen with its source.

A Tab loads one page at a time, fires every event a handler on it names, follows the links and forms
whose URL the browser itself parses as javascript: (or that target a frame), and returns the source of
every script that ran in the page, its frames and the windows it opened, and the strings they logged."""

import json
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time

# Scripts the driver itself evaluates carry this URL, and are not the page's.
DRIVER_URL = "zema-browser-driver"

# Fires what the page's own markup names, in every element of one document: each on* attribute's event
# (a plain Event, which runs the handler but never a link's activation), then a click on each link,
# button or form whose URL Chromium parses as javascript: or which targets a named frame.
FIRE = r"""
(async () => {
  const framed = (t) => t && !['_self', '_top', '_parent', '_blank'].includes(t.toLowerCase());
  const js = (u) => { try { return new URL(u, document.baseURI).protocol === 'javascript:'; } catch (e) { return false; } };
  const all = Array.from(document.querySelectorAll('*'));
  for (const el of all) {
    for (const a of Array.from(el.attributes)) {
      const n = a.name.toLowerCase();
      if (!n.startsWith('on') || n.length < 3) continue;
      const ev = () => new Event(n.slice(2), {cancelable: true});
      try { el.dispatchEvent(ev()); } catch (e) {}
      if (el.localName === 'body' || el.localName === 'frameset') { try { window.dispatchEvent(ev()); } catch (e) {} }
    }
  }
  // SVG animations of a link's href take effect when the document's timeline is sampled: a frame.
  if (document.querySelector('animate, set')) {
    await new Promise((done) => { requestAnimationFrame(() => requestAnimationFrame(done)); setTimeout(done, 200); });
  }
  const click = (el) => { try { el.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true, view: window})); } catch (e) {} };
  for (const el of all) {
    try {
      if (el instanceof HTMLAnchorElement || el instanceof HTMLAreaElement) {
        if (js(el.href) || framed(el.target)) click(el);
      } else if (el instanceof SVGAElement) {
        const href = el.href.animVal;
        const target = el.target ? el.target.animVal : '';
        if (js(href) || framed(target)) click(el);
      } else if (el instanceof HTMLFormElement) {
        if (js(el.action) || framed(el.target)) HTMLFormElement.prototype.submit.call(el);
      } else if ((el instanceof HTMLButtonElement || el instanceof HTMLInputElement) && el.form &&
                 (el.type === 'submit' || el.type === 'image')) {
        if ((el.hasAttribute('formaction') && js(el.formAction)) || framed(el.formTarget)) el.click();
      }
    } catch (e) {}
  }
  return all.length;
})()
//# sourceURL=""" + DRIVER_URL


class Run:
    def __init__(self, sources, logged, failed):
        self.sources = sources  # of every script that ran
        self.logged = logged    # the strings they logged to the console
        self.failed = failed    # the sources of scripts that did not parse


class Chromium:
    def __init__(self, binary=None):
        binary = binary or os.environ.get("ZEMA_CHROMIUM", "/usr/bin/chromium")
        self.profile = tempfile.mkdtemp(prefix="zema-chromium-")
        # Whatever Chromium writes beside its profile (temporary files, caches, the NSS database under
        # the home folder) stays in the profile's folder, which goes when the browser does.
        home = os.path.join(self.profile, "home")
        os.makedirs(os.path.join(home, "tmp"))
        env = dict(os.environ, HOME=home, TMPDIR=os.path.join(home, "tmp"), XDG_CONFIG_HOME=home,
                   XDG_CACHE_HOME=home)
        to_child_r, self._to_child = os.pipe()
        self._from_child, from_child_w = os.pipe()
        args = [binary, "--headless", "--remote-debugging-pipe", "--user-data-dir=" + os.path.join(self.profile, "profile"),
                "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--disable-extensions",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-default-apps", "--disable-domain-reliability", "--no-pings", "--mute-audio",
                "--disable-features=Translate,MediaRouter,OptimizationHints,InterestFeedContentSuggestions",
                "--disable-popup-blocking", "--disable-renderer-backgrounding",
                "--disable-background-timer-throttling", "--disable-backgrounding-occluded-windows", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")

        def fds():
            os.dup2(to_child_r, 3)
            os.dup2(from_child_w, 4)

        self.process = subprocess.Popen(args, preexec_fn=fds, pass_fds=(3, 4), env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, close_fds=True)
        os.close(to_child_r)
        os.close(from_child_w)
        self._lock = threading.Lock()
        self._next = 0
        self._waiting = {}  # id -> (callback)
        self._owner = {}  # sessionId -> Tab
        self._target_owner = {}  # targetId -> Tab
        self._sessions_of_target = {}
        self._alive = True
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.version = self.call("Browser.getVersion")["product"]
        # Every new page target (the tabs made here and every window a page opens) is attached paused.
        self.call("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True})

    # -- the protocol --------------------------------------------------------------------------------
    def send(self, method, params=None, session=None, callback=None):
        with self._lock:
            self._next += 1
            mid = self._next
            if callback:
                self._waiting[mid] = callback
            msg = {"id": mid, "method": method, "params": params or {}}
            if session:
                msg["sessionId"] = session
            data = json.dumps(msg).encode() + b"\0"
            try:
                os.write(self._to_child, data)
            except OSError:
                self._waiting.pop(mid, None)
                if callback:
                    callback({"error": {"message": "browser gone"}})
        return mid

    def call(self, method, params=None, session=None, timeout=10):
        box = queue.Queue()
        self.send(method, params, session, box.put)
        try:
            reply = box.get(timeout=timeout)
        except queue.Empty:
            raise TimeoutError(method)
        if "error" in reply:
            raise RuntimeError(f"{method}: {reply['error'].get('message')}")
        return reply.get("result", {})

    def _read(self):
        buf = b""
        while True:
            try:
                chunk = os.read(self._from_child, 1 << 16)
            except OSError:
                chunk = b""
            if not chunk:
                break
            buf += chunk
            while b"\0" in buf:
                raw, buf = buf.split(b"\0", 1)
                try:
                    self._dispatch(json.loads(raw))
                except Exception as e:  # a fault in a handler must not stop the reader
                    print(f"browser: dispatch failed: {e!r}", flush=True)
        self._alive = False
        with self._lock:
            waiting, self._waiting = self._waiting, {}
        for cb in waiting.values():
            cb({"error": {"message": "browser gone"}})

    def _dispatch(self, msg):
        if "id" in msg:
            with self._lock:
                cb = self._waiting.pop(msg["id"], None)
            if cb:
                cb(msg)
            return
        method, params, session = msg.get("method"), msg.get("params", {}), msg.get("sessionId")
        if method == "Target.attachedToTarget":
            self._attached(params, session)
            return
        if method == "Target.detachedFromTarget":
            self._owner.pop(params.get("sessionId"), None)
            return
        tab = self._owner.get(session)
        if tab:
            tab._event(method, params, session)

    def _attached(self, params, parent):
        info, child = params["targetInfo"], params["sessionId"]
        tab = self._owner.get(parent) if parent else None
        if tab is None:
            tab = self._target_owner.get(info["targetId"]) or self._target_owner.get(info.get("openerId", ""))
        self._sessions_of_target.setdefault(info["targetId"], child)
        if tab is None:
            # One of the tabs being made: Tab.__init__ claims it by target id.
            self._pending = getattr(self, "_pending", {})
            self._pending[info["targetId"]] = child
            return
        self._target_owner.setdefault(info["targetId"], tab)
        self._adopt(tab, child, info["type"])

    def _adopt(self, tab, session, kind):
        self._owner[session] = tab
        tab.sessions.add(session)
        for method, params in (("Runtime.enable", {}), ("Debugger.enable", {}),
                               ("Debugger.setInstrumentationBreakpoint", {"instrumentation": "beforeScriptExecution"}),
                               ("Page.enable", {}),
                               ("Page.setLifecycleEventsEnabled", {"enabled": True}),
                               ("Target.setAutoAttach",
                                {"autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True}),
                               ("Runtime.runIfWaitingForDebugger", {})):
            if method.startswith("Page.") and kind not in ("page", "iframe"):
                continue
            self.send(method, params, session)

    def tab(self):
        return Tab(self)

    def close(self):
        try:
            self.send("Browser.close")
            self.process.wait(timeout=10)
        except Exception:
            self.process.kill()
            self.process.wait()
        for fd in (self._to_child, self._from_child):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)


class Tab:
    def __init__(self, browser):
        self.browser = browser
        self.sessions = set()
        self._lock = threading.Lock()
        self._loaded = threading.Event()
        self._sources = []
        self._console = []
        self._failed = []
        self._activity = 0  # counts what the page does: contexts made, scripts paused, parsed or logging
        self._pending_sources = 0
        self._urls = {}  # (session, scriptId) -> url
        self._contexts = {}  # (session, contextId) -> True for the frames' main worlds
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.target = target
        browser._target_owner[target] = self
        deadline = time.monotonic() + 10
        while True:
            session = getattr(browser, "_pending", {}).pop(target, None)
            if session:
                break
            if time.monotonic() > deadline:
                raise TimeoutError("tab not attached")
            time.sleep(0.01)
        self.session = session
        browser._adopt(self, session, "page")
        browser.call("Runtime.evaluate", {"expression": "1\n//# sourceURL=" + DRIVER_URL}, session)

    def _event(self, method, params, session):
        self._activity += 1
        if method == "Debugger.scriptParsed":
            # Scripts of an isolated world are the browser's own (the XML tree viewer), not the page's.
            own = params.get("executionContextAuxData", {}).get("isDefault", True) is False
            with self._lock:
                self._urls[(session, params["scriptId"])] = DRIVER_URL if own else params.get("url", "")
        elif method == "Debugger.scriptFailedToParse":
            with self._lock:
                self._pending_sources += 1

            def failed(reply):
                with self._lock:
                    self._pending_sources -= 1
                    if "result" in reply:
                        self._failed.append(reply["result"].get("scriptSource", ""))
            self.browser.send("Debugger.getScriptSource", {"scriptId": params["scriptId"]}, session, failed)
        elif method == "Debugger.paused":
            # Paused before a script's first run: its source is read while it cannot go away, then it runs.
            script = params.get("data", {}).get("scriptId")
            with self._lock:
                url = self._urls.get((session, script))
            if params.get("reason") != "instrumentation" or not script or url == DRIVER_URL:
                self.browser.send("Debugger.resume", {}, session)
                return
            with self._lock:
                self._pending_sources += 1

            def got(reply):
                with self._lock:
                    self._pending_sources -= 1
                    if "result" in reply:
                        self._sources.append(reply["result"].get("scriptSource", ""))
                self.browser.send("Debugger.resume", {}, session)
            self.browser.send("Debugger.getScriptSource", {"scriptId": script}, session, got)
        elif method == "Runtime.consoleAPICalled":
            with self._lock:
                self._console += [a["value"] for a in params.get("args", []) if a.get("type") == "string"]
        elif method == "Runtime.executionContextCreated":
            ctx = params["context"]
            if ctx.get("auxData", {}).get("isDefault"):
                with self._lock:
                    self._contexts[(session, ctx["id"])] = True
        elif method == "Runtime.executionContextDestroyed":
            with self._lock:
                self._contexts.pop((session, params["executionContextId"]), None)
        elif method == "Runtime.executionContextsCleared":
            with self._lock:
                for key in [k for k in self._contexts if k[0] == session]:
                    del self._contexts[key]
        elif method == "Page.loadEventFired" and session == self.session:
            self._loaded.set()
        elif method == "Page.javascriptDialogOpening":
            self.browser.send("Page.handleJavaScriptDialog", {"accept": True}, session)

    def _fire(self):
        with self._lock:
            contexts = list(self._contexts)
        done = queue.Queue()
        for session, ctx in contexts:
            self.browser.send("Runtime.evaluate",
                              {"expression": FIRE, "contextId": ctx, "timeout": 2000, "userGesture": True,
                               "awaitPromise": True},
                              session, done.put)
        for _ in contexts:
            try:
                done.get(timeout=3)
            except queue.Empty:
                break

    def _settle(self, quiet=0.05, limit=3.0):
        """Waits until the page has done nothing for `quiet` seconds (frames loading, javascript: URLs
        running), at most `limit` seconds."""
        deadline = time.monotonic() + limit
        while True:
            seen = self._activity
            time.sleep(quiet)
            if seen == self._activity or time.monotonic() > deadline:
                return

    def run(self, url, rounds=2):
        """Loads url, fires what it names for a few rounds (frames a round loads are fired in the next),
        and returns what ran."""
        with self._lock:
            self._sources, self._console, self._failed = [], [], []
        self._loaded.clear()
        self.browser.call("Page.navigate", {"url": url}, self.session)
        self._loaded.wait(timeout=10)
        for _ in range(rounds):
            self._settle()
            self._fire()
        self._settle()
        # Back to a blank page, so that nothing of this page is still running when the next one loads.
        self._loaded.clear()
        self.browser.call("Page.navigate", {"url": "about:blank"}, self.session)
        self._loaded.wait(timeout=5)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            with self._lock:
                if self._pending_sources == 0:
                    break
            time.sleep(0.01)
        with self._lock:
            return Run(list(self._sources), list(self._console), list(self._failed))
