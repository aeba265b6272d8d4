#!/usr/bin/env python3
"""Starts the real program under Xvfb on a fresh demo database, walks both
roads with xdotool as a user would, and saves screenshots for the README.

    scripts/screenshots.py [--location URI] [BUILD_DIR] [OUT_DIR]

BUILD_DIR defaults to ./build (after scripts/build.sh), OUT_DIR to
docs/screenshots. With --location the demo goes into that empty PostgreSQL
database (postgresql://...) instead of a Data.mdb beside the program, and the
program's settings name it. Needs Xvfb, xdotool and ImageMagick's import
(scripts/install-deps.sh installs them).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ARGS = sys.argv[1:]
LOCATION = None
if len(ARGS) >= 2 and ARGS[0] == "--location":
    LOCATION = ARGS[1]
    ARGS = ARGS[2:]
BUILD = os.path.abspath(ARGS[0] if len(ARGS) > 0 else os.path.join(ROOT, "build"))
OUT = os.path.abspath(ARGS[1] if len(ARGS) > 1 else os.path.join(ROOT, "docs", "screenshots"))
SCREEN_W, SCREEN_H = 1280, 1024
DISPLAY = ":%d" % (90 + os.getpid() % 100)


def px(twips):
    """Twips to pixels at 96 dpi, as the program converts them."""
    return round(twips / 15)


def centred_origin(width_twips, height_twips):
    return (SCREEN_W - px(width_twips)) // 2, (SCREEN_H - px(height_twips)) // 2


def run(*args, **kw):
    env = dict(os.environ, DISPLAY=DISPLAY)
    return subprocess.run(args, env=env, check=True, **kw)


def click(x, y):
    run("xdotool", "mousemove", str(x), str(y), "click", "1")
    time.sleep(0.6)


def wait_for_window(name, seconds=30):
    """Waits until a visible window of that title is mapped (the program opens
    its database first, which on a server takes a moment)."""
    env = dict(os.environ, DISPLAY=DISPLAY)
    deadline = time.time() + seconds
    while time.time() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                               env=env, capture_output=True, text=True)
        if found.returncode == 0 and found.stdout.strip():
            time.sleep(0.5)   # painted
            return
        time.sleep(0.2)
    sys.exit("the window %r did not appear within %d s" % (name, seconds))


def keys(*names):
    for name in names:
        run("xdotool", "key", name)
        time.sleep(0.3)


def type_text(text):
    run("xdotool", "type", "--delay", "30", text)
    time.sleep(0.3)


def shot(name, box=None):
    os.makedirs(OUT, exist_ok=True)
    path = os.path.join(OUT, name + ".png")
    args = ["import", "-window", "root"]
    if box:
        x, y, w, h = box
        args += ["-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage"]
    run(*args, path)
    print("saved", os.path.relpath(path, ROOT))


def window_box(title):
    """Geometry of the visible window whose title starts with `title`."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(title)],
                         env=dict(os.environ, DISPLAY=DISPLAY), capture_output=True, text=True).stdout.split()
    if not out:
        return None
    geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", out[-1]],
                         env=dict(os.environ, DISPLAY=DISPLAY), capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in geo.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def main():
    program = os.path.join(BUILD, "corvan")
    admin = os.path.join(BUILD, "corvan-admin")
    for tool in (program, admin):
        if not os.path.exists(tool):
            sys.exit("missing %s: run scripts/build.sh first" % tool)

    work = tempfile.mkdtemp(prefix="corvan-tour-")
    shutil.copy2(program, work)
    target = LOCATION or os.path.join(work, "Data.mdb")
    demo = subprocess.run([admin, "demo", target],
                          capture_output=True, text=True, check=True).stdout
    if LOCATION:
        with open(os.path.join(work, "UserDefault.ini"), "w", encoding="utf-8") as ini:
            ini.write("[UserDefault]\nDataBaseFilePath=%s\n" % LOCATION)
    operators = dict(re.findall(r"^operator level \d\s+(\S+)\s+(\S+)", demo, re.M))
    member = re.search(r"^member\s+(\d{15})\s+(\S+)", demo, re.M)
    card, pin = member.group(1), member.group(2)

    xvfb = subprocess.Popen(["Xvfb", DISPLAY, "-screen", "0", "%dx%dx24" % (SCREEN_W, SCREEN_H)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = None
    try:
        time.sleep(1.0)
        app = subprocess.Popen([os.path.join(work, "corvan")], cwd=work,
                               env=dict(os.environ, DISPLAY=DISPLAY),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_window("插卡")

        # Customer road.
        logo_x, logo_y = centred_origin(8595, 6210)
        logo_box = (logo_x, logo_y, px(8595), px(6210))
        shot("01-start-screen", logo_box)
        click(logo_x + 285, logo_y + 224)          # 插入磁卡
        shot("02-card-warning", logo_box)
        keys("Return")                              # the warning before the login
        shot("03-card-login", logo_box)
        type_text(card)
        keys("Return")
        type_text(pin)
        keys("Return")
        time.sleep(1.0)
        menu_x, menu_y = centred_origin(8475, 6210)
        menu_box = (menu_x, menu_y, px(8475), px(6210))
        shot("04-main-menu", menu_box)
        click(menu_x + 83, menu_y + 88)             # 提取存款
        click(menu_x + 284, menu_y + 151)           # 100元
        click(menu_x + 460, menu_y + 320)           # 交易
        time.sleep(0.2)
        shot("05-withdrawal-progress", menu_box)
        time.sleep(1.6)
        shot("06-withdrawal-done", menu_box)
        keys("Return")
        click(menu_x + 83, menu_y + 138)            # 查询余额
        time.sleep(1.8)
        shot("07-balance", menu_box)
        click(menu_x + 83, menu_y + 336)            # 退卡
        time.sleep(0.8)

        # Operator road.
        click(logo_x + 285, logo_y + 276)           # 管理登录
        time.sleep(1.0)
        shot("08-operator-login", window_box("Corvan用户登陆"))
        type_text(operators["admin"])
        keys("Return")
        time.sleep(1.5)
        keys("alt+a", "m")                          # 会员信息录入
        time.sleep(1.5)
        shot("09-member-records", window_box("银行ATM系统演示程序"))
        keys("alt+f", "u")                          # 用户管理
        time.sleep(1.5)
        shot("10-operator-accounts", window_box("银行ATM系统演示程序"))
    finally:
        if app:
            app.kill()
        xvfb.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
