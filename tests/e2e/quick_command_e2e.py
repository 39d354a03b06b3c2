"""A TCP-client session built from nothing and a quick command fired at a controller, as a
screen-reader user does it: every control is found by its role and accessible name, menus are
walked with the keyboard while the reader follows the focus, and the reply is read back from
the output view's text.

An empty workspace; the "+" button's menu adds a TCP-client tab; its host and port fields get
the `quorl sim` started here; "Подключить" connects (the status reads "Подключено"); the DAV view
is chosen; the quick-command editor makes a HEX command with the simulator's UPTIME request;
pressing the command's button puts the reply on screen, where the reader finds the reply's
frame with its check mark and its detail. Asked to close by the window manager, the window
writes the tab and the quick command into the workspace.

    run_window_e2e.sh quick_command_e2e.py BUILD_DIR
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

import pyatspi

import atspi_driver as ui
from atspi_driver import E2EFailure
from window_e2e import start_simulator
from x11_client import X11Client

COMMAND_NAME = "Аптайм"
STEP_TIMEOUT = 60.0  # seconds: the machine may be busy with other builds


def uptime_request(cli, frame_id):
    """The simulator's UPTIME request as spaced hex, built by the command-line companion."""
    return subprocess.run([cli, "build", "--op", "72", "--id", str(frame_id)], check=True,
                          capture_output=True, text=True).stdout.strip()


def is_enabled(acc):
    return acc.getState().contains(pyatspi.STATE_ENABLED)


def choose_from_menu(x11, events, item_name, max_steps=10):
    """Walks the open popup menu with the Down key until the item the reader hears as focused is
    `item_name`, and takes it with Return."""
    for _ in range(max_steps):
        since = len(events.seen)
        x11.key("Down")
        item = events.wait_for("a menu item taking the focus", role="menu item", since=since,
                               timeout=STEP_TIMEOUT)
        if item.name == item_name:
            x11.key("Return")
            return
    raise E2EFailure(f"the menu has no item {item_name!r}")


def fill_and_commit(x11, field, text):
    """Puts `text` into a field and commits it with Enter, as typing and Enter do."""
    field.queryComponent().grabFocus()
    ui.wait_until(f"the focus in {field.name!r}", lambda: field.getState().contains(pyatspi.STATE_FOCUSED),
                  STEP_TIMEOUT)
    ui.set_text(field, text)
    x11.key("Return")


def icon_names_read_aloud(root):
    """Shown labels whose accessible name is an icon font's ligature ("bolt", "warning_amber"):
    a screen reader would read the icon's code name instead of what it stands for."""
    return [acc.name for acc in ui.find_all(root, role="label")
            if re.fullmatch(r"[a-z]+(_[a-z]+)*", acc.name or "")
            and acc.getState().contains(pyatspi.STATE_SHOWING)]


def reply_lines(view):
    """The reader's text of the output: the head lines of received frames (time, "◂", summary,
    mark)."""
    return [line for line in ui.read_text(view).split("\n") if " ◂ " in line]


