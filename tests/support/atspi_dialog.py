#!/usr/bin/python3
# Reads the language dialog of a running launcher as a screen reader does, through AT-SPI,
# and acts on it: run by tests/atspi_test.cpp under dbus-run-session with the accessibility
# switch on. Usage: atspi_dialog.py INSTALL MEDIUM REPORT
#
# Starts INSTALL in the folder MEDIUM, writes to REPORT one line per fact seen (the tree of
# the dialog, the states after each action, whether the launcher answers on the bus while
# the installer host it started runs, what the launchers wrote and how they ended) and ends
# with 0; any failure to get that far ends it with 2 and a reason on stderr. The medium's
# fake hosts are expected to linger until they are asked to end (FAKEHOST_LINGER); the
# time a sweep over the bus took meanwhile is printed on stdout.
import os
import signal
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

# An application that does not answer costs a sweep this long per question (a screen reader
# waits less still); the library's default of 25 s would only make a failure slow.
Atspi.set_timeout(3000, 15000)

install, medium, report_path = sys.argv[1:4]
lines = []


def report(line):
    lines.append(line)


def fail(reason):
    sys.stderr.write("atspi_dialog: " + reason + "\n")
    raise SystemExit(2)


def on_alarm(signum, frame):
    fail("gave up after 60 seconds")


signal.signal(signal.SIGALRM, on_alarm)
signal.alarm(60)

launchers = []


def start():
    out = open(os.path.join(medium, "out%d.txt" % len(launchers)), "wb")
    err = open(os.path.join(medium, "err%d.txt" % len(launchers)), "wb")
    process = subprocess.Popen([install], cwd=medium, stdin=subprocess.DEVNULL, stdout=out,
                               stderr=err)
    launchers.append((process, out.name, err.name))
    return process


# The descriptions of the dialogs that announced a change of it, as read at each
# announcement, in order.
heard = []


def on_description(event):
    if event.source is not None and event.source.getRole() == pyatspi.ROLE_DIALOG:
        heard.append(fresh(event.source).description)


pyatspi.Registry.registerEventListener(on_description,
                                       "object:property-change:accessible-description")


