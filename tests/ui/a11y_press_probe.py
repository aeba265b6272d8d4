"""Starts corvan-gallery, finds a SkinButton by its caption on the
accessibility bus, invokes its press action and checks that the gallery
reports exactly one Click of that button. Run by test_accessibility.sh inside
a virtual X server and a private session bus."""

import os
import subprocess
import sys
import threading
import time

CAPTION = "按我"
EXPECTED = "Click " + CAPTION


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def main():
    gallery = sys.argv[1]
    env = dict(os.environ)
    env.update({
        "QT_QPA_PLATFORM": "xcb",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1",
        "NO_AT_BRIDGE": "0",
    })
    proc = subprocess.Popen([gallery, "--quit-after", "60000"], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    lines = []

    def read():
        for line in proc.stdout:
            lines.append(line.rstrip("\n"))

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    try:
        run(proc, lines)
    finally:
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


def find_application(pyatspi, deadline):
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "corvan-gallery":
                return app
        time.sleep(0.2)
    return None


def find_button(pyatspi, app, deadline):
    while time.time() < deadline:
        button = pyatspi.findDescendant(
            app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == CAPTION)
        if button is not None:
            return button
        time.sleep(0.2)
    return None


def run(proc, lines):
    import pyatspi

    deadline = time.time() + 30
    app = find_application(pyatspi, deadline)
    if app is None:
        fail("corvan-gallery did not appear on the accessibility bus (exit code %s)" % proc.poll())
    button = find_button(pyatspi, app, deadline)
    if button is None:
        fail("no push button named %r in corvan-gallery" % CAPTION)
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    press = next((i for i, n in enumerate(names) if n.lower() in ("press", "click")), None)
    if press is None:
        fail("the button offers no press action, only %r" % names)
    if EXPECTED in lines:
        fail("the button was clicked before it was pressed")
    action.doAction(press)

    deadline = time.time() + 10
    while EXPECTED not in lines and time.time() < deadline:
        time.sleep(0.05)
    if EXPECTED not in lines:
        fail("the press action did not click the button (output: %r)" % lines)
    # A press is one click: give a second one time to show up.
    time.sleep(0.5)
    count = lines.count(EXPECTED)
    if count != 1:
        fail("one press clicked the button %d times" % count)
    print("PASS: the accessible press action of %r clicked it once (actions %r)" % (CAPTION, names))


if __name__ == "__main__":
    main()