def main():
    build = os.path.abspath(sys.argv[1])
    terminal = os.path.join(build, "quorl-terminal")
    cli = os.path.join(build, "quorl")
    home = tempfile.mkdtemp(prefix="quorl-e2e-", dir=os.environ.get("QUORL_E2E_HOME"))
    data_dir = os.path.join(home, "quorl-terminal")
    env = dict(os.environ, XDG_DATA_HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               HOME=home, QT_QPA_PLATFORM="xcb")
    request = uptime_request(cli, 1)

    sim, port = start_simulator(cli)
    window = subprocess.Popen([terminal], env=env)
    x11 = X11Client()
    try:
        app = ui.application("quorl-terminal", pid=window.pid, timeout=STEP_TIMEOUT)
        ui.find(app, role="label", name="Подключений нет", timeout=STEP_TIMEOUT)
        frame = ui.wait_until("the window on the display", lambda: next(iter(x11.windows_of(window.pid)), None),
                              STEP_TIMEOUT)
        x11.focus(frame)

        # A new TCP-client tab through the "+" button's menu.
        with ui.Events("object:state-changed:showing", "object:state-changed:focused") as events:
            ui.press(ui.find(app, role="push button", name="Новая сессия", timeout=STEP_TIMEOUT))
            events.wait_for("the menu of new sessions", role="popup menu", timeout=STEP_TIMEOUT)
            # The open menu is in the application's tree too, with its items, for automation.
            ui.find(app, role="menu item", name="Через SSH", timeout=STEP_TIMEOUT)
            choose_from_menu(x11, events, "TCP-клиент")
        print("TCP-client tab added")

        fill_and_commit(x11, ui.find(app, role="text", name="Хост", timeout=STEP_TIMEOUT), "127.0.0.1")
        fill_and_commit(x11, ui.find(app, role="text", name="Порт", timeout=STEP_TIMEOUT), str(port))
        ui.find(app, role="label", name=f"127.0.0.1:{port}", timeout=STEP_TIMEOUT)
        print(f"connection set to 127.0.0.1:{port}")

        ui.press(ui.find(app, role="push button", name="Подключить", timeout=STEP_TIMEOUT))
        ui.find(app, role="label", name="Подключено", timeout=STEP_TIMEOUT)
        ui.find(app, role="push button", name="Отключить", timeout=STEP_TIMEOUT)
        print("connected: the status reads «Подключено», the button «Отключить»")
        # The window is a frame; a toggle says it is on; a select says the value it shows.
        ui.find(app, role="frame", timeout=STEP_TIMEOUT)
        stamps = ui.find(app, name="Метки времени", timeout=STEP_TIMEOUT)
        if not stamps.getState().contains(pyatspi.STATE_CHECKED):
            raise E2EFailure("the time-stamp toggle is on but is not heard as checked")
        encoding = ui.find(app, name=lambda n: n.startswith("Кодировка."), timeout=STEP_TIMEOUT)
        shown = encoding.queryText().getText(0, -1)
        if shown != "UTF-8":
            raise E2EFailure(f"the encoding select reads {shown!r}, not the value it shows")
        print("frame, checked toggle and the select's value heard")
        unnamed = icon_names_read_aloud(app)
        if unnamed:
            raise E2EFailure(f"icons read by their ligature names: {unnamed!r}")

        ui.press(ui.find(app, role="radio button", name="DAV", timeout=STEP_TIMEOUT))

        # The quick command, made in its editor.
        ui.press(ui.find(app, role="push button", name="Добавить команду", timeout=STEP_TIMEOUT))
        editor = ui.find(app, role="dialog", name="Новая команда", timeout=STEP_TIMEOUT)
        ui.set_text(ui.find(editor, role="text", name="Название кнопки", timeout=STEP_TIMEOUT), COMMAND_NAME)
        ui.press(ui.find(editor, role="check box", name="HEX", timeout=STEP_TIMEOUT))
        ui.set_text(ui.find(editor, role="text", name="Байты в HEX", timeout=STEP_TIMEOUT), request)
        save = ui.find(editor, role="push button", name="Сохранить", timeout=STEP_TIMEOUT)
        ui.wait_until("«Сохранить» to be enabled", lambda: is_enabled(save), STEP_TIMEOUT)
        ui.press(save)
        command = ui.find(app, role="push button", name=COMMAND_NAME, timeout=STEP_TIMEOUT)
        print(f"quick command {COMMAND_NAME!r} made: {request}")

        view = ui.find(app, role="terminal", name="Вывод терминала", timeout=STEP_TIMEOUT)
        with ui.Events("object:text-changed:insert") as changes:
            ui.press(command)
            replies = ui.wait_until("the simulator's UPTIME reply in the output",
                                    lambda: [l for l in reply_lines(view) if "UPTIME" in l], STEP_TIMEOUT)
            # A reader following the output is told of the new rows, not only able to read them.
            ui.wait_until("the reply announced as new text of the output",
                          lambda: any(" ◂ " in t and "UPTIME" in t for t in changes.texts_of(view)), STEP_TIMEOUT)
        reply = replies[0]
        if not reply.endswith(" ✓"):
            raise E2EFailure(f"the reply's frame is not marked as good: {reply!r}")
        text = ui.read_text(view)
        if "аптайм" not in text:
            raise E2EFailure(f"the reply's detail is missing from the output: {text!r}")
        print(f"reply read: {reply}")

        time.sleep(1.0)  # let the last changes reach the workspace's delayed save
        x11.request_close(frame)
        status = window.wait(timeout=STEP_TIMEOUT)
        if status != 0:
            raise E2EFailure(f"the window ended with status {status} after a close request")
        print("closed through WM_DELETE_WINDOW")
    finally:
        x11.close()
        if window.poll() is None:
            window.kill()
        sim.terminate()
        sim.wait(timeout=10)

    with open(os.path.join(data_dir, "workspace.json"), encoding="utf-8") as f:
        saved = json.load(f)
    sessions = saved.get("sessions", [])
    if len(sessions) != 1:
        raise E2EFailure(f"the saved sessions are {sessions!r}")
    connection = sessions[0].get("connection", {})
    if (connection.get("kind"), connection.get("host"), connection.get("port")) != ("tcpClient", "127.0.0.1", port):
        raise E2EFailure(f"the saved connection is {connection!r}")
    macros = sessions[0].get("macros", [])
    if [(m.get("name"), m.get("mode"), m.get("payload")) for m in macros] != [(COMMAND_NAME, "hex", request)]:
        raise E2EFailure(f"the saved quick commands are {macros!r}")
    print("workspace saved: the tab and its quick command")


if __name__ == "__main__":
    try:
        main()
    except E2EFailure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