def pump():
    # Events arrive through the main loop: let it deliver what is there.
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(what, test, limit=20.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        pump()
        found = test()
        if found:
            return found
        time.sleep(0.05)
    fail("no " + what)


def fresh(node):
    # The library may keep what it read before: states are asked afresh.
    try:
        node.clearCache()
    except Exception:
        pass
    return node


def application_of(process):
    # Applications that came up since the last look are seen only when asked afresh.
    desktop = fresh(pyatspi.Registry.getDesktop(0))
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == process.pid:
                return app
        except Exception:
            pass
    return None


def window_of(process, role):
    if process.poll() is not None:
        with open(os.path.join(medium, "err%d.txt" % launchers.index(
                [entry for entry in launchers if entry[0] is process][0])), "rb") as err:
            fail("the launcher ended with %d before its window was seen: %r" %
                 (process.returncode, err.read()))
    app = application_of(process)
    if app is None:
        return None
    for window in app:
        if window is not None and window.getRole() == role and window.name:
            return window
    return None


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def checked(node):
    return fresh(node).getState().contains(pyatspi.STATE_CHECKED)


def labelled_by(node):
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                names.append(relation.getTarget(i).name)
    return ",".join(names)


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return ""
    return ",".join(action.getName(i) for i in range(action.nActions))


def radios(dialog):
    return [n for n in descendants(dialog) if n.getRole() == pyatspi.ROLE_RADIO_BUTTON]


def checked_names(dialog):
    return ",".join(n.name for n in radios(dialog) if checked(n))


def act(node):
    node.queryAction().doAction(0)


def sweep():
    # What a screen reader does when it looks around: every application on the bus is asked
    # for its windows and their roles. Gives the seconds it took and, per process id, whether
    # that application answered.
    started = time.monotonic()
    answered = {}
    for app in fresh(pyatspi.Registry.getDesktop(0)):
        if app is None:
            continue
        try:
            pid = app.get_process_id()
        except Exception:
            continue
        # The library gives -1 children (and no toolkit) when a question went unanswered.
        try:
            fresh(app)
            count = app.get_child_count()
            for i in range(max(count, 0)):
                window = app.get_child_at_index(i)
                if window is not None:
                    window.get_role_name()
            answered[pid] = count >= 0 and app.get_toolkit_name() is not None
        except Exception:
            answered[pid] = False
    return time.monotonic() - started, answered


try:
    first = start()
    dialog = wait_for("dialog", lambda: window_of(first, pyatspi.ROLE_DIALOG))
    report("dialog " + dialog.name)
    # What a screen reader says of the dialog when it opens: which language is picked, while
    # the focus is on "Next >".
    report("description " + dialog.description)
    report("focused " + ",".join(n.name for n in descendants(dialog)
                                 if fresh(n).getState().contains(pyatspi.STATE_FOCUSED)))
    for node in descendants(dialog):
        role = node.getRole()
        if role == pyatspi.ROLE_RADIO_BUTTON:
            report("radio %s checked=%d labelled-by=%s actions=%s" %
                   (node.name, checked(node), labelled_by(node), actions(node)))
        elif role == pyatspi.ROLE_PUSH_BUTTON:
            report("button " + node.name)
        else:
            report("%s [%s]" % (node.getRoleName(), node.name))

    # The default action of "French" picks it as a click does.
    french = [n for n in radios(dialog) if n.name == "French"][0]
    act(french)
    wait_for("French title",
             lambda: fresh(dialog).name == "Varentis pour Tovix - Sélection de langue")
    report("after French: dialog " + dialog.name)
    report("after French: description " + fresh(dialog).description)
    # A pick is announced once, with the description it leaves (nothing was announced
    # before it: the dialog is read whole when it appears).
    wait_for("description change", lambda: heard)
    time.sleep(0.3)
    pump()
    report("after French: heard " + "|".join(heard))
    report("after French: checked " + checked_names(dialog))
    report("after French: radios " + ",".join(n.name for n in radios(dialog)))
    # Its action on the checked one again changes nothing.
    act(french)
    time.sleep(0.2)
    report("French again: checked " + checked_names(dialog))

    # A second launcher is refused in an alert that says why.
    second = start()
    alert = wait_for("alert", lambda: window_of(second, pyatspi.ROLE_ALERT))
    texts = [n.name for n in descendants(alert)
             if n.getRole() in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC) and n.name]
    report("alert [%s] description=[%s] texts=%s" % (alert.name, alert.description,
                                                      "|".join(texts)))
    ok = [n for n in descendants(alert) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON][0]
    act(ok)
    second.wait(timeout=20)
    report("second launcher: exit %d" % second.returncode)

    # "Suivant >" confirms: the French installer host starts.
    nexts = [n for n in descendants(dialog)
             if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "Suivant >"]
    if not nexts:
        fail("no button Suivant >")
    act(nexts[0])
    # While the host runs, the launcher (its windows gone, its connection kept) answers.
    record = os.path.join(medium, "TOVIX", "Fr_FR", "record.txt")
    wait_for("host", lambda: os.path.exists(record) and "lingering" in open(record).read())
    took, answered = sweep()
    sys.stdout.write("sweep while the host runs: %.3f s\n" % took)
    report("while the host runs: launcher %s" %
           {True: "answers", False: "does not answer", None: "is not on the bus"}[
               answered.get(first.pid)])
    # Asked to end, the launcher passes that on to the host and ends after it.
    first.send_signal(signal.SIGTERM)
    first.wait(timeout=20)
    report("first launcher: exit %d" % first.returncode)
    with open(record) as f:
        report("host: " + ",".join(line for line in f.read().split("\n")
                                    if line.startswith("signal=")))
    for process, out, err in launchers:
        with open(out, "rb") as f_out, open(err, "rb") as f_err:
            report("printed %r %r" % (f_out.read(), f_err.read()))
finally:
    for process, _, _ in launchers:
        if process.poll() is None:
            process.kill()
            process.wait()
    with open(report_path, "w", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in lines))
