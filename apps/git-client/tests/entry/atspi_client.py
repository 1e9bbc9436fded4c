"""An assistive technology for the tests: reads git-client's window from the
desktop's accessibility bus and acts on it, as a screen reader would, and
answers with one JSON object on stdout.

    atspi_client.py tree                 the window's tree
    atspi_client.py act NAME ACTION      performs ACTION on the first node named NAME
    atspi_client.py edit NAME TEXT       replaces the text of the field named NAME

"act" and "edit" also report the events the window sent meanwhile, until it
has been quiet for a second.
"""

import json
import sys
import time

PROGRAM = "git-client"
WINDOW_WAIT_S = 20
QUIET_S = 1.0
LONGEST_S = 8.0


def fail(message):
    print(json.dumps({"error": message}))
    sys.exit(1)


def find_window(pyatspi):
    deadline = time.monotonic() + WINDOW_WAIT_S
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == PROGRAM and app.childCount > 0:
                return app.getChildAtIndex(0)
        time.sleep(0.2)
    fail("no window of %s on the accessibility bus" % PROGRAM)


def action_names(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def node_json(pyatspi, node):
    out = {
        "role": node.getRoleName(),
        "name": node.name,
        "description": node.description,
        "states": sorted(pyatspi.stateToString(s) for s in node.getState().getStates()),
        "actions": action_names(node),
        "children": [node_json(pyatspi, c) for c in node if c is not None],
    }
    try:
        text = node.queryText()
        out["text"] = text.getText(0, -1)
        out["caret"] = text.caretOffset
        out["selections"] = [list(text.getSelection(i)) for i in range(text.getNSelections())]
    except NotImplementedError:
        pass
    return out


def named(node, name):
    if node.name == name:
        return node
    for child in node:
        if child is not None:
            found = named(child, name)
            if found is not None:
                return found
    return None


def describe(value):
    if hasattr(value, "name") and hasattr(value, "getRoleName"):
        return value.name
    return value if isinstance(value, (str, int, float, bool)) or value is None else str(value)


def with_events(pyatspi, window, act):
    """Runs act() inside the event loop and returns its answer with the events."""
    from gi.repository import GLib

    events = []
    state = {"answer": None, "last": None}

    def on_event(event):
        try:
            source = event.source.name
        except Exception:  # a node already gone
            source = None
        events.append({"type": event.type, "source": source, "detail1": event.detail1,
                       "data": describe(event.any_data)})
        state["last"] = time.monotonic()

    kinds = ["object:children-changed", "object:state-changed", "object:text-changed",
             "object:property-change:accessible-name", "focus:"]
    for kind in kinds:
        pyatspi.Registry.registerEventListener(on_event, kind)

    def start():
        # Read what a screen reader would have read before acting.
        node_json(pyatspi, window)
        try:
            state["answer"] = act()
        except Exception as e:  # the bus's error, for the test to show
            state["answer"] = {"done": False, "error": str(e)}
        state["started"] = state["last"] = time.monotonic()
        return False

    def check():
        now = time.monotonic()
        if "started" in state and (now - state["last"] > QUIET_S or now - state["started"] > LONGEST_S):
            pyatspi.Registry.stop()
            return False
        return True

    GLib.idle_add(start)
    GLib.timeout_add(100, check)
    pyatspi.Registry.start()
    for kind in kinds:
        pyatspi.Registry.deregisterEventListener(on_event, kind)
    answer = dict(state["answer"])
    answer["events"] = events
    return answer


def main():
    if len(sys.argv) < 2:
        fail("usage: atspi_client.py tree | act NAME ACTION | edit NAME TEXT")
    import pyatspi  # only now: the accessibility bus is up

    window = find_window(pyatspi)
    command = sys.argv[1]
    if command == "tree":
        print(json.dumps(node_json(pyatspi, window)))
        return
    if command not in ("act", "edit") or len(sys.argv) != 4:
        fail("unknown command line %r" % sys.argv[1:])
    name, argument = sys.argv[2], sys.argv[3]
    target = named(window, name)
    if target is None:
        fail("no node named %r" % name)

    def act():
        if command == "act":
            names = action_names(target)
            if argument not in names:
                return {"done": False, "actions": names}
            return {"done": bool(target.queryAction().doAction(names.index(argument)))}
        return {"done": bool(target.queryEditableText().setTextContents(argument))}

    print(json.dumps(with_events(pyatspi, window, act)))


if __name__ == "__main__":
    main()
