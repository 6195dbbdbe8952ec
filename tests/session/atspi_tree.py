#!/usr/bin/python3
"""Prints, as JSON, the accessibility tree (AT-SPI) of the application whose process id is
given, as a screen reader reads it: for each object its role, name, description, states,
the names of the objects that label it and its children. Exit 3 when no such application
appears on the bus within the timeout."""
import json
import sys
import time

import pyatspi


def node(accessible, depth):
    states = accessible.getState()
    labels = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                labels.append(relation.getTarget(i).name)
    entry = {
        "role": accessible.getRoleName(),
        "name": accessible.name,
        "description": accessible.description,
        "states": sorted(pyatspi.stateToString(s) for s in states.getStates()),
        "labelledBy": labels,
        "children": [],
    }
    if depth < 40:
        for i in range(accessible.childCount):
            child = accessible.getChildAtIndex(i)
            if child is not None:
                entry["children"].append(node(child, depth + 1))
    return entry


def main():
    pid = int(sys.argv[1])
    deadline = time.monotonic() + float(sys.argv[2] if len(sys.argv) > 2 else 20)
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    json.dump(node(app, 0), sys.stdout, ensure_ascii=False)
                    return 0
            except Exception:  # an application leaving the bus meanwhile
                continue
        time.sleep(0.2)
    print("no application with process id %d on the accessibility bus" % pid, file=sys.stderr)
    return 3


if __name__ == "__main__":
    sys.exit(main())
